#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "VeyraCore/Scan/AttributedIdentity.hpp"
#include "VeyraCore/Support/Hashing.hpp"

namespace veyra {

// One process as the privacy daemon describes it in a request's attribution: the fields of one
// "{TCCDProcess: ...}" block.
struct TCCAttribution {
    std::optional<std::string> identifier{};       // "identifier"
    std::optional<int32_t> pid{};                  // "pid", when it reads as a 32-bit decimal integer
    std::optional<std::string> binaryPath{};       // "binary_path"
    std::optional<std::string> responsiblePath{};  // "responsible_path"

    // The attribution as identity confirmation takes it; absent without a pid.
    std::optional<AttributedIdentity> identity() const;

    friend bool operator==(const TCCAttribution&, const TCCAttribution&) = default;
    std::size_t hash() const { return hashFields(identifier, pid, binaryPath, responsiblePath); }
};

}  // namespace veyra

VEYRA_STD_HASH(veyra::TCCAttribution);
