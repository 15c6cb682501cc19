/*
 * Formats a double through printf's "%*.*f" into a string sized exactly by a first, measuring
 * call.
 */
#include "VeyraCore/Support/NumberText.hpp"

#include <cstdio>

namespace veyra {

std::string fixedDecimals(double value, int decimals, int width) {
    const int length = std::snprintf(nullptr, 0, "%*.*f", width, decimals, value);
    if (length <= 0) return {};
    // The extra byte takes the NUL that snprintf writes, and the resize drops it.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%*.*f", width, decimals, value);
    text.resize(static_cast<std::size_t>(length));
    return text;
}

}  // namespace veyra
