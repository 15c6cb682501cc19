#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace veyra {

// The running applications as the desktop knows them.
class Workspace {
public:
    virtual ~Workspace() = default;

    // The bundle identifier of the running application with this process identifier; nothing when no running
    // application has it or the application has no identifier.
    virtual std::optional<std::string> bundleIdentifier(int32_t pid) const = 0;
};

}  // namespace veyra
