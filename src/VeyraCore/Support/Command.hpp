#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <poll.h>
#include <string>
#include <vector>

#include "VeyraCore/Support/Hashing.hpp"
#include "VeyraCore/Support/Error.hpp"

namespace veyra {

class AppLog;

// Everything one child process wrote, how it ended and how long it ran.
struct CommandOutput {
    std::string stdout{};   // standard output as UTF-8, invalid sequences replaced by U+FFFD
    std::string stderr{};   // the same for standard error
    int32_t status = 0;     // the signal that ended the child, else its exit code
    int64_t durationMs = 0; // from the start of the run to the end of decoding
    bool timedOut = false;  // the time limit passed while the child's output was still open

    // Standard output and standard error, leaving out an empty one, joined by one line feed.
    std::string combined() const;
    // Status 0 and no time-out.
    bool succeeded() const { return status == 0 && !timedOut; }

    friend bool operator==(const CommandOutput&, const CommandOutput&) = default;
    std::size_t hash() const { return hashFields(stdout, stderr, status, durationMs, timedOut); }
};

// The system's error that carries a plain message.
class CommandError : public Error {
public:
    using Error::Error;
};

// Runs programs as child processes with a time limit.
//
// Both streams are read by one poll loop. At the deadline the child and its process group get SIGTERM, at the grace
// point (one second later) SIGKILL; after that, output is read for at most one more second (a descendant that
// left the group may keep a pipe open), and the child is reaped under the same deadline and grace. So a run ends
// within the time limit plus about two seconds whatever the child does.
class Command {
public:
    using Environment = std::map<std::string, std::string>;

    // Runs `executable` (used as given, never searched for) with `arguments` (without the program's name).
    // `environment`, when given, is the child's whole environment; else the child inherits this process's.
    // `workingDirectory`, when given, is where the child starts. `disclaimResponsibility` starts the child as
    // responsible for its own privacy permissions (the command-line agents run so).
    // A non-zero exit and a time-out are returned, never thrown. Throws CommandError when the path is not an
    // executable file ("not executable: " + path) or the child cannot be started. Blocks the calling thread for
    // the life of the child; safe to call from any number of threads at once.
    static CommandOutput run(const std::string& executable, const std::vector<std::string>& arguments,
                             std::chrono::nanoseconds timeout,
                             const std::optional<Environment>& environment = std::nullopt,
                             const std::optional<std::string>& workingDirectory = std::nullopt,
                             bool disclaimResponsibility = false);

    // The fixed parts of a run, replaceable so that tests need not wait whole seconds.
    struct Tuning {
        std::chrono::nanoseconds grace = std::chrono::seconds(1);        // deadline to SIGKILL
        std::chrono::nanoseconds finalRead = std::chrono::seconds(1);    // reading after SIGKILL
        AppLog* log = nullptr;                                           // nullptr: AppLog::shared()
        // Marks the child as responsible for itself; returns 0 or the platform's error code. Linux has no such
        // attribute: the default does nothing and succeeds.
        std::function<int()> disclaim{};
        // The wait for output (poll(2) by default), replaceable to show how a failed wait is handled.
        std::function<int(pollfd*, nfds_t, int)> poll{};
    };

    struct Request {
        std::string executable{};
        std::vector<std::string> arguments{};
        std::chrono::nanoseconds timeout{};
        std::optional<Environment> environment{};
        std::optional<std::string> workingDirectory{};
        bool disclaimResponsibility = false;
    };

    static CommandOutput run(const Request& request, const Tuning& tuning);
};

}  // namespace veyra

VEYRA_STD_HASH(veyra::CommandOutput);
