#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "VeyraCore/Support/AppLog.hpp"
#include "VeyraCore/Support/Command.hpp"
#include "support/OpenFileLimit.hpp"
#include "support/TempDir.hpp"

using namespace veyra;
using namespace std::chrono_literals;
using veyra::test::OpenFileLimit;

namespace {

class CommandTest : public ::testing::Test {
protected:
    CommandTest() { log.setMinimumLevel(LogLevel::debug); }

    // A limit long enough for a shell to reach its trap or its first output even on a busy machine.
    static constexpr auto kLimit = 400ms;

    Command::Tuning tuning() { return Command::Tuning{.grace = 200ms, .finalRead = 200ms, .log = &log}; }

    CommandOutput runScript(const std::string& body, std::chrono::nanoseconds timeout = 5s,
                            bool disclaim = false) {
        const auto path = dir.script("child.sh", "#!/bin/sh\n" + body + "\n");
        return Command::run(
            Command::Request{.executable = path.string(), .timeout = timeout, .disclaimResponsibility = disclaim},
            tuning());
    }

    static long long msSince(std::chrono::steady_clock::time_point start) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    }

    static int openDescriptors() {
        int count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
        return count;
    }

    AppLog log{[] { return std::chrono::system_clock::now(); }, [](std::string_view) {}};
    test::TempDir dir;
};

// Expects exactly one line in the log, of the given level column, whose message starts with `prefix` and ends
// with " ms".
void expectOneLine(const AppLog& log, const std::string& level, const std::string& prefix) {
    const auto lines = log.recentLines(10);
    ASSERT_EQ(lines.size(), 1u);
    const std::string& line = lines[0];
    EXPECT_EQ(line.substr(23, 9 + 8), " " + level + " [command] ") << line;
    EXPECT_EQ(line.substr(40, prefix.size()), prefix) << line;
    EXPECT_EQ(line.substr(line.size() - 3), " ms") << line;
}

}  // namespace

TEST_F(CommandTest, RefusesWhatIsNotAnExecutableFile) {
    const std::string missing = dir.str() + "/missing";
    const std::string plain = dir.write("plain.sh", "#!/bin/sh\ntouch started\n").string();
    const std::string folder = dir.str();
    for (const auto& path : {missing, plain, folder, std::string()}) {
        for (bool disclaim : {false, true}) {
            try {
                Command::run(path, {}, 1s, std::nullopt, dir.str(), disclaim);
                ADD_FAILURE() << path;
            } catch (const CommandError& error) {
                EXPECT_EQ(error.description(), "not executable: " + path);
            }
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "started"));
}

TEST_F(CommandTest, ReadsBothStreamsOfASuccessfulChild) {
    for (bool disclaim : {false, true}) {
        const auto output = runScript("printf 'out\\n'; printf 'err' >&2; printf 'a\\377b' >&2", 5s, disclaim);
        EXPECT_EQ(output.stdout, "out\n");
        EXPECT_EQ(output.stderr, "erra\xEF\xBF\xBD" "b");
        EXPECT_EQ(output.status, 0);
        EXPECT_FALSE(output.timedOut);
        EXPECT_TRUE(output.succeeded());
        EXPECT_GE(output.durationMs, 0);
        EXPECT_LT(output.durationMs, 10000);
    }
    EXPECT_TRUE(log.recentLines(10).empty());
}

TEST_F(CommandTest, ExitCodeIsReturnedAndLoggedAtDebug) {
    const auto output = runScript("exit 3");
    EXPECT_EQ(output.status, 3);
    EXPECT_FALSE(output.timedOut);
    EXPECT_FALSE(output.succeeded());
    expectOneLine(log, "DEBUG", "child.sh exited 3 in ");

    AppLog quiet{{}, [](std::string_view) {}};  // default minimum level: the debug line is dropped
    auto tuned = tuning();
    tuned.log = &quiet;
    const auto path = dir.str() + "/child.sh";
    Command::run(Command::Request{.executable = path, .timeout = 5s}, tuned);
    EXPECT_TRUE(quiet.recentLines(10).empty());
}

