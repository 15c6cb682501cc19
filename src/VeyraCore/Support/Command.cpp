#include "VeyraCore/Support/Command.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#if !defined(__APPLE__)
#include <dirent.h>
#include <sys/ptrace.h>
#endif

#include "VeyraCore/Support/AppLog.hpp"
#include "VeyraCore/Support/DescriptorLimit.hpp"
#include "VeyraCore/Support/ExecArguments.hpp"
#include "VeyraCore/Support/FileDescriptor.hpp"
#include "VeyraCore/Support/PathText.hpp"
#include "VeyraCore/Support/PrintableText.hpp"
#include "VeyraCore/Support/UTF8Decoding.hpp"

extern char** environ;

namespace veyra {

std::string CommandOutput::combined() const {
    if (stdout.empty()) return stderr;
    if (stderr.empty()) return stdout;
    return stdout + "\n" + stderr;
}

namespace {

using SteadyClock = std::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;

std::string systemMessage(int code) { return std::strerror(code); }

bool containsNul(const std::string& text) { return text.find('\0') != std::string::npos; }

// A point `offset` after `start`, held within the clock's range.
TimePoint later(TimePoint start, std::chrono::nanoseconds offset) {
    const auto room = TimePoint::max() - start;
    if (offset >= std::chrono::duration_cast<std::chrono::nanoseconds>(room)) return TimePoint::max();
    return start + std::chrono::duration_cast<SteadyClock::duration>(offset);
}

struct Pipe {
    FileDescriptor read;
    FileDescriptor write;
};

// Both ends close-on-exec and above the standard descriptors, so that setting up 0, 1 and 2 in the child never
// overwrites one of them (this process may have been started with a standard descriptor closed).
void openPipe(Pipe& pipe) {
    int ends[2];
#if defined(__APPLE__)
    // macOS has no pipe2: the ends are marked once made (the runner's own children close every descriptor their
    // file actions do not set up, whatever its mark).
    if (::pipe(ends) != 0) throw CommandError("pipe: " + systemMessage(errno));
    for (const int end : ends) ::fcntl(end, F_SETFD, FD_CLOEXEC);
#else
    if (::pipe2(ends, O_CLOEXEC) != 0) throw CommandError("pipe: " + systemMessage(errno));
#endif
    for (int& end : ends) {
        if (end > STDERR_FILENO) continue;
        const int moved = ::fcntl(end, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        const int error = errno;
        ::close(end);
        end = moved;
        if (moved < 0) {
            for (int other : ends) {
                if (other >= 0) ::close(other);
            }
            throw CommandError("pipe: " + systemMessage(error));
        }
    }
    pipe.read.reset(ends[0]);
    pipe.write.reset(ends[1]);
}

class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

// The child's own process group, so that a signal reaches its descendants too; and the child itself when it has
// moved to another group (it is not reaped yet, so its pid is still its own).
void signalGroup(pid_t pid, int signal) {
    ::kill(-pid, signal);
    if (::getpgid(pid) != pid) ::kill(pid, signal);
}

// The children of runs that are started and not yet reaped, so that a process that is ending can end them first.
// A spawn and the child's entry are made under `spawning` held shared, and ending holds it exclusively: no child
// is ever started but not yet listed while the list is ended, and since ending keeps the hold, none starts after.
// A child leaves the list under the same shared hold as the wait that reaps it, so its pid, free again once it is
// reaped, is never signalled. Never destroyed: an ending may come while the process runs its exit.
class RunningChildren {
public:
    using Entry = std::set<pid_t>::node_type;

    static RunningChildren& shared() {
        static auto* const children = new RunningChildren;
        return *children;
    }

    std::shared_mutex spawning;

    // The room of one entry, taken before the spawn so that listing the child cannot fail once it runs.
    static Entry room() {
        std::set<pid_t> one{0};
        return one.extract(one.begin());
    }

    // Under `spawning` held shared.
    void add(pid_t pid, Entry entry) {
        entry.value() = pid;
        const std::lock_guard lock(mutex_);
        pids_.insert(std::move(entry));
    }

    // Waits for the child like waitpid(2), taking it off the list in the same hold when it is reaped. `block`
    // waits for its end outside the hold, so an ending never waits for a child that takes long to die.
    pid_t reap(pid_t pid, int* waitStatus, bool block) {
        if (block) {
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) return -1;
        }
        const std::shared_lock hold(spawning);
        const pid_t done = ::waitpid(pid, waitStatus, WNOHANG);
        // A child that cannot be waited for (reaped elsewhere) is no longer known to be ours either; a traced
        // child's stop is no end.
        if ((done == pid && !WIFSTOPPED(*waitStatus)) || (done < 0 && errno != EINTR)) {
            const int error = errno;
            const std::lock_guard lock(mutex_);
            pids_.erase(pid);
            errno = error;
        }
        return done;
    }

    void endAll();

private:
    std::mutex mutex_;
    std::set<pid_t> pids_;
};

enum class Stage { running, terminated, killed };

// One stream as a run keeps it: its first bytes, up to the limit less the tail, then only its last `tail` bytes.
// Whatever lies between is dropped as it arrives, so memory stays bounded however much the child writes.
class KeptStream {
public:
    KeptStream(std::size_t limit, std::size_t tail)
        : tail_(std::min(tail, limit)), headLimit_(limit - tail_), limit_(limit) {}

