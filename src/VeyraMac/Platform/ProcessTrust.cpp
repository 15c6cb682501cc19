#include "VeyraMac/Platform/ProcessTrust.hpp"

#include "VeyraMac/Platform/MacProcessInspector.hpp"

namespace veyra {

bool ProcessTrust::isApplePlatformProcess(const Platform& platform, int32_t pid) {
    auto& security = *platform.security;
    const auto code = security.codeCopyGuestWithAttributes(pid, 0);
    if (code.status != 0 || !code.object) return false;
    const auto requirement = security.requirementCreateWithString(std::string(SecurityFramework::anchorApple), 0);
    if (requirement.status != 0 || !requirement.object) return false;
    return security.codeCheckValidity(code.object, 0, requirement.object) == 0;
}

bool ProcessTrust::isApplePlatformProcess(int32_t pid) { return isApplePlatformProcess(*Platform::shared(), pid); }

std::optional<std::string> ProcessTrust::executablePath(const Platform& platform, int32_t pid) {
    if (const auto* inspector = dynamic_cast<const MacProcessInspector*>(platform.processes.get())) {
        return inspector->path(pid);
    }
    // Another inspector (a test's) answers through the process's own entry of its parent chain.
    try {
        if (!platform.processes) return std::nullopt;
        const auto chain = platform.processes->parentChain(pid);
        if (!chain.empty() && chain.front().pid == pid) return chain.front().path;
    } catch (...) {
    }
    return std::nullopt;
}

std::optional<std::string> ProcessTrust::executablePath(int32_t pid) { return executablePath(*Platform::shared(), pid); }

}  // namespace veyra