TEST_F(CommandTest, SignalThatEndsTheChildIsItsStatus) {
    const auto output = runScript("kill -9 $$");
    EXPECT_EQ(output.status, 9);
    EXPECT_FALSE(output.timedOut);
}

TEST_F(CommandTest, TimeLimitTerminatesTheChild) {
    for (bool disclaim : {false, true}) {
        log.setMinimumLevel(LogLevel::warn);
        const auto start = std::chrono::steady_clock::now();
        const auto output = runScript("printf before; exec sleep 5", kLimit, disclaim);
        EXPECT_EQ(output.status, 15);
        EXPECT_TRUE(output.timedOut);
        EXPECT_FALSE(output.succeeded());
        EXPECT_EQ(output.stdout, "before");
        EXPECT_GE(output.durationMs, 400);
        EXPECT_LT(msSince(start), 400 + 10000);
    }
    const auto lines = log.recentLines(10);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(" WARN  [command] child.sh timed out after "), std::string::npos) << lines[0];
}

TEST_F(CommandTest, ChildThatIgnoresTerminationIsKilledAtTheGracePointOnBothPaths) {
    for (bool disclaim : {false, true}) {
        const auto start = std::chrono::steady_clock::now();
        const auto output = runScript("trap '' TERM; sleep 5", kLimit, disclaim);
        EXPECT_EQ(output.status, 9) << disclaim;
        EXPECT_TRUE(output.timedOut);
        EXPECT_GE(msSince(start), 600);  // the limit, then the grace
        EXPECT_LT(msSince(start), 600 + 10000);
    }
}

TEST_F(CommandTest, TimeLimitReachesTheChildsDescendants) {
    // The background sleep holds standard output; it is in the child's group, so SIGTERM ends it too and the
    // run ends long before the grace point.
    const auto path = dir.script("child.sh", "#!/bin/sh\nsleep 60 & sleep 60\n");
    auto tuned = tuning();
    tuned.grace = 30s;
    const auto start = std::chrono::steady_clock::now();
    const auto output = Command::run(Command::Request{.executable = path.string(), .timeout = 200ms}, tuned);
    EXPECT_TRUE(output.timedOut);
    EXPECT_EQ(output.status, 15);
    EXPECT_LT(msSince(start), 200 + 10000);
}

TEST_F(CommandTest, ChildThatMovedToAnotherGroupStillGetsTheTimeLimit) {
    if (!std::filesystem::exists("/usr/bin/perl")) GTEST_SKIP() << "needs perl to change its process group";
    // The child joins this test's process group, so its own group no longer exists.
    const auto start = std::chrono::steady_clock::now();
    const auto output = Command::run(
        Command::Request{.executable = "/usr/bin/perl",
                         .arguments = {"-e", "$| = 1; setpgrp(0, getpgrp(getppid())) or die; print 'moved'; sleep 5"},
                         .timeout = kLimit},
        tuning());
    EXPECT_EQ(output.stdout, "moved");
    EXPECT_EQ(output.status, 15);
    EXPECT_TRUE(output.timedOut);
    EXPECT_LT(msSince(start), 400 + 10000);
}

TEST_F(CommandTest, DescendantThatLeftTheGroupCannotHoldTheRunOpen) {
    const auto pidFile = dir.path() / "grandchild.pid";
    const auto start = std::chrono::steady_clock::now();
    const auto output = runScript("setsid sleep 60 & echo $! > '" + pidFile.string() + "'; printf done", kLimit);
    const auto elapsed = msSince(start);
    std::ifstream in(pidFile);
    pid_t grandchild = 0;
    in >> grandchild;
    if (grandchild > 0) ::kill(grandchild, SIGKILL);

    EXPECT_EQ(output.stdout, "done");
    EXPECT_EQ(output.status, 0);
    EXPECT_TRUE(output.timedOut);  // its output was still open at the deadline
    EXPECT_GE(elapsed, 800);       // the limit, the grace, then the final reading
    EXPECT_LT(elapsed, 800 + 10000);
}