    void append(const char* bytes, std::size_t count) {
        total_ += count;
        const std::size_t toHead = std::min(count, headLimit_ - head_.size());
        // Grown by doubling as usual, but never past the head's own limit.
        if (head_.size() + toHead > head_.capacity())
            head_.reserve(std::min(headLimit_, std::max(2 * head_.capacity(), head_.size() + toHead)));
        head_.append(bytes, toHead);
        bytes += toHead;
        count -= toHead;
        if (count == 0) return;
        if (count >= tail_) {
            end_.assign(bytes + count - tail_, tail_);
            return;
        }
        end_.append(bytes, count);
        // Trimmed only once it holds twice the tail, so each byte is moved a bounded number of times.
        if (end_.size() > 2 * tail_) end_.erase(0, end_.size() - tail_);
    }

    // The kept bytes as UTF-8 text. When something was dropped, the first bytes and the last are decoded apart: a
    // character cut at either edge becomes U+FFFD rather than joining bytes that were never next to each other.
    std::string text() {
        if (total_ <= limit_) {
            head_ += end_;
            return decodingUTF8Lossy(head_);
        }
        const std::string_view last = std::string_view(end_).substr(end_.size() - std::min(end_.size(), tail_));
        return decodingUTF8Lossy(head_) + decodingUTF8Lossy(last);
    }

private:
    std::size_t tail_;
    std::size_t headLimit_;
    std::size_t limit_;
    std::uint64_t total_ = 0;
    std::string head_;
    std::string end_;
};

struct Drained {
    KeptStream out;
    KeptStream err;
    bool timedOut = false;
};

struct Limits {
    TimePoint deadline;
    TimePoint grace;
    TimePoint readEnd;
};

int millisecondsUntil(TimePoint point) {
    const auto left = point - SteadyClock::now();
    if (left <= SteadyClock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<long long>(ms, INT_MAX));
}

// Reads both streams until they end. At the deadline the group gets SIGTERM, at the grace point SIGKILL; after
// the kill, reading goes on until `readEnd` at most (a descendant outside the group may hold a pipe open). A poll
// that fails kills the group at once.
Drained drain(int outFd, int errFd, pid_t pid, const Limits& limits, const Command::Tuning& tuning, Stage& stage) {
    Drained result{.out = KeptStream(tuning.streamLimit, tuning.streamTail),
                   .err = KeptStream(tuning.streamLimit, tuning.streamTail)};
    KeptStream* buffers[2] = {&result.out, &result.err};
    pollfd watched[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    bool open[2] = {true, true};
    constexpr std::size_t chunkSize = 65536;
    const auto chunk = std::make_unique_for_overwrite<char[]>(chunkSize);

    while (open[0] || open[1]) {
        const TimePoint until = stage == Stage::running      ? limits.deadline
                                : stage == Stage::terminated ? limits.grace
                                                             : limits.readEnd;
        pollfd active[2];
        int indexOf[2];
        nfds_t count = 0;
        for (int i = 0; i < 2; ++i) {
            if (!open[i]) continue;
            active[count] = watched[i];
            indexOf[count++] = i;
        }
        const int wait = millisecondsUntil(until);
        const int ready = tuning.poll ? tuning.poll(active, count, wait) : ::poll(active, count, wait);
        if (ready < 0) {
            if (errno == EINTR) continue;
            signalGroup(pid, SIGKILL);
            stage = Stage::killed;
            break;
        }
        for (nfds_t k = 0; k < count; ++k) {
            if (active[k].revents == 0) continue;
            const int i = indexOf[k];
            const ssize_t n = ::read(active[k].fd, chunk.get(), chunkSize);
            if (n > 0) {
                buffers[i]->append(chunk.get(), static_cast<size_t>(n));
            } else if (!(n < 0 && errno == EINTR)) {
                open[i] = false;
            }
        }
        const TimePoint now = SteadyClock::now();
        if (stage == Stage::running && now >= limits.deadline) {
            signalGroup(pid, SIGTERM);
            result.timedOut = true;
            stage = Stage::terminated;
        } else if (stage == Stage::terminated && now >= limits.grace) {
            signalGroup(pid, SIGKILL);
            stage = Stage::killed;
        } else if (stage == Stage::killed && now >= limits.readEnd) {
            break;
        }
    }
    return result;
}

int statusOf(int waitStatus) {
    const int signal = waitStatus & 0x7f;
    return signal != 0 ? signal : (waitStatus >> 8) & 0xff;
}

// A descriptor of the child that becomes readable when it exits (pidfd_open), so that its end is waited for by
// poll rather than by repeated looks. Taken right after the spawn, while the child cannot have been reaped yet.
// Holds nothing when the system offers none (an old kernel, no descriptors left): the child is then waited for by
// looking at intervals.
FileDescriptor exitDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
    return FileDescriptor(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#else
    (void)pid;
    return FileDescriptor();
#endif
}

// Waits for the child under the same deadline and grace as the reading: a child that closed its streams but
// lingers gets SIGTERM at the deadline and SIGKILL at the grace point. A child that cannot be waited for (another
// part of the process reaped it, or SIGCHLD is ignored) has no status to report: that fails the run.
int reap(pid_t pid, const FileDescriptor& exited, const Limits& limits, Stage stage, const std::string& executable) {
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        int waitStatus = 0;
        const pid_t done = RunningChildren::shared().reap(pid, &waitStatus, stage == Stage::killed);
        if (done == pid) return statusOf(waitStatus);
        if (done < 0) {
            if (errno == EINTR) continue;
            throw CommandError("waitpid " + executable + ": " + systemMessage(errno));
        }
        const TimePoint now = SteadyClock::now();
        if (stage == Stage::running && now >= limits.deadline) {
            signalGroup(pid, SIGTERM);
            stage = Stage::terminated;
            continue;
        }
        if (stage == Stage::terminated && now >= limits.grace) {
            signalGroup(pid, SIGKILL);
            stage = Stage::killed;
            continue;
        }
        const TimePoint next = stage == Stage::running ? limits.deadline : limits.grace;
        if (exited) {
            // Readable once the child has exited; a wait that fails for another reason than a signal falls back
            // to looking at intervals.
            pollfd watched{exited.get(), POLLIN, 0};
            const int ready = ::poll(&watched, 1, millisecondsUntil(next));
            if (ready >= 0 || errno == EINTR) continue;
        }
        std::this_thread::sleep_for(std::min<SteadyClock::duration>(pause, next - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
}

[[noreturn]] void failLaunch(const Command::Request& request, int code) {
    const std::string message = systemMessage(code);
    if (request.disclaimResponsibility) {
        throw CommandError("posix_spawn " + request.executable + ": " + message);
    }
    throw CommandError("cannot launch " + request.executable + ": " + message);
}

// Kills a child and waits for its end, so that nothing of it is left (nor of its entry among the running ones).
void killAndReap(pid_t pid) {
    ::kill(pid, SIGKILL);
    for (;;) {
        int waitStatus = 0;
        const pid_t done = RunningChildren::shared().reap(pid, &waitStatus, true);
        if (done == pid ? !WIFSTOPPED(waitStatus) : errno != EINTR) return;
    }
}

// Asks `admit` about a child held stopped before the first instruction of its program, with the command line it
// was started with; a child it does not pass, or fails on, is killed and reaped.
void admitOrKill(const Command::Request& request, pid_t pid, const ExecArguments& exec) {
    bool admitted = false;
    try {
        std::vector<std::string> commandLine;
        for (char* const* argument = exec.arguments(); *argument != nullptr; ++argument) {
            commandLine.emplace_back(*argument);
        }
        admitted = request.admit(static_cast<int32_t>(pid), commandLine);
    } catch (...) {
        killAndReap(pid);
        throw;
    }
    if (!admitted) {
        killAndReap(pid);
        throw CommandError("not admitted: " + request.executable);
    }
}

// Spawns the child with the file actions and attributes made for it, listed among the running children; this
// process's write ends of the streams are closed whatever the outcome.
pid_t spawn(const Command::Request& request, Pipe& out, Pipe& err, const ExecArguments& exec, SpawnSetup& setup,
            RunningChildren::Entry entry) {
    RunningChildren& children = RunningChildren::shared();
    pid_t pid = 0;
    int spawned = 0;
    {
        const std::shared_lock hold(children.spawning);
        spawned = ::posix_spawn(&pid, request.executable.c_str(), &setup.actions, &setup.attributes,
                                exec.arguments(), exec.environment(environ));
        if (spawned == 0) children.add(pid, std::move(entry));
    }
    out.write.close();
    err.write.close();
    if (spawned != 0) failLaunch(request, spawned);
    return pid;
}

#if defined(__APPLE__)

// Starts the child as the plain spawn does, but suspended by the spawn itself: it has run no instruction of its
// program when `admit` looks at it (by its pid or audit token, its arguments through KERN_PROCARGS2); admitted, it
// is resumed.
pid_t startStopped(const Command::Request& request, Pipe& out, Pipe& err, const ExecArguments& exec,
                   SpawnSetup& setup, RunningChildren::Entry entry, const Command::Tuning&) {
    short flags = 0;
    posix_spawnattr_getflags(&setup.attributes, &flags);
    posix_spawnattr_setflags(&setup.attributes, static_cast<short>(flags | POSIX_SPAWN_START_SUSPENDED));
    const pid_t pid = spawn(request, out, err, exec, setup, std::move(entry));
    admitOrKill(request, pid, exec);
    if (::kill(pid, SIGCONT) != 0) {
        const int error = errno;
        killAndReap(pid);
        throw CommandError("cannot start " + request.executable + " stopped: " + systemMessage(error));
    }
    return pid;
}

#else

// Why a child started stopped never reached its exec, as it reports it on its way out.
struct StartFailure {
    int tracing;  // 1: it could not ask to be traced; 0: it could not be launched
    int code;     // the error number
};

// The number a name in the list of open descriptors stands for; -1 for any other name ("." and "..").
int descriptorNamed(const char* name) {
    int number = 0;
    for (const char* digit = name; *digit != '\0'; ++digit) {
        if (*digit < '0' || *digit > '9' || number > (INT_MAX - 9) / 10) return -1;
        number = number * 10 + (*digit - '0');
    }
    return *name == '\0' ? -1 : number;
}

// Closes, in a child between its vfork and its exec, every descriptor above the standard ones but `kept`, where
// close_range is missing or refused: the ones the kernel lists as open in `listing` (its own /proc/self/fd, read
// with system calls alone into `entries`, so that one far above the limit goes too and none that is not open costs
// a call); where that list cannot be read whole, every one below `limit`.
void closeOneByOne(const char* listing, int kept, int limit, char* entries, std::size_t size) {
    const int folder = ::open(listing, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        long filled = 0;
        while ((filled = ::syscall(SYS_getdents64, folder, entries, size)) > 0) {
            for (long at = 0; at < filled;) {
                const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
                at += entry->d_reclen;
                const int descriptor = descriptorNamed(entry->d_name);
                if (descriptor > STDERR_FILENO && descriptor != kept && descriptor != folder) ::close(descriptor);
            }
        }
        ::close(folder);
        if (filled == 0) return;
    }
    for (int descriptor = STDERR_FILENO + 1; descriptor < limit; ++descriptor) {
        if (descriptor != kept) ::close(descriptor);
    }
}

// The kernel's own form of a signal disposition, set by the system call itself: a child between its vfork and its
// exec shares this process's memory, so it must not touch the C library's (or a sanitizer's) own records.
struct KernelSignalAction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
};

// Everything a child started stopped uses between its vfork and its exec, made beforehand and handed over by
// address: nothing it reads is held in a register of the frame that called vfork.
struct StoppedStart {
    const char* executable;
    char* const* arguments;
    char* const* environment;
    const char* folder;  // nullptr: the child stays in this process's working folder
    int output;          // the write ends of the two streams
    int errors;
    int report;          // where a failure is written; closed at the exec
    bool closeRange;     // false: descriptors are closed one by one, as where close_range is refused
    const char* openDescriptors;
    int descriptorLimit;
    char* entries;  // room to read the list of open descriptors into
    std::size_t entriesSize;
    const KernelSignalAction* byDefault;
    const sigset_t* unblocked;
};

// Tells the parent why the child never reached its exec, and ends the child.
[[noreturn]] void abandonStart(int report, int tracing) {
    const StartFailure failure{tracing, errno};
    [[maybe_unused]] const auto written = ::write(report, &failure, sizeof failure);
    ::_exit(127);
}

// The child's part of a stopped start, from its vfork to its exec: system calls alone, on what `start` holds. A
// function of its own, never inlined into the one that calls vfork, so the compiler keeps nothing of that frame
// for it in registers a vfork may clobber.
[[noreturn]] __attribute__((noinline)) void becomeStopped(const StoppedStart* start) {
    const int report = start->report;
    if (::setpgid(0, 0) != 0) abandonStart(report, 0);
    const int input = ::open("/dev/null", O_RDONLY);
    if (input < 0 || ::dup2(input, STDIN_FILENO) < 0) abandonStart(report, 0);
    if (::dup2(start->output, STDOUT_FILENO) < 0 || ::dup2(start->errors, STDERR_FILENO) < 0) {
        abandonStart(report, 0);
    }
    if (start->folder != nullptr && ::chdir(start->folder) != 0) abandonStart(report, 0);
    // Nothing but the three standard descriptors reaches the program; the report closes at the exec. Where
    // close_range is missing or refused, every other descriptor is closed on its own.
    const bool closedRanges =
        start->closeRange &&
        (report == STDERR_FILENO + 1 || ::close_range(STDERR_FILENO + 1, report - 1, 0) == 0) &&
        ::close_range(report + 1, ~0U, 0) == 0;
    if (!closedRanges) {
        closeOneByOne(start->openDescriptors, report, start->descriptorLimit, start->entries, start->entriesSize);
    }
    for (int number = 1; number < NSIG; ++number) {
        if (number != SIGKILL && number != SIGSTOP) {
            ::syscall(SYS_rt_sigaction, number, start->byDefault, nullptr, sizeof(unsigned long));
        }
    }
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) abandonStart(report, 1);
    ::sigprocmask(SIG_SETMASK, start->unblocked, nullptr);
    ::execve(start->executable, start->arguments, start->environment);
    abandonStart(report, 0);
}

// Starts the child as the plain spawn does (standard descriptors, working folder, nothing else inherited, default
// signal dispositions, an empty mask, its own process group), but traced: it stops right after its exec, before
// the first instruction of the program, and `admit` looks at it then. The child is made with vfork, as the plain
// spawn makes its own, so that starting it does not copy this process's memory: until its exec it runs in that
// memory, and does nothing there but system calls, everything it needs being made beforehand; all signals stay
// blocked until it is traced.
pid_t startStopped(const Command::Request& request, Pipe& out, Pipe& err, const ExecArguments& exec, SpawnSetup&,
                   RunningChildren::Entry entry, const Command::Tuning& tuning) {
    const std::string& executable = request.executable;
    Pipe report;
    openPipe(report);
    alignas(dirent64) char entries[4096];
    const KernelSignalAction byDefault{SIG_DFL, 0, nullptr, 0};
    sigset_t all, empty, previous;
    sigfillset(&all);
    sigemptyset(&empty);
    const StoppedStart start{
        .executable = executable.c_str(),
        .arguments = exec.arguments(),
        .environment = exec.environment(environ),
        .folder = request.workingDirectory ? request.workingDirectory->c_str() : nullptr,
        .output = out.write.get(),
        .errors = err.write.get(),
        .report = report.write.get(),
        .closeRange = tuning.closeRange,
        .openDescriptors = tuning.openDescriptors.c_str(),
        .descriptorLimit = descriptorLimit(),
        .entries = entries,
        .entriesSize = sizeof entries,
        .byDefault = &byDefault,
        .unblocked = &empty,
    };

    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    std::shared_lock hold(RunningChildren::shared().spawning);
    const pid_t pid = ::vfork();
    if (pid == 0) becomeStopped(&start);
    const int forkError = errno;
    if (pid > 0) RunningChildren::shared().add(pid, std::move(entry));
    hold.unlock();
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    out.write.close();
    err.write.close();
    report.write.close();
    if (pid < 0) failLaunch(request, forkError);

    const auto refuse = [&](const std::string& reason) {
        killAndReap(pid);
        throw CommandError("cannot start " + executable + " stopped: " + reason);
    };
    // Waited for without reaping, then taken through the list of running children, which forgets the child in
    // the same hold as the wait that reaps it if it ended before its exec.
    int waitStatus = 0;
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WSTOPPED | WNOWAIT) != 0 && errno != EINTR) {
            refuse("waitid: " + systemMessage(errno));
        }
        const pid_t done = RunningChildren::shared().reap(pid, &waitStatus, false);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) refuse("waitpid: " + systemMessage(errno));
    }
    if (!WIFSTOPPED(waitStatus)) {
        // It ended before its exec, and said why.
        StartFailure failure{};
        if (::read(report.read.get(), &failure, sizeof failure) != sizeof failure) {
            throw CommandError("cannot start " + executable + " stopped: it ended before its exec");
        }
        if (failure.tracing != 0) {
            throw CommandError("cannot start " + executable + " stopped: " + systemMessage(failure.code));
        }
        failLaunch(request, failure.code);
    }
    // The stop of the exec is the SIGTRAP the kernel sends the child itself; one sent by another process names
    // that process, and any other first stop means the child was stopped before it got there.
    siginfo_t info{};
    const bool atExec = WSTOPSIG(waitStatus) == SIGTRAP && ::ptrace(PTRACE_GETSIGINFO, pid, nullptr, &info) == 0 &&
                        info.si_code == SI_USER && info.si_pid == pid;
    if (!atExec) refuse("its first stop was not its exec");
    if (::ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_EXITKILL)) != 0) {
        refuse("ptrace: " + systemMessage(errno));
    }
    admitOrKill(request, pid, exec);
    // Detached without a signal: the SIGTRAP of the exec is not delivered.
    if (::ptrace(PTRACE_DETACH, pid, nullptr, nullptr) != 0) refuse("ptrace: " + systemMessage(errno));
    return pid;
}

