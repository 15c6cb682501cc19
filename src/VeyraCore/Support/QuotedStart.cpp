/*
 * Quotes a text by its first scalars, shown through show when given, and marks any cut with an
 * ellipsis and the byte size.
 */
#include "VeyraCore/Support/QuotedStart.hpp"

#include "VeyraCore/Support/Graphemes.hpp"

namespace veyra {

std::string quotedStart(std::string_view text, std::string_view closing,
                        const std::function<std::string(std::string_view)>& show) {
    const std::string_view start = prefixScalars(text, quotedValueLimit);
    std::string quoted = show ? show(start) : std::string(start);
    // Equal sizes mean nothing was cut.
    if (start.size() == text.size()) return quoted.append(closing);
    return quoted.append("\u2026").append(closing).append(" (" + std::to_string(text.size()) + " bytes)");
}

}  // namespace veyra
