#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "VeyraCore/Support/DetachedLaunch.hpp"
#include "support/FakeTerminal.hpp"
#include "support/OpenFileLimit.hpp"

namespace veyra {
namespace {

using namespace std::chrono_literals;

TEST(DetachedLaunchTests, TheProgramRunsAloneInItsOwnSessionAndNobodyWaitsForIt) {
    test::TempDir dir;
    const test::FakeTerminal program(dir, "terminal", 30s);
    // A descriptor that is not closed on exec, an ignored and a blocked signal: none of them may reach the program.
    const int leaked = ::dup2(STDIN_FILENO, 213);
    ASSERT_EQ(leaked, 213);
    const auto previous = ::signal(SIGUSR2, SIG_IGN);
    sigset_t blocked, mask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &mask);

    const auto start = std::chrono::steady_clock::now();
    launchDetached(program.path(), {"-e", "/tmp/a b.command", ""}, Command::Environment{{"ONLY", "this"}});
    const auto took = std::chrono::steady_clock::now() - start;
    ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    ::signal(SIGUSR2, previous);
    ::close(leaked);

    const auto run = program.waitForRun();
    ASSERT_TRUE(run);
    EXPECT_LT(took, 10s);  // the program lingers for 30 seconds
    EXPECT_EQ(run->arguments, (std::vector<std::string>{"-e", "/tmp/a b.command", ""}));
    EXPECT_EQ(run->session, run->pid);
    EXPECT_NE(run->session, ::getsid(0));
    EXPECT_NE(run->parent, ::getpid());
    EXPECT_EQ(run->standardStreams, (std::vector<std::string>{"/dev/null", "/dev/null", "/dev/null"}));
    EXPECT_EQ(run->descriptors.count(213), 0u);
    EXPECT_EQ(run->signalMask, "0000000000000000");
    EXPECT_EQ(run->ignoredSignals, "0000000000000000");
    EXPECT_EQ(run->environment.at("ONLY"), "this");
    EXPECT_EQ(run->environment.count("HOME"), 0u);
    // The middle child has been reaped and the program is not a child: nothing is left to wait for.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

#if defined(__x86_64__)
constexpr unsigned kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kAuditArch = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned kAuditArch = 0;  // a filter is not written for this machine here
#endif

// Makes every later close_range of this process and its children fail with `error`, as a sandbox's system-call
// filter or an older kernel does; true when the filter is in place.
bool refuseCloseRange(int error) {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_close_range, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{.len = std::size(filter), .filter = filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Where close_range is refused, the launch closes the descriptors one by one: every one below the hard open-file
// limit, however low the soft one (a limit bounds the descriptors a process opens, not those it holds). Each
// launch runs in a child of the test, which holds two descriptors not closed on exec, one of them as high as the
// hard limit lets it be, refuses close_range, sets the soft limit and launches; the program tells what it holds.
TEST(DetachedLaunchTests, WhereCloseRangeIsRefusedTheProgramHoldsNoDescriptorOfTheLauncher) {
    if (kAuditArch == 0) {
        GTEST_SKIP() << "no system-call filter for this machine";
    }
    test::TempDir dir;
    // The hard limit raised as far as this process may (root may, up to what the kernel allows), put back at the
    // end; two descriptors not closed on exec, one as high as that limit lets it be (never past 2^20), one between.
    test::OpenFileLimit limits;
    limits.raise();
    rlimit raised{};
    ::getrlimit(RLIMIT_NOFILE, &raised);
    const int top = static_cast<int>(std::min<rlim_t>(raised.rlim_max, rlim_t{1} << 20)) - 1;
    const int between = std::min(top - 1, 5000);

    const struct {
        const char* how;
        int error;    // what close_range fails with
        rlim_t soft;  // the soft limit when the launch starts; 0: the hard one
    } cases[] = {
        {"missing, under a soft limit of 1024", ENOSYS, 1024},
        {"refused, under a soft limit of 1024", EPERM, 1024},
        {"missing, under a soft limit at the hard one", ENOSYS, 0},
    };
    std::vector<std::pair<std::string, std::optional<test::FakeTerminal::Run>>> runs;
    for (const auto& c : cases) {
        const test::FakeTerminal program(dir, "opener" + std::to_string(runs.size()));
        const pid_t child = ::fork();
        if (child == 0) {
            // The test runs no other thread: the child may do what the test process would.
            const int leaked = ::open("/dev/null", O_RDONLY);
            if (::fcntl(leaked, F_DUPFD, between) != between || ::fcntl(leaked, F_DUPFD, top) != top) ::_exit(2);
            const rlimit soft{c.soft != 0 ? c.soft : raised.rlim_max, raised.rlim_max};
            if (::setrlimit(RLIMIT_NOFILE, &soft) != 0 || !refuseCloseRange(c.error)) ::_exit(3);
            try {
                launchDetached(program.path(), {});
            } catch (...) {
                ::_exit(4);
            }
            ::_exit(0);
        }
        int status = -1;
        while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        // Room for a million closes on a busy machine.
        runs.emplace_back(c.how + (" (status " + std::to_string(status) + ")"),
                          status == 0 ? program.waitForRun(60s) : std::nullopt);
    }

    for (const auto& [how, run] : runs) {
        SCOPED_TRACE(how);
        EXPECT_TRUE(run);
        if (!run) continue;
        EXPECT_EQ(run->descriptors.count(between), 0u);
        EXPECT_EQ(run->descriptors.count(top), 0u);
        // Beside the standard streams, only the few the shell opens for itself (its script, a copy of a stream).
        EXPECT_LT(*run->descriptors.rbegin(), 64);
    }
}

TEST(DetachedLaunchTests, WhatCannotBeStartedFailsTheCall) {
    test::TempDir dir;
    const auto garbage = dir.script("garbage", "this is no program\n").string();
    const test::FakeTerminal program(dir, "program");
    const auto missing = (dir.path() / "missing").string();
    const auto invalid = "cannot launch " + program.path() + ": Invalid argument";
    struct Case {
        std::string executable;
        std::vector<std::string> arguments;
        std::optional<Command::Environment> environment;
        std::string error;
    };
    const Case cases[] = {
        {missing, {}, std::nullopt, "not executable: " + missing},
        {dir.str(), {}, std::nullopt, "not executable: " + dir.str()},
        {garbage, {}, std::nullopt, "cannot launch " + garbage + ": Exec format error"},
        {program.path(), {std::string("a\0b", 3)}, std::nullopt, invalid},
        {program.path(), {}, Command::Environment{{"A=B", "c"}}, invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        try {
            launchDetached(c.executable, c.arguments, c.environment);
            ADD_FAILURE() << "launched";
        } catch (const CommandError& error) {
            EXPECT_EQ(error.description(), c.error);
        }
    }
    EXPECT_FALSE(program.ran());
}

}  // namespace
}  // namespace veyra