#endif

CommandOutput runChild(const Command::Request& request, const Command::Tuning& tuning) {
    const TimePoint start = SteadyClock::now();
    Pipe out, err;
    openPipe(out);
    openPipe(err);

    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, out.write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, err.write.get(), STDERR_FILENO);
    if (request.workingDirectory) {
        if (containsNul(*request.workingDirectory)) failLaunch(request, EINVAL);
        posix_spawn_file_actions_addchdir_np(&setup.actions, request.workingDirectory->c_str());
    }
    // Nothing but the three standard descriptors reaches the child: here every other one is closed by a file
    // action; on macOS, which has no such action, by the attributes' POSIX_SPAWN_CLOEXEC_DEFAULT below.
#if !defined(__APPLE__)
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
#endif

    // Default dispositions and an empty mask, so the child never inherits an ignored SIGPIPE or a blocked signal;
    // its own process group, so the time limit reaches its descendants.
    sigset_t empty, all;
    sigemptyset(&empty);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&setup.attributes, &empty);
    posix_spawnattr_setsigdefault(&setup.attributes, &all);
    posix_spawnattr_setpgroup(&setup.attributes, 0);
#if defined(__APPLE__)
    // Every descriptor the file actions do not set up is closed in the child, for the plain spawn and the
    // suspended one alike (that adds its own flag to these).
    posix_spawnattr_setflags(&setup.attributes,
                             static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP |
                                                POSIX_SPAWN_CLOEXEC_DEFAULT));
