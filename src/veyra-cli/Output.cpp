#include "veyra-cli/Output.hpp"


#include "VeyraCore/Support/FileDescriptor.hpp"
#include "VeyraCore/Support/Graphemes.hpp"

namespace veyra::cli {

Output Output::fileDescriptor(int descriptor) {
    return Output([descriptor](std::string_view text) { writeFully(descriptor, text); });
}

void Output::line(std::string_view text) const {
    std::string whole;
    whole.reserve(text.size() + 1);
    whole.append(text);
    whole.push_back('\n');
    sink_(whole);
}

std::string paint(std::string_view text, Style style, bool color) {
    if (!color) return std::string(text);
    const char* start = "";
    switch (style) {
        case Style::dim: start = "\x1b[2m"; break;
        case Style::bold: start = "\x1b[1m"; break;
        case Style::red: start = "\x1b[31m"; break;
        case Style::green: start = "\x1b[32m"; break;
        case Style::amber: start = "\x1b[33m"; break;
    }
    return std::string(start) + std::string(text) + "\x1b[0m";
}

std::string mark(EvidenceStatus status, bool color) {
    switch (status) {
        case EvidenceStatus::pass: return paint("\u2714", Style::green, color);
        case EvidenceStatus::warn: return paint("\u25B2", Style::amber, color);
        case EvidenceStatus::fail: return paint("\u2718", Style::red, color);
        case EvidenceStatus::info: return paint("\u00B7", Style::dim, color);
        case EvidenceStatus::neutral: return paint("\u25CB", Style::dim, color);
        case EvidenceStatus::skipped: return paint("\u2013", Style::dim, color);
        case EvidenceStatus::error: return paint("!", Style::red, color);
    }
    return "";
}

std::string scoreWord(std::optional<HardScore> score, bool color) {
    if (score == HardScore::red) return paint("RED  ", Style::red, color);
    if (score == HardScore::green) return paint("GREEN", Style::green, color);
    return paint("AMBER", Style::amber, color);
}

std::string fitted(std::string_view text, std::size_t width) {
    std::string result = prefixGraphemes(text, width);
    const std::size_t characters = graphemeClusters(result).size();
    // A last character that joins the one after it (a prepended mark such as U+0600) takes a space of its own,
    // which it makes part of itself: the padding, or the text that follows the column, keeps its width.
    if (characters != 0 && graphemeClusters(result + ' ').size() == characters) result += ' ';
    return result + std::string(width - characters, ' ');
}

bool decideColor(const std::map<std::string, std::string>& environment, bool standardOutputIsTerminal) {
    return standardOutputIsTerminal && environment.count("NO_COLOR") == 0;
}

}  // namespace veyra::cli
