#include "VeyraMac/Platform/MacProcessInspector.hpp"

namespace veyra {

std::optional<RunningProcess> MacProcessInspector::process(int32_t pid) const {
    if (pid < 1) return std::nullopt;
    const auto path = procfs_.executablePath(pid);
    if (!path) return std::nullopt;
    const auto status = procfs_.status(pid);
    return RunningProcess({.pid = pid,
                           .ppid = status ? status->ppid : 0,
                           .path = *path,
                           .bundleID = std::nullopt,
                           .localizedName = std::nullopt,
                           .isApplication = false,
                           .startedAt = status ? status->startedAt : std::nullopt});
}

std::vector<RunningProcess> MacProcessInspector::runningProcesses() {
    std::vector<RunningProcess> processes;
    for (const auto pid : procfs_.pids()) {
        if (auto found = process(pid)) processes.push_back(std::move(*found));
    }
    return processes;
}

std::vector<RunningProcess> MacProcessInspector::parentChain(int32_t pid) {
    std::vector<RunningProcess> chain;
    while (chain.size() < maximumChainLength) {
        auto found = process(pid);
        if (!found) break;
        const auto parent = found->ppid;
        chain.push_back(std::move(*found));
        if (pid == 1 || parent <= 0) break;
        pid = parent;
    }
    return chain;
}

std::optional<std::string> MacProcessInspector::path(int32_t pid) const {
    if (pid < 1) return std::nullopt;
    return procfs_.executablePath(pid);
}

}  // namespace veyra