#else
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
#endif
    if (request.disclaimResponsibility && tuning.disclaim) {
        if (const int code = tuning.disclaim(); code != 0) {
            throw CommandError("cannot disclaim responsibility for " + request.executable + ": " +
                               std::to_string(code));
        }
    }

    // A C string cannot carry a NUL, and a key that is empty or holds "=" would set another variable than the one
    // named, or none: such a request is refused rather than cut short.
    const auto exec = ExecArguments::make(request.executable, request.arguments,
                                          request.environment ? *request.environment
                                                              : Command::inheritable(Command::environment(environ)));
    if (!exec) failLaunch(request, EINVAL);

    auto entry = RunningChildren::room();
    const pid_t pid = request.admit ? startStopped(request, out, err, *exec, setup, std::move(entry), tuning)
                                    : spawn(request, out, err, *exec, setup, std::move(entry));
    const FileDescriptor exited = exitDescriptor(pid);

    Limits limits;
    limits.deadline = later(start, request.timeout);
    limits.grace = later(limits.deadline, tuning.grace);
    limits.readEnd = later(limits.grace, tuning.finalRead);
    Stage stage = Stage::running;
    Drained drained = drain(out.read.get(), err.read.get(), pid, limits, tuning, stage);
    out.read.close();
    err.read.close();
    const int status = reap(pid, exited, limits, stage, request.executable);

    CommandOutput output;
    output.stdout = drained.out.text();
    output.stderr = drained.err.text();
    output.status = status;
    output.timedOut = drained.timedOut;
    output.durationMs = elapsedMs(start);
    return output;
}

