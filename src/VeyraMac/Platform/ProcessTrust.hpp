#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "VeyraMac/Platform/Platform.hpp"

namespace veyra {

// Whether a process is code anchored to Apple: how real system dialogs are told from look-alikes. Synchronous,
// stateless, never throws.
class ProcessTrust {
public:
    // True only when the process's running code satisfies the requirement "anchor apple"; false for anything
    // that cannot be proven.
    static bool isApplePlatformProcess(int32_t pid);  // the process-wide platform
    static bool isApplePlatformProcess(const Platform& platform, int32_t pid);

    // The process's executable path as the platform's process inspector reads it.
    static std::optional<std::string> executablePath(int32_t pid);  // the process-wide platform
    static std::optional<std::string> executablePath(const Platform& platform, int32_t pid);
};

}  // namespace veyra
