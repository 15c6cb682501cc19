#pragma once

#include <string_view>

// Names of the product that the platform layer shares.
namespace veyra::VeyraMac {

// The product's reverse-DNS bundle identifier: the keychain service of its secrets and the subsystem of its
// unified-log lines.
inline constexpr std::string_view bundleIdentifier = "app.veyra.Veyra";

}  // namespace veyra::VeyraMac
