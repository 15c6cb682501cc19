#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VeyraCore/Support/Date.hpp"

namespace veyra {

// What the kernel's process file system tells about running processes. The root is "/proc" in programs; tests
// pass a folder of their own laid out the same way.
class ProcFileSystem {
public:
    // Parent and start time from a process's "stat" file.
    struct Status {
        int32_t ppid = 0;
        std::optional<Date> startedAt;
    };

    explicit ProcFileSystem(std::string root = "/proc") : root_(std::move(root)) {}

    // Every process identifier listed, ascending.
    std::vector<int32_t> pids() const;
    // The target of the process's "exe" link, its bytes unchanged also when they are not UTF-8, so that every file
    // operation reaches the file that runs; a trailing " (deleted)" is removed unless the file at the full path is
    // the executable itself (device and inode of the link's target). Nothing when the link cannot be read (a kernel
    // thread, a process of another user, or one that has exited).
    std::optional<std::string> executablePath(int32_t pid) const;
    // The process's "cmdline": its arguments as the NUL-terminated strings the file holds, the program's name as
    // it was started first (a last string without its NUL, which a process may leave by rewriting its own, kept as
    // it is); read through the bounded reader, so nothing when the file cannot be read or holds more than the cap
    // of the process file system's files.
    std::optional<std::vector<std::string>> commandLine(int32_t pid) const;
    // Files are read through the bounded reader. The parent (field 4) and the start time (field 22, clock ticks
    // after the boot time of the "stat" file at the root) of the process, the start time in whole seconds; nothing
    // when the file cannot be read or parsed. The start time is absent when the boot time is unknown, or when the
    // result is 0 or beyond what a `Date` holds (before 1678 or after 2262).
    std::optional<Status> status(int32_t pid) const;
    // The same with the boot time already read: a listing reads it once for all its processes.
    std::optional<Status> status(int32_t pid, std::optional<long long> bootTime) const;
    // Seconds since 1970 at which the system started (the "btime" line of the "stat" file at the root); nothing
    // when it cannot be read.
    std::optional<long long> bootTime() const;

private:
    std::string root_;
};

}  // namespace veyra
