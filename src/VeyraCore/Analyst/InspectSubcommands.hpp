#pragma once

#include <array>
#include <string_view>

namespace veyra {

// The subcommands veyra-inspect accepts, in the order of its help list. The Claude Code analyst names exactly these
// to its agent, and the inspector accepts exactly these: both read this one constant.
inline constexpr std::array<std::string_view, 10> kInspectSubcommands = {
    "signature", "gatekeeper", "libraries", "headers", "plist", "attributes", "process", "network", "files", "help",
};

}  // namespace veyra
