#include "VeyraCore/Support/Base64.hpp"

#include <cstdint>

namespace veyra {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

int base64DigitValue(char c) { return sextet(c); }

std::string base64Encoded(std::string_view bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t index = 0; index < bytes.size(); index += 3) {
        const size_t count = std::min<size_t>(3, bytes.size() - index);
        uint32_t group = static_cast<uint8_t>(bytes[index]) << 16;
        if (count > 1) group |= static_cast<uint8_t>(bytes[index + 1]) << 8;
        if (count > 2) group |= static_cast<uint8_t>(bytes[index + 2]);
        text.push_back(kAlphabet[group >> 18 & 0x3F]);
        text.push_back(kAlphabet[group >> 12 & 0x3F]);
        text.push_back(count > 1 ? kAlphabet[group >> 6 & 0x3F] : '=');
        text.push_back(count > 2 ? kAlphabet[group & 0x3F] : '=');
    }
    return text;
}

std::optional<std::string> base64Decoded(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    const std::string_view digits = text.substr(0, text.size() - padding);
    std::string bytes;
    bytes.reserve(digits.size() * 3 / 4);
    uint32_t accumulator = 0;
    int bits = 0;
    for (char c : digits) {
        const int value = sextet(c);
        if (value < 0) return std::nullopt;  // also a "=" before the end
        accumulator = (accumulator << 6 | static_cast<uint32_t>(value)) & 0xFFFFFF;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<char>(accumulator >> bits & 0xFF));
        }
    }
    // A final group of one digit cannot come from an encoder.
    if (digits.size() % 4 == 1) return std::nullopt;
    return bytes;
}

}  // namespace veyra
