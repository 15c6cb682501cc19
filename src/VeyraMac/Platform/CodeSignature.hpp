#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "VeyraMac/Platform/Platform.hpp"
#include "VeyraMac/Platform/SecurityFramework.hpp"
#include "VeyraMac/Platform/SignatureInfo.hpp"

namespace veyra {

// Reads the code signature of a program on disk (an application bundle or a bare executable). Nothing here
// throws: every failure is described inside the record.
class CodeSignature {
public:
    // Asks the Security framework directly and blocks until it answers. No shared state: any thread may call it.
    static SignatureInfo inspectNow(const std::string& path);  // the process-wide platform
    static SignatureInfo inspectNow(const Platform& platform, const std::string& path);
    static SignatureInfo inspectNow(SecurityFramework& security, const std::string& path);

    // The signature of the program a process stopped at its exec is about to run (a child that Command started
    // stopped), read from the process and never through a path or the cache, so that whatever a path names by
    // now does not count. Never fails.
    // Linux: the signature read of "/proc/<pid>/exe", which opens the very file the process runs whatever its
    // path names now. macOS (not built here): the process's running code by its pid or audit token
    // (SecCodeCopyGuestWithAttributes), its validity checked on the running code (SecCodeCheckValidity, strict)
    // and its signing information read from it, in the steps of inspectNow.
    static SignatureInfo inspectStoppedProcess(SecurityFramework& security, int32_t pid);

    // Through the platform's signature cache: one inspection per path and modification date however many ask.
    static SignatureInfo inspect(const std::string& path);  // the process-wide platform
    static SignatureInfo inspect(const Platform& platform, const std::string& path);
    // The same, but stops waiting when `stop` is requested (nothing then); the inspection itself goes on and
    // its result is kept.
    static std::optional<SignatureInfo> inspect(const Platform& platform, const std::string& path,
                                                std::stop_token stop);

    // The framework's message for a status, or `fallback` when it has none.
    static std::string message(SecurityFramework& security, SecurityFramework::Status status,
                               const std::string& fallback);
};

}  // namespace veyra
