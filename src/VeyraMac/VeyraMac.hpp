#pragma once

namespace veyra::VeyraMac {

// The product's reverse-DNS identifier: the keychain service of its secrets and the subsystem of the platform
// layer's lines in the system log.
inline constexpr const char* bundleIdentifier = "dev.veyra.Veyra";

}  // namespace veyra::VeyraMac