TEST_F(CommandTest, ChildThatClosesItsStreamsAndLingersIsEnded) {
    const auto start = std::chrono::steady_clock::now();
    const auto output = runScript("trap '' TERM; exec >&- 2>&-; sleep 5", kLimit);
    EXPECT_EQ(output.status, 9);
    EXPECT_FALSE(output.timedOut);  // its output had ended before the deadline
    EXPECT_GE(msSince(start), 600);
    EXPECT_LT(msSince(start), 600 + 10000);
}

TEST_F(CommandTest, AChildIsWaitedForUnderTheSameDeadlineAndGraceAfterItsStreamsEnd) {
    // Once its streams have ended the child is waited for until it exits, is sent SIGTERM at the deadline and
    // SIGKILL at the grace point; the limits are the reading's, and nothing of the wait stays open afterwards.
    const struct {
        const char* body;
        std::chrono::milliseconds limit;
        int status;
        long long atLeastMs;
        long long belowMs;
    } cases[] = {
        {"exec >&- 2>&-; exit 3", 60s, 3, 0, 10000},                          // exits at once: reaped without waiting
        {"exec >&- 2>&-; sleep 0.2; exit 4", 60s, 4, 200, 200 + 10000},       // exits before the deadline
        {"exec >&- 2>&-; exec sleep 5", kLimit, 15, 400, 400 + 10000},        // ended at the deadline
        {"trap '' TERM; exec >&- 2>&-; sleep 5", kLimit, 9, 600, 600 + 10000},  // killed at the grace point
    };
    const int descriptors = openDescriptors();
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        const auto output = runScript(c.body, c.limit);
        const auto elapsed = msSince(start);
        EXPECT_EQ(output.status, c.status) << c.body;
        EXPECT_FALSE(output.timedOut) << c.body;  // its output had ended before the deadline
        EXPECT_GE(elapsed, c.atLeastMs) << c.body;
        EXPECT_LT(elapsed, c.belowMs) << c.body;
        EXPECT_EQ(openDescriptors(), descriptors) << c.body;
    }
}

TEST_F(CommandTest, AChildThatCannotBeWaitedForFailsTheRun) {
    // With SIGCHLD ignored the system reaps the child itself: there is no status to report, never a made-up one.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGCHLD, &ignore, &previous);
    std::optional<std::string> failure;
    try {
        Command::run("/bin/sh", {"-c", "exit 3"}, 5s);
    } catch (const CommandError& error) {
        failure = error.description();
    }
    ::sigaction(SIGCHLD, &previous, nullptr);
    EXPECT_EQ(failure, "waitpid /bin/sh: No child processes");
}

TEST_F(CommandTest, FailedWaitForOutputEndsTheChild) {
    const auto path = dir.script("child.sh", "#!/bin/sh\nexec sleep 5\n");
    auto tuned = tuning();
    tuned.poll = [](pollfd*, nfds_t, int) {
        errno = ENOMEM;
        return -1;
    };
    const auto start = std::chrono::steady_clock::now();
    const auto output = Command::run(Command::Request{.executable = path.string(), .timeout = 5s}, tuned);
    EXPECT_EQ(output.status, 9);
    EXPECT_FALSE(output.timedOut);
    EXPECT_LT(msSince(start), 10000);
}

TEST_F(CommandTest, LargeOutputOnOneStreamDoesNotBlock) {
    const auto output = runScript("head -c 200000 /dev/zero | tr '\\0' x >&2; head -c 70000 /dev/zero | tr '\\0' y");
    EXPECT_EQ(output.status, 0);
    EXPECT_EQ(output.stderr, std::string(200000, 'x'));
    EXPECT_EQ(output.stdout, std::string(70000, 'y'));
}

