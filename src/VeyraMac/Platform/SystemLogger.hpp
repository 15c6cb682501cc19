#pragma once

#include <string_view>

namespace veyra {

// The operating system's log, where the platform layer writes its own lines under the product's identifier as
// subsystem and a category per area. A message arrives fully rendered: every outside value in it has already been
// made printable by the caller.
class SystemLogger {
public:
    enum class Level { debug, info, error };

    virtual ~SystemLogger() = default;

    // Never fails its caller; safe from any thread.
    virtual void log(std::string_view subsystem, std::string_view category, Level level, std::string_view message) = 0;
};

}  // namespace veyra
