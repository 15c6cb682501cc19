#pragma once

#include <chrono>
#include <string>

namespace veyra {

// One operating-system tool: where it lies and how long one run of it may take.
struct SystemTool {
    std::string path;
    std::chrono::milliseconds timeout{0};
};

// The operating system's command-line tools that the checks, lookups and platform tools run as child processes,
// in one place. Every run goes through `Command::run` with the tool's path and time-out, never through a shell.
//
// A default-constructed table is the one programs ship with: the macOS paths, except the tools Debian has (lsof,
// ps, stat, file), which point at their Debian paths. A tool missing from the machine fails as `Command::run`
// fails for a path that is not executable, and its caller handles that. Programs never read a tool path from the
// environment or a file; tests build a table whose paths point at fake tools printing recorded macOS output, and
// may shorten the time-outs.
//
// Time-outs are those of the platform layer's own runs; the inspector runs some of the same tools with longer
// limits of its own.
struct SystemTools {
    SystemTool codesign{"/usr/bin/codesign", std::chrono::seconds(4)};
    SystemTool spctl{"/usr/sbin/spctl", std::chrono::seconds(6)};
    SystemTool mdls{"/usr/bin/mdls", std::chrono::seconds(3)};
    SystemTool mdfind{"/usr/bin/mdfind", std::chrono::seconds(3)};
    SystemTool lsof{"/usr/bin/lsof", std::chrono::seconds(8)};
    SystemTool tccutil{"/usr/bin/tccutil", std::chrono::seconds(5)};
    SystemTool log{"/usr/bin/log", std::chrono::seconds(20)};
    SystemTool otool{"/usr/bin/otool", std::chrono::seconds(8)};
    SystemTool plutil{"/usr/bin/plutil", std::chrono::seconds(8)};
    SystemTool xattr{"/usr/bin/xattr", std::chrono::seconds(10)};
    SystemTool stat{"/usr/bin/stat", std::chrono::seconds(10)};
    SystemTool file{"/usr/bin/file", std::chrono::seconds(10)};
    SystemTool ps{"/usr/bin/ps", std::chrono::seconds(8)};

    // The table programs ship with (the same as a default-constructed one).
    static const SystemTools& standard();
};

}  // namespace veyra
