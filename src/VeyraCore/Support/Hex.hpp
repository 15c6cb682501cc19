#pragma once

#include <cstddef>
#include <string>

namespace veyra {

// Bytes as lower-case hexadecimal, two digits a byte.
inline std::string lowerHex(const unsigned char* bytes, size_t count) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (size_t index = 0; index < count; ++index) {
        text.push_back(digits[bytes[index] >> 4]);
        text.push_back(digits[bytes[index] & 0x0F]);
    }
    return text;
}

}  // namespace veyra
