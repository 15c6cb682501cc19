#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VeyraMac/Platform/Platform.hpp"
#include "VeyraMac/Platform/RunningCodeInfo.hpp"
#include "VeyraMac/Platform/SecurityFramework.hpp"

namespace veyra {

// Confirms that a running process is validly signed code loaded from the file a scan examined: its
// code-directory hash must be one of the hashes of that file's architectures. Synchronous, stateless, never
// throws; any thread may call it.
class RunningCode {
public:
    struct DiskHashes {
        std::vector<std::string> hashes{};  // distinct, default slice first, then arm64, then x86_64
        bool unsigned_ = false;             // the file is not signed at all
        friend bool operator==(const DiskHashes&, const DiskHashes&) = default;
    };

    static RunningCodeInfo validate(int32_t pid, const std::string& diskPath);  // the process-wide platform
    static RunningCodeInfo validate(const Platform& platform, int32_t pid, const std::string& diskPath);
    static RunningCodeInfo validate(SecurityFramework& security, int32_t pid, const std::string& diskPath);

    static DiskHashes diskHashes(const std::string& path);  // the process-wide platform
    static DiskHashes diskHashes(SecurityFramework& security, const std::string& path);

    // The code-directory hash of a static code as lower-case hex; nothing when it cannot be read.
    static std::optional<std::string> uniqueHash(SecurityFramework& security, const SecurityFramework::Handle& code);

    // Equal paths, or paths equal once symbolic links are resolved, or one inside the other (an executable
    // inside the bundle that was scanned).
    static bool isSameFile(const std::string& a, const std::string& b);
};

}  // namespace veyra
