#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VeyraCore/Platform/RunningProcess.hpp"

namespace veyra {

// Lists the processes on the machine. Implemented by the platform layer; tests use fixed lists. Every operation
// may throw; callers in the core treat a failure as no processes.
class ProcessInspector {
public:
    virtual ~ProcessInspector() = default;

    // Every running process the caller can see, with pid, parent pid and executable path; registered
    // applications also with their bundle identifier, localised name and `isApplication` true. The order matters:
    // the resolver lets the first match win.
    virtual std::vector<RunningProcess> runningProcesses() = 0;

    // The process itself first, then its parent, its parent's parent and so on.
    virtual std::vector<RunningProcess> parentChain(int32_t pid) = 0;

    // The command line the process runs with, its bytes as they are: the program's name as it was started, then
    // its arguments. Nothing when it cannot be read (a process that has ended, or that the caller may not see).
    virtual std::optional<std::vector<std::string>> commandLine(int32_t pid) = 0;
};

}  // namespace veyra
