/*
 * Splits text at line feeds, and keeps or drops empty lines.
 */
#include "VeyraCore/Support/TextLines.hpp"

namespace veyra {

std::vector<std::string> splitLines(std::string_view text, EmptyLines empty) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start || empty == EmptyLines::keep) lines.emplace_back(text.substr(start, end - start));
        // For "a\n", start becomes 2, the size, so no empty trailing line is added.
        start = end + 1;
    }
    return lines;
}

}  // namespace veyra
