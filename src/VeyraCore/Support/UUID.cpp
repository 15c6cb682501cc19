#include "VeyraCore/Support/UUID.hpp"

#include <cstring>
#include <random>

#include "VeyraCore/Support/AsciiCase.hpp"
#include "VeyraCore/Support/Hex.hpp"
#include "VeyraCore/Support/RandomBytes.hpp"

namespace veyra {

namespace {

constexpr size_t kTextLength = 36;

bool isHyphenAt(size_t position) { return position == 8 || position == 13 || position == 18 || position == 23; }

// The five groups of lower-case digits, 8-4-4-4-12, joined by hyphens.
std::string format(const std::array<uint8_t, 16>& bytes) {
    std::string text;
    text.reserve(kTextLength);
    std::size_t start = 0;
    for (const std::size_t end : {4, 6, 8, 10, 16}) {
        if (start > 0) text += '-';
        text += lowerHex(bytes.data() + start, end - start);
        start = end;
    }
    return text;
}

}  // namespace

UUID UUID::random() {
    UUID id;
    if (const auto random = randomBytes(id.bytes.size())) {
        std::memcpy(id.bytes.data(), random->data(), id.bytes.size());
    } else {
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
        const int high = hexDigitValue(text[i]);
        const int low = hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0 || isHyphenAt(i + 1)) return std::nullopt;
        id.bytes[byte++] = static_cast<uint8_t>(high << 4 | low);
        i += 2;
    }
    return id;
}

std::string UUID::uuidString() const { return asciiUppercased(format(bytes)); }

std::string UUID::lowercasedString() const { return format(bytes); }

}  // namespace veyra

size_t std::hash<veyra::UUID>::operator()(const veyra::UUID& id) const noexcept {
    uint64_t high;
    uint64_t low;
    std::memcpy(&high, id.bytes.data(), 8);
    std::memcpy(&low, id.bytes.data() + 8, 8);
    return static_cast<size_t>(high ^ (low * 0x9E3779B97F4A7C15ULL));
}
