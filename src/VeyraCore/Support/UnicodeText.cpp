#include "VeyraCore/Support/UnicodeText.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "VeyraCore/Support/UTF8Decoding.hpp"

namespace veyra {
namespace {

icu::UnicodeString fromUTF8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUTF8(const icu::UnicodeString& text) {
    std::string result;
    text.toUTF8String(result);
    return result;
}

bool isSpace(UChar32 c) { return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR; }

bool isSpaceOrNewline(UChar32 c) {
    return isSpace(c) || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

template <class Predicate>
std::string trimming(std::string_view text, Predicate strip) {
    const icu::UnicodeString unicode = fromUTF8(text);
    int32_t start = 0;
    int32_t end = unicode.length();
    while (start < end && strip(unicode.char32At(start))) start = unicode.moveIndex32(start, 1);
    while (end > start) {
        int32_t previous = unicode.moveIndex32(end, -1);
        if (!strip(unicode.char32At(previous))) break;
        end = previous;
    }
    return toUTF8(icu::UnicodeString(unicode, start, end - start));
}

}  // namespace

std::string trimmingWhitespace(std::string_view text) { return trimming(text, isSpace); }

std::string trimmingWhitespaceAndNewlines(std::string_view text) { return trimming(text, isSpaceOrNewline); }

std::string lowercased(std::string_view text) {
    icu::UnicodeString unicode = fromUTF8(text);
    unicode.toLower(icu::Locale::getRoot());
    return toUTF8(unicode);
}

}  // namespace veyra