TEST_F(CommandTest, EachStreamKeepsItsFirstBytesAndItsEnd) {
    struct Case {
        std::size_t limit, tail;
        std::string printed;  // printf's format: octal escapes for bytes that are not ASCII
        std::string kept;
    };
    const Case cases[] = {
        {10, 4, "0123456789", "0123456789"},            // exactly the limit: whole
        {10, 4, "0123456789A", "012345" "789A"},        // one byte more: the middle goes
        {10, 4, "0123456789ABCDEFGHIJ", "012345" "GHIJ"},
        {6, 3, "abcd\\303\\251yz", "abc" "\xEF\xBF\xBD" "yz"},  // a character cut at the tail's edge
        {6, 3, "ab\\303\\251cdxyz", "ab\xEF\xBF\xBD" "xyz"},    // and at the head's
        {6, 0, "abcdefgh", "abcdef"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printed);
        auto tuned = tuning();
        tuned.streamLimit = c.limit;
        tuned.streamTail = c.tail;
        const auto path = dir.script("child.sh", "#!/bin/sh\nprintf '" + c.printed + "'; printf '" + c.printed +
                                                     "' >&2\n");
        const auto output = Command::run(Command::Request{.executable = path.string(), .timeout = 5s}, tuned);
        EXPECT_EQ(output.stdout, c.kept);
        EXPECT_EQ(output.stderr, c.kept);
        EXPECT_TRUE(output.succeeded());
    }

    // With the real limits: of 20 MB, the first bytes up to 16 MiB less 64 KiB, and the last 64 KiB.
    const auto output = runScript("printf BEGIN; head -c 20000000 /dev/zero | tr '\\0' a; printf END");
    const std::size_t head = Command::maxKeptStreamBytes - Command::keptStreamTailBytes;
    EXPECT_TRUE(output.stdout == "BEGIN" + std::string(head - 5, 'a') +
                                     std::string(Command::keptStreamTailBytes - 3, 'a') + "END");
    EXPECT_TRUE(output.succeeded());
}

TEST_F(CommandTest, EndlessOutputIsBoundedInTimeAndMemory) {
    // `yes` under a one-second limit is read as fast as it writes until SIGTERM; a megabyte is kept (the real
    // limit is shown above), and only whole lines: the stream's end joins its start exactly.
    auto tuned = tuning();
    tuned.streamLimit = 1 << 20;
    auto start = std::chrono::steady_clock::now();
    const auto output = Command::run(Command::Request{.executable = "/usr/bin/yes", .timeout = 1s}, tuned);
    EXPECT_LT(msSince(start), 1000 + 200 + 10000);
    EXPECT_TRUE(output.timedOut);
    EXPECT_EQ(output.status, 15);
    std::string lines = "y\n";
    while (lines.size() < tuned.streamLimit) lines += lines;
    EXPECT_TRUE(output.stdout == lines) << output.stdout.size();

    // A descendant that left the group writes on after the kill, forever: the run still ends after the limit and
    // the grace, with room to spare on a busy machine.
    const auto pidFile = dir.path() / "grandchild.pid";
    const auto script = dir.script("child.sh", "#!/bin/sh\nsetsid yes & echo $! > '" + pidFile.string() + "'\n");
    start = std::chrono::steady_clock::now();
    const auto held = Command::run(Command::Request{.executable = script.string(), .timeout = kLimit}, tuned);
    const auto elapsed = msSince(start);
    std::ifstream in(pidFile);
    pid_t grandchild = 0;
    in >> grandchild;
    if (grandchild > 0) ::kill(grandchild, SIGKILL);
    EXPECT_LT(elapsed, 400 + 200 + 10000);
    EXPECT_TRUE(held.timedOut);
    EXPECT_EQ(held.status, 0);
    EXPECT_EQ(held.stdout.size(), tuned.streamLimit);
}

TEST_F(CommandTest, EnvironmentAndWorkingDirectory) {
    const auto exact = Command::run("/usr/bin/env", {}, 5s, Command::Environment{{"PATH", "/bin"}});
    EXPECT_EQ(exact.stdout, "PATH=/bin\n");

    ::setenv("VEYRA_COMMAND_TEST", "inherited", 1);
    const auto inherited = Command::run("/bin/sh", {"-c", "printf %s \"$VEYRA_COMMAND_TEST\""}, 5s);
    ::unsetenv("VEYRA_COMMAND_TEST");
    EXPECT_EQ(inherited.stdout, "inherited");

    const auto here = Command::run("/bin/pwd", {"-P"}, 5s, std::nullopt, dir.str());
    EXPECT_EQ(here.stdout, std::filesystem::canonical(dir.path()).string() + "\n");

    const auto arguments = Command::run("/bin/sh", {"-c", "printf '[%s]' \"$0\" \"$@\"", "zero", "a b", ""}, 5s);
    EXPECT_EQ(arguments.stdout, "[zero][a b][]");
}

