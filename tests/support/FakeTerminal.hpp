#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

#include "support/TempDir.hpp"

namespace veyra::test {

// A stand-in for a program started detached (a terminal emulator, the desktop's opener): a script that records how
// it was started, the first time it runs, and then stays alive for a while when asked to, as a terminal window
// would. A lingering run is killed (by its recorded process id) when the object goes.
class FakeTerminal {
public:
    struct Run {
        std::vector<std::string> arguments;
        pid_t pid = 0;
        pid_t session = 0;
        pid_t parent = 0;
        std::vector<std::string> standardStreams;  // what descriptors 0, 1 and 2 lead to
        std::set<int> descriptors;                 // every open descriptor
        std::string signalMask;                    // blocked signals, as the kernel shows them (hexadecimal)
        std::string ignoredSignals;
        std::map<std::string, std::string> environment;
    };

    FakeTerminal(const TempDir& dir, const std::string& name, std::chrono::seconds linger = std::chrono::seconds(0));
    ~FakeTerminal();
    FakeTerminal(const FakeTerminal&) = delete;
    FakeTerminal& operator=(const FakeTerminal&) = delete;

    const std::string& path() const { return path_; }
    // The first run, once it has been recorded; nothing when none has been within `limit`.
    std::optional<Run> waitForRun(std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    // Whether any run has been recorded so far.
    bool ran() const;

private:
    std::string path_;
    std::string records_;
    bool lingers_;
};

}  // namespace veyra::test
