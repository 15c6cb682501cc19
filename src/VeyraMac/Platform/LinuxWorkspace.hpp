#pragma once

#include "VeyraMac/Platform/Workspace.hpp"

namespace veyra {

// Linux keeps no list of running applications with bundle identifiers: no process has one.
class LinuxWorkspace : public Workspace {
public:
    std::optional<std::string> bundleIdentifier(int32_t) const override { return std::nullopt; }
};

}  // namespace veyra