// A child that is given no environment of its own inherits neither a secret, nor any vendor's key, nor a subject:
// those are handed over by name to the one child that needs them.
TEST_F(CommandTest, AnInheritedEnvironmentWithholdsSecretsAndSubjects) {
    const Command::Environment given = {{"ANTHROPIC_API_KEY", "sk-ant"}, {"VEYRA_STORE_INTEGRITY_KEY", "k"},
                                        {"VIRUSTOTAL_API_KEY", "v"},     {"VEYRA_SUBJECT_PATH", "/x"},
                                        {"VEYRA_SUBJECT_", "y"},         {"VEYRA_SUBJECTIVE", "kept"},
                                        {"OPENAI_API_KEY", "o"},         {"GEMINI_API_KEY", "g"},
                                        {"GOOGLE_API_KEY", "gg"},        {"OPENAI_API_KEYS", "kept"},
                                        {"ANTHROPIC_AUTH_TOKEN", "t"},   {"CLAUDE_CODE_OAUTH_TOKEN", "ot"},
                                        {"PATH", "/bin"}};
    EXPECT_EQ(Command::inheritable(given), (Command::Environment{{"OPENAI_API_KEYS", "kept"},
                                                                 {"PATH", "/bin"},
                                                                 {"VEYRA_SUBJECTIVE", "kept"}}));

    for (const auto& [name, value] : given) {
        if (name != "PATH") ::setenv(name.c_str(), value.c_str(), 1);
    }
    const auto inherited = Command::run("/usr/bin/env", {}, 5s);
    const auto exact = Command::run("/usr/bin/env", {}, 5s, given);
    for (const auto& [name, value] : given) {
        if (name != "PATH") ::unsetenv(name.c_str());
    }
    const auto names = [](const std::string& listing) {
        std::set<std::string> found;
        std::istringstream lines(listing);
        for (std::string line; std::getline(lines, line);) found.insert(line.substr(0, line.find('=')));
        return found;
    };
    const auto seen = names(inherited.stdout);
    for (const char* gone : {"ANTHROPIC_API_KEY", "VEYRA_STORE_INTEGRITY_KEY", "VIRUSTOTAL_API_KEY",
                             "VEYRA_SUBJECT_PATH", "VEYRA_SUBJECT_", "OPENAI_API_KEY", "GEMINI_API_KEY",
                             "GOOGLE_API_KEY", "ANTHROPIC_AUTH_TOKEN", "CLAUDE_CODE_OAUTH_TOKEN"}) {
        EXPECT_EQ(seen.count(gone), 0u) << gone;
    }
    EXPECT_EQ(seen.count("VEYRA_SUBJECTIVE"), 1u);
    EXPECT_EQ(seen.count("OPENAI_API_KEYS"), 1u);
    // Given by name, they are passed as given.
    EXPECT_EQ(names(exact.stdout).size(), given.size());
}

// This process's descriptor table filled below the soft open-file limit but for `free` descriptors, for the life of
// the object.
class FullTable {
public:
    explicit FullTable(int free) {
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held_.push_back(fd);
        full_ = errno == EMFILE;
        for (; free > 0 && !held_.empty(); --free) {
            ::close(held_.back());
            held_.pop_back();
            ++freed_;
        }
    }
    ~FullTable() {
        for (const int fd : held_) ::close(fd);
    }
    FullTable(const FullTable&) = delete;
    FullTable& operator=(const FullTable&) = delete;

    // Whether the table was full and exactly the descriptors asked for were freed.
    bool asAsked(int free) const { return full_ && freed_ == free; }

private:
    std::vector<int> held_;
    bool full_ = false;
    int freed_ = 0;
};

