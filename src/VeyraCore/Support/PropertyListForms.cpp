/*
 * Makes a property-list value from decoded text, setting apart text that holds a NUL, and appends
 * a code point to a string as UTF-8.
 */
#include "VeyraCore/Support/PropertyListForms.hpp"

namespace veyra::propertylist {

PropertyListValue textValue(std::string text) {
    const auto nul = text.find('\0');
    if (nul == std::string::npos) return PropertyListValue(std::move(text));
    // Only the characters before the first NUL are kept, wrapped as Other rather than plain text.
    text.resize(nul);
    return PropertyListValue(PropertyListValue::Other{.textBeforeNUL = std::move(text)});
}

void appendUTF8(std::string& out, char32_t codePoint) {
    const auto byte = [&](uint32_t value) { out += static_cast<char>(value); };
    const auto c = static_cast<uint32_t>(codePoint);
    if (c < 0x80) {
        byte(c);
    } else if (c < 0x800) {
        byte(0xC0 | c >> 6);
        byte(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        byte(0xE0 | c >> 12);
        byte(0x80 | (c >> 6 & 0x3F));
        byte(0x80 | (c & 0x3F));
    } else {
        byte(0xF0 | c >> 18);
        byte(0x80 | (c >> 12 & 0x3F));
        byte(0x80 | (c >> 6 & 0x3F));
        byte(0x80 | (c & 0x3F));
    }
}

}  // namespace veyra::propertylist
