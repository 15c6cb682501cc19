#pragma once

#include <cstdint>
#include <vector>

#include "VeyraCore/Platform/RunningProcess.hpp"

namespace veyra {

// Lists the processes on the machine. Implemented by the platform layer; tests use fixed lists. Both operations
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
};

}  // namespace veyra
