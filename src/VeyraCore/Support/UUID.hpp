#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace veyra {

// A 128-bit identifier. Written in its canonical text form: 36 characters, groups of 8, 4, 4, 4 and 12
// upper-case hexadecimal digits joined by hyphens.
struct UUID {
    std::array<uint8_t, 16> bytes{};

    // A new random (version 4, RFC 4122 variant) identifier from the system's secure random source.
    static UUID random();
    // Reads the canonical text form in either letter case; nothing for any other text.
    static std::optional<UUID> parse(std::string_view text);

    // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"
    std::string uuidString() const;
    // The same in lower case, as log lines and printed identifiers use it.
    std::string lowercasedString() const;

    friend auto operator<=>(const UUID&, const UUID&) = default;
    friend bool operator==(const UUID&, const UUID&) = default;
};

}  // namespace veyra

template <>
struct std::hash<veyra::UUID> {
    size_t operator()(const veyra::UUID& id) const noexcept;
};