TEST_F(CommandTest, ChildGetsOnlyTheStandardDescriptorsAndDefaultSignals) {
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    sigset_t blocked, oldMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &oldMask);
    // A descriptor that is not closed on exec, and a copy of it as high as the open-file limit lets it be once the
    // limit is raised as far as this process may (a systemd session's soft limit is 1024, its hard one far above).
    OpenFileLimit limits;
    const rlim_t raised = limits.raise();
    const int highest = static_cast<int>(std::min<rlim_t>(raised, rlim_t{1} << 20)) - 1;
    const int leaked = ::open("/dev/null", O_RDONLY);
    const int leakedHigh = ::fcntl(leaked, F_DUPFD, highest);

    // A child started plainly, and one started stopped: with close_range, and as where it is missing or refused,
    // from the list of its open descriptors or, where that cannot be read, below the open-file limit. The copy also
    // stays open above a soft limit lowered under it (a limit bounds the descriptors a process opens, not those it
    // has), where the limit cannot tell a child it is there; and the list cannot be opened where the table is full
    // below that limit.
    const struct {
        const char* how;
        bool stopped;
        bool closeRange;
        bool listed;   // the list of open descriptors can be read
        bool lowered;  // the soft limit is 64, under the copy
        bool full;     // the table is full below it, so that the child cannot open the list
    } cases[] = {
        {"plain", false, true, true, false, false},
        {"stopped", true, true, true, false, false},
        {"stopped, closing the listed ones", true, false, true, false, false},
        {"stopped, closing every one below the limit", true, false, false, false, false},
        {"plain, under a lowered limit", false, true, true, true, false},
        {"stopped, closing the listed ones under a lowered limit", true, false, true, true, false},
        {"stopped, closing every one below the limit under a lowered limit", true, false, false, true, false},
        {"stopped, with the table full under a lowered limit", true, false, true, true, true},
    };
    std::vector<std::pair<std::string, std::string>> listings;  // how it was started, the descriptors it had
    long long listedStartMs = 0;  // the start that closes the listed descriptors under the raised limit
    bool filledAsAsked = true;
    for (const auto& c : cases) {
        OpenFileLimit::setSoft(c.lowered ? 64 : raised);
        // Free: the six ends of the run's three pipes (its two streams and the child's report), and the one the
        // child opens /dev/null on; none is left for the list.
        std::optional<FullTable> full;
        if (c.full) {
            full.emplace(7);
            filledAsAsked = full->asAsked(7);
        }
        auto tuned = tuning();
        tuned.closeRange = c.closeRange;
        if (!c.listed) tuned.openDescriptors = dir.str() + "/no-such-listing";
        // Room for the last way at a limit of 2^20 on a busy machine: a million closes before the listing starts.
        auto request = Command::Request{.executable = "/bin/ls", .arguments = {"/proc/self/fd"}, .timeout = 60s};
        if (c.stopped) request.admit = [](int32_t, const std::vector<std::string>&) { return true; };
        const auto start = std::chrono::steady_clock::now();
        std::string listing;
        try {
            listing = Command::run(request, tuned).stdout;
        } catch (const CommandError& error) {
            listing = error.description();
        }
        listings.emplace_back(c.how, listing);
        if (c.stopped && !c.closeRange && c.listed && !c.lowered) listedStartMs = msSince(start);
    }
    OpenFileLimit::setSoft(raised);
    const auto signals = Command::run("/bin/grep", {"-E", "^Sig(Blk|Ign)", "/proc/self/status"}, 5s);

    ::close(leaked);
    ::close(leakedHigh);
    ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    ::sigaction(SIGPIPE, &previous, nullptr);

    ASSERT_GE(highest, 1023);
    ASSERT_EQ(leakedHigh, highest);
    EXPECT_TRUE(filledAsAsked);
    for (const auto& [how, listing] : listings) {
        EXPECT_EQ(listing, "0\n1\n2\n3\n") << how;  // 3 is the listing's own handle on the folder
    }
    // However high the limit, the child closes only what it holds: it does not hang on the way to the limit.
    EXPECT_LT(listedStartMs, 10000);
    // The C library keeps its two internal signals (32 and 33) ignored in the child; every standard one is default.
    ASSERT_EQ(signals.stdout.size(), 50u) << signals.stdout;
    EXPECT_EQ(signals.stdout.substr(0, 25), "SigBlk:\t0000000000000000\n");
    const auto ignored = std::stoull(signals.stdout.substr(33, 16), nullptr, 16);
    EXPECT_EQ(ignored & 0x7fffffffULL, 0u) << signals.stdout;
}

