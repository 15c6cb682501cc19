#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VeyraCore/Support/Hashing.hpp"

namespace veyra {

// The system's attribution of one permission request, as the privacy daemon logged it.
struct AttributedIdentity {
    int32_t pid = 0;                                // the process the system holds responsible
    std::optional<std::string> binaryPath{};       // executable path of that process
    std::optional<std::string> responsiblePath{};  // path of the responsible program (the app around a helper)
    std::optional<std::string> identifier{};       // the logged code identifier: a bundle identifier, or a path

    // binaryPath then responsiblePath, each when present.
    std::vector<std::string> paths() const {
        std::vector<std::string> result;
        if (binaryPath) result.push_back(*binaryPath);
        if (responsiblePath) result.push_back(*responsiblePath);
        return result;
    }
    // binaryPath, else responsiblePath.
    std::optional<std::string> path() const { return binaryPath ? binaryPath : responsiblePath; }

    friend bool operator==(const AttributedIdentity&, const AttributedIdentity&) = default;
    std::size_t hash() const { return hashFields(pid, binaryPath, responsiblePath, identifier); }
};

}  // namespace veyra

VEYRA_STD_HASH(veyra::AttributedIdentity);
