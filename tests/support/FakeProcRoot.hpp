#pragma once

#include <cstdint>
#include <string>

#include "support/TempDir.hpp"

namespace veyra::test {

// A folder laid out like the kernel's process file system: "stat" with the boot time, and per process a "stat"
// file and an "exe" link (which need not point at anything real).
class FakeProcRoot {
public:
    explicit FakeProcRoot(long long bootTime = 1'700'000'000);

    std::string root() const { return dir_.str(); }
    // A process with an executable link; `command` is the name in parentheses of its stat line.
    void add(int32_t pid, int32_t ppid, const std::string& executable, unsigned long long startTicks = 0,
             const std::string& command = "cmd") const;
    // A process whose executable link is missing (as for a kernel thread).
    void addWithoutExecutable(int32_t pid, int32_t ppid) const;

private:
    void writeStat(int32_t pid, int32_t ppid, unsigned long long startTicks, const std::string& command) const;
    TempDir dir_;
};

}  // namespace veyra::test
