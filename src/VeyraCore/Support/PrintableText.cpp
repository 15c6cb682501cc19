#include "VeyraCore/Support/PrintableText.hpp"

#include <cstdint>
#include <cstdio>

namespace veyra {
namespace {

// The length of the well-formed UTF-8 sequence at the start of `text` and its code point; 0 when it is not one.
std::size_t decodeOne(std::string_view text, char32_t& codePoint) {
    const auto byte = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    std::size_t length = 0;
    // Only the second byte's range narrows: E0 needs A0 or more and ED at most 9F, refusing
    // overlong forms and surrogates; F0 needs 90 or more and F4 at most 8F, ending at U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text is refused, so each of its bytes is escaped
    // alone.
    if (text.size() < length) return 0;
    for (std::size_t index = 1; index < length; ++index) {
        const unsigned char next = byte(index);
        // For E2 80 A8 the code point goes 0x2, then 0x80, then 0x2028, the line separator, which
        // then gets escaped.
        if (next < (index == 1 ? low : 0x80) || next > (index == 1 ? high : 0xBF)) return 0;
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    return length;
}

bool needsEscape(char32_t c) {
    if (c == U'\t') return false;
    if (c < 0x20 || c == 0x7F) return true;
    if (c >= 0x80 && c <= 0x9F) return true;
    if (c == 0x061C) return true;                   // the Arabic letter mark, a bidirectional control
    if (c == 0x2028 || c == 0x2029) return true;  // the line and paragraph separators break a line
    if (c >= 0x202A && c <= 0x202E) return true;
    if (c >= 0x2066 && c <= 0x2069) return true;
    return false;
}

void appendEscape(std::string& out, char kind, std::uint32_t value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "\\%c{%X}", kind, static_cast<unsigned>(value));
    out += buffer;
}

}  // namespace

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        char32_t codePoint = 0;
        const std::size_t length = decodeOne(text, codePoint);
        if (length == 0) {
            appendEscape(out, 'x', static_cast<unsigned char>(text.front()));
            text.remove_prefix(1);
            continue;
        }
        if (needsEscape(codePoint))
            appendEscape(out, 'u', codePoint);
        else
            out.append(text.substr(0, length));
        text.remove_prefix(length);
    }
    return out;
}

bool isPrintable(std::string_view text) {
    while (!text.empty()) {
        char32_t codePoint = 0;
        const std::size_t length = decodeOne(text, codePoint);
        if (length == 0 || needsEscape(codePoint)) return false;
        text.remove_prefix(length);
    }
    return true;
}

}  // namespace veyra
