#include "VeyraCore/Support/UnicodeText.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace veyra {

namespace {

icu::UnicodeString fromUTF8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUTF8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

bool isBlank(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

bool isBlankOrNewline(UChar32 c) {
    return isBlank(c) || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

template <class Predicate>
std::string trimming(std::string_view text, Predicate trimmed) {
    const auto unicode = fromUTF8(text);
    int32_t start = 0;
    int32_t end = unicode.length();
    while (start < end && trimmed(unicode.char32At(start))) start = unicode.moveIndex32(start, 1);
    while (end > start) {
        const int32_t previous = unicode.moveIndex32(end, -1);
        if (!trimmed(unicode.char32At(previous))) break;
        end = previous;
    }
    return toUTF8(unicode.tempSubStringBetween(start, end));
}

}  // namespace

std::string trimmingBlanks(std::string_view text) { return trimming(text, isBlank); }

std::string trimmingWhitespaceAndNewlines(std::string_view text) { return trimming(text, isBlankOrNewline); }

std::string lowercased(std::string_view text) {
    auto unicode = fromUTF8(text);
    unicode.toLower(icu::Locale::getRoot());
    return toUTF8(unicode);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return fromUTF8(a).caseCompare(fromUTF8(b), U_FOLD_CASE_DEFAULT) == 0;
}

std::string validUTF8(std::string_view bytes) { return toUTF8(fromUTF8(bytes)); }

std::string replacingOccurrences(std::string_view text, std::string_view from, std::string_view to) {
    if (from.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t position = 0;
    while (true) {
        const auto found = text.find(from, position);
        if (found == std::string_view::npos) break;
        out.append(text.substr(position, found - position));
        out.append(to);
        position = found + from.size();
    }
    out.append(text.substr(position));
    return out;
}

}  // namespace veyra
