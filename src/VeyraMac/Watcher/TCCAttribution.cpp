/*
 * Turns a daemon-described process into the identity form, available only when a pid was read.
 */
#include "VeyraMac/Watcher/TCCAttribution.hpp"

namespace veyra {

std::optional<AttributedIdentity> TCCAttribution::identity() const {
    if (!pid) return std::nullopt;
    return AttributedIdentity{.pid = *pid, .binaryPath = binaryPath, .responsiblePath = responsiblePath, .identifier = identifier};
}

}  // namespace veyra
