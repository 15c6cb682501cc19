/*
 * Builds `RunningProcess` records from the process file system (pid list, executable path, status)
 * and completes them with the workspace's applications, looked up by pid. `runningProcesses`
 * covers every pid, and `parentChain` follows `ppid` upward. Each call reads the boot time once,
 * so all start times in one answer share it. `commandLine` asks sysctl on Apple systems and the
 * process file system elsewhere. On Apple systems, `argumentsFromProcArgs2` parses the kernel's
 * buffer.
 */
#include "VeyraMac/Platform/MacProcessInspector.hpp"

#include <algorithm>
#include <cstring>

#if defined(__APPLE__)
#include <sys/sysctl.h>
#endif

namespace veyra {

namespace {

// Gives the process the facts of the application with its pid, when there is one; the launch date replaces the
// start time only when asked to.
void completeWithApplication(RunningProcess& process, const MacProcessInspector::ApplicationMap& applications,
                             bool launchDateAsStart) {
    // A pid missing from the map keeps the kernel's facts and stays a non-application.
    const auto application = applications.find(process.pid);
    if (application == applications.end()) return;
    process.bundleID = application->second.bundleIdentifier;
    process.localizedName = application->second.localizedName;
    process.isApplication = true;
    // Without a launch date, the kernel's start time stays even when asked to replace it.
    if (launchDateAsStart && application->second.launchDate) process.startedAt = application->second.launchDate;
}

}  // namespace

MacProcessInspector::ApplicationMap MacProcessInspector::applicationsByPID() const {
    ApplicationMap applications;
    // Without a workspace the map is empty, so no process is marked as an application.
    if (!workspace_) return applications;
    for (auto& application : workspace_->runningApplications()) {
        const auto pid = application.pid;
        // `insert_or_assign` lets a later entry with the same pid overwrite an earlier one.
        applications.insert_or_assign(pid, std::move(application));
    }
    return applications;
}

std::optional<RunningProcess> MacProcessInspector::process(int32_t pid, std::optional<long long> bootTime) const {
    // Pid 0 and negative pids are refused before the file system is touched.
    if (pid < 1) return std::nullopt;
    const auto path = procfs_.executablePath(pid);
    // A process whose executable path cannot be read is dropped entirely, even if its status can
    // be read.
    if (!path) return std::nullopt;
    const auto status = procfs_.status(pid, bootTime);
    // A missing status gives a `ppid` of 0, which ends `parentChain` after this entry.
    return RunningProcess({.pid = pid,
                           .ppid = status ? status->ppid : 0,
                           .path = *path,
                           .bundleID = std::nullopt,
                           .localizedName = std::nullopt,
                           .isApplication = false,
                           .startedAt = status ? status->startedAt : std::nullopt});
}

std::vector<RunningProcess> MacProcessInspector::runningProcesses() {
    const auto applications = applicationsByPID();
    std::vector<RunningProcess> processes;
    const auto pids = procfs_.pids();
    processes.reserve(pids.size());
    // Read once, so every start time in the list is counted from the same boot time.
    const auto bootTime = procfs_.bootTime();
    for (const auto pid : pids) {
        auto found = process(pid, bootTime);
        // A process that exits between the pid listing and this read is simply left out.
        if (!found) continue;
        completeWithApplication(*found, applications, true);
        processes.push_back(std::move(*found));
    }
    return processes;
}

std::vector<RunningProcess> MacProcessInspector::parentChain(int32_t pid) {
    std::vector<RunningProcess> chain;
    if (pid < 1) return chain;
    const auto applications = applicationsByPID();
    const auto bootTime = procfs_.bootTime();
    // The length cap stops the walk even if parent links form a loop.
    while (chain.size() < maximumChainLength) {
        auto found = process(pid, bootTime);
        if (!found) break;
        completeWithApplication(*found, applications, false);
        const auto parent = found->ppid;
        chain.push_back(std::move(*found));
        // The walk ends after pid 1 is added, or at a parent of 0 or below; for example, 500 → 120
        // → 1 gives three entries.
        if (pid == 1 || parent <= 0) break;
        pid = parent;
    }
    return chain;
}

std::optional<std::string> MacProcessInspector::path(int32_t pid) const {
    if (pid < 1) return std::nullopt;
    return procfs_.executablePath(pid);
}

std::optional<std::vector<std::string>> MacProcessInspector::commandLine(int32_t pid) {
    if (pid < 1) return std::nullopt;
#if defined(__APPLE__)
    // The kernel's answer is at most the system's argument space long.
    int space = 0;
    std::size_t size = sizeof space;
    int spaceName[] = {CTL_KERN, KERN_ARGMAX};
    // The size of the kernel's argument space bounds the buffer; a failed or non-positive answer
    // gives nothing.
    if (::sysctl(spaceName, 2, &space, &size, nullptr, 0) != 0 || space <= 0) return std::nullopt;
    std::string answer(static_cast<std::size_t>(space), '\0');
    size = answer.size();
    int argumentsName[] = {CTL_KERN, KERN_PROCARGS2, pid};
    // Fails for a pid that has exited or cannot be read, giving nothing.
    if (::sysctl(argumentsName, 3, answer.data(), &size, nullptr, 0) != 0) return std::nullopt;
    // `size` now holds the number of bytes the kernel wrote, so the unused tail is cut off.
    answer.resize(std::min(size, answer.size()));
    return argumentsFromProcArgs2(answer);
#else
    return procfs_.commandLine(pid);
#endif
}

std::optional<std::vector<std::string>> MacProcessInspector::argumentsFromProcArgs2(std::string_view answer) {
    int count = 0;
    if (answer.size() < sizeof count) return std::nullopt;
    std::memcpy(&count, answer.data(), sizeof count);
    if (count < 0) return std::nullopt;
    // The path ends at the first NUL after the count. For example, count 2 followed by
    // "/bin/ls\0\0\0ls\0-l\0" ends the path at the first NUL and yields ["ls", "-l"].
    const auto pathEnd = answer.find('\0', sizeof count);
    if (pathEnd == std::string_view::npos) return std::nullopt;
    std::vector<std::string> arguments;
    // A count of 0 returns an empty list without looking past the path.
    if (count == 0) return arguments;
    // Skips the padding NULs; an empty first argument is skipped along with them.
    auto at = answer.find_first_not_of('\0', pathEnd);
    for (int index = 0; index < count; ++index) {
        // If only NULs remain, or an argument lacks its terminating NUL, the answer is shorter
        // than its count says, so it gives nothing.
        const auto end = at == std::string_view::npos ? at : answer.find('\0', at);
        if (end == std::string_view::npos) return std::nullopt;
        arguments.emplace_back(answer.substr(at, end - at));
        // The next argument starts just past this one's NUL.
        at = end + 1;
    }
    return arguments;
}

}  // namespace veyra
