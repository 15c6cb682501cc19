#include "VeyraMac/Platform/MacProcessInspector.hpp"

namespace veyra {

std::optional<RunningProcess> MacProcessInspector::process(int32_t pid, std::optional<long long> bootTime) const {
    if (pid < 1) return std::nullopt;
    const auto path = procfs_.executablePath(pid);
    if (!path) return std::nullopt;
    const auto status = procfs_.status(pid, bootTime);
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
    const auto pids = procfs_.pids();
    processes.reserve(pids.size());
    const auto bootTime = procfs_.bootTime();
    for (const auto pid : pids) {
        if (auto found = process(pid, bootTime)) processes.push_back(std::move(*found));
    }
    return processes;
}

std::vector<RunningProcess> MacProcessInspector::parentChain(int32_t pid) {
    std::vector<RunningProcess> chain;
    if (pid < 1) return chain;
    const auto bootTime = procfs_.bootTime();
    while (chain.size() < maximumChainLength) {
        auto found = process(pid, bootTime);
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