TEST_F(CommandTest, LaunchFailuresNameThePathAndTheSystemMessage) {
    const auto path = dir.script("broken.sh", "#!/nonexistent/interpreter\n").string();
    const int before = openDescriptors();
    struct Case {
        bool disclaim;
        std::optional<std::string> directory;
        std::string expected;
    };
    const Case cases[] = {
        {false, std::nullopt, "cannot launch " + path + ": No such file or directory"},
        {true, std::nullopt, "posix_spawn " + path + ": No such file or directory"},
        {true, dir.str() + "/missing", "posix_spawn " + path + ": No such file or directory"},
        {false, std::string("a\0b", 3), "cannot launch " + path + ": Invalid argument"},
    };
    for (const auto& c : cases) {
        try {
            Command::run(path, {}, 5s, std::nullopt, c.directory, c.disclaim);
            ADD_FAILURE() << c.expected;
        } catch (const CommandError& error) {
            EXPECT_EQ(error.description(), c.expected);
        }
    }
    try {
        Command::run("/bin/echo", {std::string("a\0b", 3)}, 5s);
        ADD_FAILURE();
    } catch (const CommandError& error) {
        EXPECT_EQ(error.description(), "cannot launch /bin/echo: Invalid argument");
    }
    // An environment key holding "=" would set another variable than the one named, an empty one none; a NUL
    // cannot be passed.
    const Command::Environment environments[] = {
        {{"PATH=/evil:", "/bin"}},
        {{"", "x"}},
        {{std::string("A\0B", 3), "x"}},
        {{"A", std::string("x\0y", 3)}},
    };
    for (const auto& environment : environments) {
        try {
            Command::run("/usr/bin/env", {}, 5s, environment);
            ADD_FAILURE() << environment.begin()->first;
        } catch (const CommandError& error) {
            EXPECT_EQ(error.description(), "cannot launch /usr/bin/env: Invalid argument");
        }
    }
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(CommandTest, FailureToDisclaimResponsibilityStartsNothing) {
    const auto path = dir.script("child.sh", "#!/bin/sh\ntouch started\n").string();
    auto tuned = tuning();
    tuned.disclaim = [] { return 22; };
    const int before = openDescriptors();
    try {
        Command::run(Command::Request{.executable = path, .timeout = 5s, .workingDirectory = dir.str(),
                                      .disclaimResponsibility = true},
                     tuned);
        ADD_FAILURE();
    } catch (const CommandError& error) {
        EXPECT_EQ(error.description(), "cannot disclaim responsibility for " + path + ": 22");
    }
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "started"));

    // The plain path never marks the child.
    const auto plain = Command::run(
        Command::Request{.executable = path, .timeout = 5s, .workingDirectory = dir.str()}, tuned);
    EXPECT_TRUE(plain.succeeded());
}

TEST_F(CommandTest, ConcurrentRunsKeepTheirOwnOutput) {
    std::vector<std::jthread> threads;
    std::atomic<int> correct{0};
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([i, &correct] {
            const auto output = Command::run("/bin/sh", {"-c", "sleep 0.05; printf %s \"$0\"", std::to_string(i)}, 5s);
            if (output.stdout == std::to_string(i) && output.succeeded()) ++correct;
        });
    }
    threads.clear();
    EXPECT_EQ(correct.load(), 8);
}

