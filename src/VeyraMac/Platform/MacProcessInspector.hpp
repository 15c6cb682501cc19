#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VeyraCore/Platform/ProcessInspector.hpp"
#include "VeyraCore/Platform/RunningProcess.hpp"
#include "VeyraMac/Platform/ProcFileSystem.hpp"
#include "VeyraMac/Platform/Workspace.hpp"

namespace veyra {

// The running processes as the kernel lists them, with their parents and start times, completed with what the
// workspace knows of the running applications: a process the workspace lists as an application carries its bundle
// identifier and localised name and counts as an application. Stateless: every call reads the system afresh. The
// Linux workspace lists no application, so there no process is one.
class MacProcessInspector : public ProcessInspector {
public:
    // The running applications by pid; when two report the same pid, the later in the workspace's list wins.
    using ApplicationMap = std::map<int32_t, Workspace::RunningApplication>;

    // The process file system at "/proc", or another root laid out the same way (tests); the applications come
    // from `workspace` (none without one).
    explicit MacProcessInspector(ProcFileSystem procfs = ProcFileSystem(),
                                 std::shared_ptr<const Workspace> workspace = nullptr)
        : procfs_(std::move(procfs)), workspace_(std::move(workspace)) {}

    // Every process whose executable path can be read, in ascending pid order, with its application facts; an
    // application's launch date, when the workspace gives one, stands in place of the kernel's start time. Never
    // throws.
    std::vector<RunningProcess> runningProcesses() override;
    // The process followed by its ancestors, nearest first, at most `maximumChainLength` entries; empty for a pid below 1 or a
    // process whose path cannot be read. Ends at pid 1 or at a parent of 0. Each entry has its application facts
    // but always the kernel's start time. Never throws.
    std::vector<RunningProcess> parentChain(int32_t pid) override;
    // The arguments of one process, or nothing (a pid below 1 included). Linux: the process file system's
    // "cmdline". macOS: the process's arguments as the kernel holds them (sysctl KERN_PROCARGS2). Never throws.
    std::optional<std::vector<std::string>> commandLine(int32_t pid) override;
    // The executable path of one process, or nothing.
    std::optional<std::string> path(int32_t pid) const;
    // The workspace's running applications by pid.
    ApplicationMap applicationsByPID() const;

    static constexpr std::size_t maximumChainLength = 32;

    // The arguments in the kernel's answer to KERN_PROCARGS2: the argument count (an int in the machine's own
    // order), the executable's path and the NULs that pad it, then that many NUL-terminated arguments (the
    // environment and the rest after them are not read). Nothing when the answer is shorter than it says, or its
    // count is negative. As the format cannot tell padding from an empty first argument, an empty program name is
    // taken for padding.
    static std::optional<std::vector<std::string>> argumentsFromProcArgs2(std::string_view answer);

private:
    // One process, its start time counted from the boot time the caller read once.
    std::optional<RunningProcess> process(int32_t pid, std::optional<long long> bootTime) const;
    ProcFileSystem procfs_;
    std::shared_ptr<const Workspace> workspace_;
};

}  // namespace veyra
