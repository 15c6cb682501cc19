#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "VeyraCore/Support/DetachedLaunch.hpp"
#include "support/FakeTerminal.hpp"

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
