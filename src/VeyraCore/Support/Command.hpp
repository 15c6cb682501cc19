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

// What one child process wrote (each stream bounded as `Command` says), how it ended and how long it ran.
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
// point (one second later) SIGKILL; after that, output is read for a little under one more second (a descendant
// that left the group may keep a pipe open, and may keep writing), and the child is reaped under the same deadline
// and grace. So a run ends within the time limit, the grace and one more second whatever the child does.
//
// Output is bounded: of each stream at most `maxKeptStreamBytes` are kept, its first bytes and its last
// `keptStreamTailBytes` (callers read a stream's end: an agent's last words on standard error, a tool's last event).
// What lies between is read and dropped, so the child never blocks on a full pipe. A stream no longer than the
// limit is kept whole.
class Command {
public:
    using Environment = std::map<std::string, std::string>;

    // The "KEY=value" entries of a NULL-terminated list such as a process's environment; an entry without "=" is
    // left out, and of a key given twice the first entry counts.
    static Environment environment(char* const* entries);

    // What of an environment a child may inherit: all of it but the secrets and the subject's variables, which a
    // child is given only by name in an environment of its own (an agent its own vendor's API keys, Claude Code the
    // subject it examines): ANTHROPIC_API_KEY, ANTHROPIC_AUTH_TOKEN, CLAUDE_CODE_OAUTH_TOKEN, OPENAI_API_KEY,
    // GEMINI_API_KEY, GOOGLE_API_KEY, VIRUSTOTAL_API_KEY, VEYRA_STORE_INTEGRITY_KEY and every variable whose name
    // begins with "VEYRA_SUBJECT_".
    static Environment inheritable(Environment environment);

    // The most of one stream a run keeps: 16 MiB.
    static constexpr std::size_t maxKeptStreamBytes = std::size_t{16} << 20;
    // Of a longer stream, its last 64 KiB are kept after its first bytes.
    static constexpr std::size_t keptStreamTailBytes = std::size_t{64} << 10;

    // Runs `executable` (used as given, never searched for) with `arguments` (without the program's name).
    // `environment`, when given, is the child's whole environment; else the child inherits this process's, as far
    // as it is inheritable.
    // `workingDirectory`, when given, is where the child starts. `disclaimResponsibility` starts the child as
    // responsible for its own privacy permissions (the command-line agents run so).
    // A non-zero exit and a time-out are returned, never thrown. Throws CommandError when the path is not an
    // executable file ("not executable: " + path), when the child cannot be started (an argument, an environment
    // key or value, or the working directory holding a NUL, or an environment key holding "=", is refused as an
    // invalid argument), and when the child cannot be waited for. Blocks the calling thread for the life of the
    // child; safe to call from any number of threads at once.
    static CommandOutput run(const std::string& executable, const std::vector<std::string>& arguments,
                             std::chrono::nanoseconds timeout,
                             const std::optional<Environment>& environment = std::nullopt,
                             const std::optional<std::string>& workingDirectory = std::nullopt,
                             bool disclaimResponsibility = false);

    // The fixed parts of a run, replaceable so that tests need not wait whole seconds.
    struct Tuning {
        std::chrono::nanoseconds grace = std::chrono::seconds(1);             // deadline to SIGKILL
        std::chrono::nanoseconds finalRead = std::chrono::milliseconds(800);  // reading after SIGKILL
        std::size_t streamLimit = maxKeptStreamBytes;  // bytes kept of one stream
        std::size_t streamTail = keptStreamTailBytes;  // of them, the stream's last bytes
        AppLog* log = nullptr;                         // nullptr: AppLog::shared()
        // Marks the child as responsible for itself; returns 0 or the platform's error code. Linux has no such
        // attribute: the default does nothing and succeeds.
        std::function<int()> disclaim{};
        // The wait for output (poll(2) by default), replaceable to show how a failed wait is handled.
        std::function<int(pollfd*, nfds_t, int)> poll{};
        // False: a child started stopped closes its inherited descriptors one by one, as where close_range(2) is
        // missing or refused, to show that path.
        bool closeRange = true;
        // Where the child closes them one by one, the folder that lists its open descriptors; one that cannot be
        // read shows the last way, every descriptor below the open-file limit (at most 2^20 of them).
        std::string openDescriptors = "/proc/self/fd";
    };

    // Whether a child held stopped before its program's first instruction may run: given its process identifier
    // and the command line it was started with (Request's `admit`).
    using Admission = std::function<bool(int32_t pid, const std::vector<std::string>& commandLine)>;

    struct Request {
        std::string executable{};
        std::vector<std::string> arguments{};
        std::chrono::nanoseconds timeout{};
        std::optional<Environment> environment{};
        std::optional<std::string> workingDirectory{};
        bool disclaimResponsibility = false;
        // When given, the child is started stopped before the first instruction of the program it runs, this is
        // called with its process identifier and the command line it was started with (the executable's path as
        // given, then the arguments: the very list handed to the system), and the child runs only when it answers
        // true: the program the child is running is then the one `admit` looked at, whatever the path names by
        // now. For a "#!" file the process runs the file's interpreter with a command line of the file's making, so
        // an admission that looks at the program also requires the process's own command line to be the one
        // given. A false answer kills and reaps the child and fails the run with CommandError("not admitted: " +
        // executable); an exception from `admit` kills and reaps it too and passes on unchanged. A child that
        // cannot be held stopped is not run (CommandError "cannot start " + executable + " stopped: " + the
        // reason). Everything else about the run is as without it.
        // Linux: the child asks to be traced before its exec (so this start forks rather than spawns), stops at its
        // exec, and its code is readable at "/proc/<pid>/exe"; admitted, it is detached and goes on; the tracing
        // ends the child should this process die while it is held. macOS: the child is spawned with
        // POSIX_SPAWN_START_SUSPENDED (after the same file actions and attributes), `admit` checks it by its pid
        // or audit token, and the child is resumed with SIGCONT or killed.
        Admission admit{};
    };

    static CommandOutput run(const Request& request, const Tuning& tuning);

    // Sends SIGKILL to every child a run has started and not yet reaped, with its process group, and lets no run
    // start a child after it: a run that tries waits for good. For a process about to end (a user's Ctrl-C):
    // nothing a run started outlives it, whatever thread is starting one at that moment. Safe to call from any
    // thread, once; not from a signal handler.
    static void endRunningChildren();
};

}  // namespace veyra

VEYRA_STD_HASH(veyra::CommandOutput);