// A child started stopped is held after its exec, before the program's first instruction: what `admit` looks at
// through /proc/<pid>/exe is the program that then runs, with everything a run gives a child.
TEST_F(CommandTest, AChildStartedStoppedRunsOnlyOnceAdmitted) {
    const std::string shell = std::filesystem::canonical("/bin/sh").string();
    const auto started = dir.path() / "started";
    const std::vector<std::string> arguments = {
        "-c", "touch started; printf %s \"$V\"; pwd -P >&2; cat; read pid name state parent group rest </proc/$$/stat; "
              "[ \"$group\" = $$ ] || exit 9; exit 3"};
    std::vector<std::string> seen;  // what admit saw: the program, its state, whether it had started
    std::vector<std::string> given;  // the command line admit was given
    auto admitting = [&](std::function<bool()> answer) {
        return [&seen, &given, &started, answer](int32_t pid, const std::vector<std::string>& commandLine) {
            const auto proc = "/proc/" + std::to_string(pid);
            const auto stat = test::readFile(proc + "/stat");
            seen = {std::filesystem::read_symlink(proc + "/exe").string(), stat.substr(stat.rfind(')') + 2, 1),
                    std::filesystem::exists(started) ? "started" : "not started"};
            given = commandLine;
            return answer();
        };
    };
    const int before = openDescriptors();
    auto request = Command::Request{.executable = "/bin/sh",
                                    .arguments = arguments,
                                    .timeout = 10s,
                                    .environment = Command::Environment{{"V", "given"}, {"PATH", "/usr/bin:/bin"}},
                                    .workingDirectory = dir.str(),
                                    .disclaimResponsibility = true,
                                    .admit = admitting([] { return true; })};
    const auto output = Command::run(request, tuning());
    EXPECT_EQ(seen, (std::vector<std::string>{shell, "t", "not started"}));
    EXPECT_EQ(given, (std::vector<std::string>{"/bin/sh", arguments[0], arguments[1]}));
    EXPECT_EQ(output.stdout, "given");
    EXPECT_EQ(output.stderr, std::filesystem::canonical(dir.path()).string() + "\n");
    EXPECT_EQ(output.status, 3);
    EXPECT_TRUE(std::filesystem::exists(started));

    // Refused, or failing, the child is killed before it ran an instruction.
    std::filesystem::remove(started);
    request.admit = admitting([] { return false; });
    try {
        Command::run(request, tuning());
        ADD_FAILURE();
    } catch (const CommandError& error) {
        EXPECT_EQ(error.description(), "not admitted: /bin/sh");
    }
    request.admit = admitting([]() -> bool { throw std::runtime_error("cannot tell"); });
    EXPECT_THROW(Command::run(request, tuning()), std::runtime_error);
    EXPECT_EQ(seen, (std::vector<std::string>{shell, "t", "not started"}));
    EXPECT_FALSE(std::filesystem::exists(started));
    EXPECT_EQ(openDescriptors(), before);

    // The time limit, the standard descriptors alone and the launch failures hold as on the other paths.
    const auto admitAll = [](int32_t, const std::vector<std::string>&) { return true; };
    const auto limited = Command::run(
        Command::Request{.executable = "/bin/sleep", .arguments = {"5"}, .timeout = kLimit, .admit = admitAll},
        tuning());
    EXPECT_TRUE(limited.timedOut);
    EXPECT_EQ(limited.status, 15);
    const auto fds = Command::run(
        Command::Request{.executable = "/bin/ls", .arguments = {"/proc/self/fd"}, .timeout = 5s, .admit = admitAll},
        tuning());
    EXPECT_EQ(fds.stdout, "0\n1\n2\n3\n");
    const auto broken = dir.script("broken.sh", "#!/nonexistent/interpreter\n").string();
    try {
        Command::run(Command::Request{.executable = broken, .timeout = 5s, .admit = admitAll}, tuning());
        ADD_FAILURE();
    } catch (const CommandError& error) {
        EXPECT_EQ(error.description(), "cannot launch " + broken + ": No such file or directory");
    }
    EXPECT_EQ(openDescriptors(), before);
}

TEST(CommandOutput, Combined) {
    struct Case { const char* out; const char* err; const char* expected; };
    const Case cases[] = {{"a", "", "a"}, {"", "b", "b"}, {"a\n", "b", "a\n\nb"}, {"", "", ""}};
    for (const auto& c : cases) {
        const CommandOutput output{.stdout = c.out, .stderr = c.err};
        EXPECT_EQ(output.combined(), c.expected);
    }
}