void RunningChildren::endAll() {
    spawning.lock();  // kept until the process ends
    const std::lock_guard lock(mutex_);
    for (const pid_t pid : pids_) signalGroup(pid, SIGKILL);
}

}  // namespace

void Command::endRunningChildren() { RunningChildren::shared().endAll(); }

Command::Environment Command::environment(char* const* entries) {
    Environment environment;
    for (char* const* entry = entries; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return environment;
}

Command::Environment Command::inheritable(Environment environment) {
    for (const char* name : {"ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN", "CLAUDE_CODE_OAUTH_TOKEN", "OPENAI_API_KEY",
                             "GEMINI_API_KEY", "GOOGLE_API_KEY", "VIRUSTOTAL_API_KEY", "VEYRA_STORE_INTEGRITY_KEY"}) {
        environment.erase(name);
    }
    std::erase_if(environment, [](const auto& entry) { return entry.first.starts_with("VEYRA_SUBJECT_"); });
    return environment;
}

CommandOutput Command::run(const std::string& executable, const std::vector<std::string>& arguments,
                           std::chrono::nanoseconds timeout, const std::optional<Environment>& environment,
                           const std::optional<std::string>& workingDirectory, bool disclaimResponsibility) {
    return run(Request{.executable = executable,
                       .arguments = arguments,
                       .timeout = timeout,
                       .environment = environment,
                       .workingDirectory = workingDirectory,
                       .disclaimResponsibility = disclaimResponsibility},
               Tuning{});
}

CommandOutput Command::run(const Request& request, const Tuning& tuning) {
    if (!isExecutableFile(request.executable)) throw CommandError("not executable: " + request.executable);
    CommandOutput output = runChild(request, tuning);

    AppLog& log = tuning.log != nullptr ? *tuning.log : AppLog::shared();
    const std::string name = printable(lastPathComponent(request.executable));
    if (output.timedOut) {
        log.warn("command", name + " timed out after " + std::to_string(output.durationMs) + " ms");
    } else if (output.status != 0) {
        log.debug("command", name + " exited " + std::to_string(output.status) + " in " +
                                 std::to_string(output.durationMs) + " ms");
    }
    return output;
}

}  // namespace veyra
