#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VeyraCore/Platform/ProcessInspector.hpp"
#include "VeyraCore/Platform/RunningProcess.hpp"
#include "VeyraMac/Platform/ProcFileSystem.hpp"

namespace veyra {

// The running processes as the kernel lists them, with their parents and start times. Stateless: every call reads
// the system afresh. Linux keeps no list of running applications, so no process is an application: each has no
// bundle identifier and no localised name.
class MacProcessInspector : public ProcessInspector {
public:
    // The process file system at "/proc", or another root laid out the same way (tests).
    explicit MacProcessInspector(ProcFileSystem procfs = ProcFileSystem()) : procfs_(std::move(procfs)) {}

    // Every process whose executable path can be read, in ascending pid order. Never throws.
    std::vector<RunningProcess> runningProcesses() override;
    // The process followed by its ancestors, nearest first, at most `maximumChainLength` entries; empty for a pid below 1 or a
    // process whose path cannot be read. Ends at pid 1 or at a parent of 0. Never throws.
    std::vector<RunningProcess> parentChain(int32_t pid) override;
    // The executable path of one process, or nothing.
    std::optional<std::string> path(int32_t pid) const;

    static constexpr std::size_t maximumChainLength = 32;

private:
    // One process, its start time counted from the boot time the caller read once.
    std::optional<RunningProcess> process(int32_t pid, std::optional<long long> bootTime) const;
    ProcFileSystem procfs_;
};

}  // namespace veyra
