#include "VeyraCore/Support/UUID.hpp"

#include <openssl/rand.h>

#include <cstring>
#include <random>

namespace veyra {

namespace {

constexpr size_t kTextLength = 36;

bool isHyphenAt(size_t position) { return position == 8 || position == 13 || position == 18 || position == 23; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string format(const std::array<uint8_t, 16>& bytes, const char* digits) {
    std::string text;
    text.reserve(kTextLength);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xF];
    }
    return text;
}

}  // namespace

UUID UUID::random() {
    UUID id;
    if (RAND_bytes(id.bytes.data(), static_cast<int>(id.bytes.size())) != 1) {
        // The secure source failed (it practically never does): fall back to the operating system's device.
        std::random_device device;
        for (auto& byte : id.bytes) byte = static_cast<uint8_t>(device());
    }
    id.bytes[6] = static_cast<uint8_t>((id.bytes[6] & 0x0F) | 0x40);  // version 4
    id.bytes[8] = static_cast<uint8_t>((id.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return id;
}

std::optional<UUID> UUID::parse(std::string_view text) {
    if (text.size() != kTextLength) return std::nullopt;
    UUID id;
    size_t byte = 0;
    for (size_t i = 0; i < kTextLength;) {
        if (isHyphenAt(i)) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0 || isHyphenAt(i + 1)) return std::nullopt;
        id.bytes[byte++] = static_cast<uint8_t>(high << 4 | low);
        i += 2;
    }
    return id;
}

std::string UUID::uuidString() const { return format(bytes, "0123456789ABCDEF"); }

std::string UUID::lowercasedString() const { return format(bytes, "0123456789abcdef"); }

}  // namespace veyra

size_t std::hash<veyra::UUID>::operator()(const veyra::UUID& id) const noexcept {
    uint64_t high;
    uint64_t low;
    std::memcpy(&high, id.bytes.data(), 8);
    std::memcpy(&low, id.bytes.data() + 8, 8);
    return static_cast<size_t>(high ^ (low * 0x9E3779B97F4A7C15ULL));
}
