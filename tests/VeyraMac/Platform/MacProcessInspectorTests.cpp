/*
 * Checks MacProcessInspector, which builds RunningProcess records from a process file system and,
 * when one is given, a workspace of running applications. Most tests point it at a FakeProcRoot
 * tree, so pids, parents, executable links and start ticks are set by hand. The later tests spawn
 * real copies of sleep and read the live system. Workspace entries only add application details to
 * pids the file system already lists. The parser for the kernel's process-argument block is tested
 * directly on hand-built bytes.
 */
#include "VeyraMac/Platform/MacProcessInspector.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "VeyraCore/Evidence/Sha256Check.hpp"
#include "support/CheckContexts.hpp"
#include "support/FakeProcRoot.hpp"
#include "support/FakeWorkspace.hpp"
#include "support/StartedChild.hpp"
#include "support/TempDir.hpp"

namespace veyra {
namespace {

using test::FakeProcRoot;

// Keeps the pids in the order given, so the comparisons also check the inspector's ordering.
std::vector<int32_t> pids(const std::vector<RunningProcess>& processes) {
    std::vector<int32_t> result;
    for (const auto& process : processes) result.push_back(process.pid);
    return result;
}

TEST(MacProcessInspectorTests, ListsProcessesWithReadablePathsAsPlainProcesses) {
    // The fake's boot time is 1,700,000,000 seconds. A process starts at that time plus its start
    // ticks divided by the clock-tick rate.
    FakeProcRoot proc(1'700'000'000);
    const long hertz = sysconf(_SC_CLK_TCK);
    proc.add(1, 0, "/sbin/init");
    // Ten seconds of ticks, so the expected start below is 1,700,000,010.
    proc.add(42, 1, "/Applications/Example.app/Contents/MacOS/Example", static_cast<unsigned long long>(hertz) * 10);
    // Pid 2 has no executable link and is left out of the listing.
    proc.addWithoutExecutable(2, 0);
    MacProcessInspector inspector{ProcFileSystem(proc.root())};
    const auto processes = inspector.runningProcesses();
    ASSERT_EQ(pids(processes), (std::vector<int32_t>{1, 42}));
    EXPECT_EQ(processes[1], RunningProcess({.pid = 42,
                                            .ppid = 1,
                                            .path = "/Applications/Example.app/Contents/MacOS/Example",
                                            .bundleID = std::nullopt,
                                            .localizedName = std::nullopt,
                                            .isApplication = false,
                                            .startedAt = Date(std::chrono::seconds(1'700'000'010))}));
    // No name was given to the constructor; it is taken from the path's last component.
    EXPECT_EQ(processes[1].name, "Example");
}

TEST(MacProcessInspectorTests, ParentChainRunsFromTheProcessToInitAndStopsWhereAPathIsMissing) {
    FakeProcRoot proc;
    proc.add(1, 0, "/sbin/init");
    proc.add(10, 1, "/usr/sbin/sshd");
    proc.add(20, 10, "/usr/bin/bash");
    proc.add(30, 20, "/usr/bin/zoom");
    proc.add(50, 40, "/usr/bin/orphan");  // its parent has exited
    MacProcessInspector inspector{ProcFileSystem(proc.root())};
    // Each step follows the ppid to the next listed process. Pid 1's parent, 0, is not a process,
    // so the chain ends there.
    EXPECT_EQ(pids(inspector.parentChain(30)), (std::vector<int32_t>{30, 20, 10, 1}));
    EXPECT_EQ(pids(inspector.parentChain(1)), (std::vector<int32_t>{1}));
    // Pid 40 is absent, so the chain holds only the starting process.
    EXPECT_EQ(pids(inspector.parentChain(50)), (std::vector<int32_t>{50}));
    // Zero, negative and unknown pids give an empty chain rather than a one-entry chain with no
    // path.
    EXPECT_TRUE(inspector.parentChain(0).empty());
    EXPECT_TRUE(inspector.parentChain(-5).empty());
    EXPECT_TRUE(inspector.parentChain(99).empty());
    EXPECT_EQ(inspector.path(99), std::nullopt);
    EXPECT_EQ(inspector.path(0), std::nullopt);
    EXPECT_EQ(inspector.path(20), "/usr/bin/bash");
}

TEST(MacProcessInspectorTests, ParentChainIsCutAtThirtyTwo) {
    FakeProcRoot proc;
    // Pids 2 to 50 each point at the one before, a chain of 49 with no pid 1 to end it.
    for (int32_t pid = 2; pid <= 50; ++pid) proc.add(pid, pid - 1, "/usr/bin/p" + std::to_string(pid));
    const auto chain = MacProcessInspector(ProcFileSystem(proc.root())).parentChain(50);
    // The cap keeps 32 entries counting the start, so the chain runs from 50 down to 50 − 31 = 19.
    ASSERT_EQ(chain.size(), 32u);
    EXPECT_EQ(chain.front().pid, 50);
    EXPECT_EQ(chain.back().pid, 19);
}

TEST(MacProcessInspectorTests, TheWorkspacesApplicationsCompleteTheListingAndTheChain) {
    FakeProcRoot proc(1'700'000'000);
    const auto ticks = [](int seconds) { return static_cast<unsigned long long>(sysconf(_SC_CLK_TCK)) * seconds; };
    const std::string safari = "/Applications/Safari.app/Contents/MacOS/Safari";
    const std::string helper = "/Applications/Helper.app/Contents/MacOS/Helper";
    proc.add(1, 0, "/sbin/launchd");
    // Started 20 seconds after boot: 1,700,000,020 by the kernel's clock.
    proc.add(40, 1, safari, ticks(20));
    proc.add(42, 40, helper, ticks(10));
    const auto workspace = std::make_shared<test::FakeWorkspace>();
    const Date launched = Date(std::chrono::seconds(1'750'000'000));
    workspace->running = {
        // Two applications report pid 40: the later one is the process's.
        {.pid = 40, .bundleIdentifier = "com.example.stale", .localizedName = "Stale", .launchDate = std::nullopt},
        {.pid = 40, .bundleIdentifier = "com.apple.Safari", .localizedName = "Safari", .launchDate = launched},
        // An application that gives neither identifier nor launch date.
        {.pid = 42, .bundleIdentifier = std::nullopt, .localizedName = "Helper", .launchDate = std::nullopt},
        {.pid = 77, .bundleIdentifier = "com.example.gone", .localizedName = "Gone", .launchDate = launched},
    };
    // Pid 77 is known to the workspace but has no process entry, so it never appears in a listing
    // or a chain.
    MacProcessInspector inspector(ProcFileSystem(proc.root()), workspace);

    const auto safariProcess = [&](std::optional<Date> startedAt) {
        return RunningProcess({.pid = 40, .ppid = 1, .path = safari, .bundleID = "com.apple.Safari",
                               .localizedName = "Safari", .isApplication = true, .startedAt = startedAt});
    };
    // The helper has no launch date, so even in the listing it keeps the kernel's start, 10
    // seconds after boot.
    const RunningProcess helperProcess({.pid = 42, .ppid = 40, .path = helper, .bundleID = std::nullopt,
                                        .localizedName = "Helper", .isApplication = true,
                                        .startedAt = Date(std::chrono::seconds(1'700'000'010))});
    const RunningProcess launchd({.pid = 1, .ppid = 0, .path = "/sbin/launchd",
                                  .startedAt = Date(std::chrono::seconds(1'700'000'000))});
    // The listing takes the launch date in place of the start time; the chain keeps the kernel's start time.
    EXPECT_EQ(inspector.runningProcesses(), (std::vector<RunningProcess>{launchd, safariProcess(launched), helperProcess}));
    // In the chain, pid 40's start stays the kernel's 1,700,000,020 although the workspace gave a
    // launch date.
    EXPECT_EQ(inspector.parentChain(42),
              (std::vector<RunningProcess>{helperProcess, safariProcess(Date(std::chrono::seconds(1'700'000'020))),
                                           launchd}));
    // Three pids: the two entries for 40 collapse into one, and 77 counts even without a process.
    EXPECT_EQ(inspector.applicationsByPID().size(), 3u);

    // Without a workspace, or with one listing nothing, no process is an application.
    for (auto plain : {MacProcessInspector(ProcFileSystem(proc.root())),
                       MacProcessInspector(ProcFileSystem(proc.root()), std::make_shared<test::FakeWorkspace>())}) {
        // Index 1 is pid 40 in pid order. With no application data it carries only the kernel's
        // fields.
        EXPECT_EQ(plain.runningProcesses()[1], RunningProcess({.pid = 40, .ppid = 1, .path = safari,
                                                               .startedAt = Date(std::chrono::seconds(1'700'000'020))}));
    }
}

// The kernel's answer to KERN_PROCARGS2, made by hand: the argument count, the executable's path, the NULs that
// pad it, the arguments, then the environment.
TEST(MacProcessInspectorTests, ArgumentsAreReadFromTheKernelsProcessArguments) {
    using namespace std::string_literals;
    using Arguments = std::vector<std::string>;
    // Puts the count first in the machine's native int layout, which is how the kernel's block
    // starts.
    const auto answer = [](int count, const std::string& rest) {
        std::string bytes(sizeof count, '\0');
        std::memcpy(bytes.data(), &count, sizeof count);
        return bytes + rest;
    };
    struct Case {
        const char* name;
        std::string answer;
        std::optional<Arguments> expected;
    };
    // After the count comes the NUL-ended path. The NULs after it are skipped up to the first
    // non-NUL byte, then exactly count NUL-ended strings are taken and the rest is ignored. So an
    // empty argument can only follow the first one, and "no argument after the padding" fails
    // because a count of 1 finds no string.
    const Case cases[] = {
        {"padded, with an environment", answer(2, "/usr/local/bin/claude\0\0\0\0claude\0--version\0HOME=/Users/a\0"s),
         Arguments{"claude", "--version"}},
        {"not padded", answer(1, "/bin/x\0/bin/x\0"s), Arguments{"/bin/x"}},
        {"an empty argument", answer(3, "/bin/x\0\0/bin/x\0\0-p\0"s), Arguments{"/bin/x", "", "-p"}},
        {"no argument", answer(0, "/bin/x\0\0\0"s), Arguments{}},
        {"fewer arguments than counted", answer(3, "/bin/x\0\0/bin/x\0-p\0"s), std::nullopt},
        {"a last argument without its NUL", answer(2, "/bin/x\0/bin/x\0-p"s), std::nullopt},
        {"no argument after the padding", answer(1, "/bin/x\0\0\0\0"s), std::nullopt},
        {"a path without its NUL", answer(1, "/bin/x"s), std::nullopt},
        {"a negative count", answer(-1, "/bin/x\0/bin/x\0"s), std::nullopt},
        {"shorter than a count", "\0\0"s, std::nullopt},
    };
    for (const auto& c : cases) {
        // A missing NUL, too few strings, a negative count or fewer bytes than a count each give
        // no arguments rather than a partial list.
        EXPECT_EQ(MacProcessInspector::argumentsFromProcArgs2(c.answer), c.expected) << c.name;
    }
}

TEST(MacProcessInspectorTests, SeesAProcessThisTestStarted) {
    test::TempDir dir;
    const auto program = dir.path() / "veyra-probe-sleeper";
    // A copy under a unique name, so the process can be found by its path and not mistaken for
    // another sleep.
    std::filesystem::copy_file("/bin/sleep", program);
    pid_t child = 0;
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("30"), nullptr};
    ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ), 0);
    // Looked at once it is the program, not while its exec is still setting it up.
    const bool started = test::waitUntilChildIsProgram(child, program);

    MacProcessInspector inspector;
    const auto processes = inspector.runningProcesses();
    const auto found = std::find_if(processes.begin(), processes.end(),
                                    [&](const RunningProcess& process) { return process.pid == child; });
    // Read before the child is killed, since a process that has ended has no command line.
    const auto commandLine = inspector.commandLine(child);
    // The child is killed and reaped before any ASSERT, because a failing ASSERT returns from the
    // test and would leave the sleeper running.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_TRUE(started);
    ASSERT_NE(found, processes.end());
    EXPECT_EQ(found->path, program.string());
    EXPECT_EQ(found->name, "veyra-probe-sleeper");
    // The test process spawned it directly, so its parent is this process.
    EXPECT_EQ(found->ppid, getpid());
    EXPECT_TRUE(found->startedAt);
    EXPECT_TRUE(std::is_sorted(processes.begin(), processes.end(),
                               [](const auto& a, const auto& b) { return a.pid < b.pid; }));

    // Its command line as it was started; none for a process that is not there.
    EXPECT_EQ(commandLine, (std::vector<std::string>{program.string(), "30"}));
    EXPECT_EQ(inspector.commandLine(0), std::nullopt);

    const auto chain = inspector.parentChain(getpid());
    ASSERT_FALSE(chain.empty());
    EXPECT_EQ(chain.front().pid, getpid());
    // The chain's first entry must resolve the same executable link the kernel reports for this
    // test binary.
    EXPECT_EQ(chain.front().path, std::filesystem::read_symlink("/proc/self/exe").string());
}

}  // namespace
}  // namespace veyra

namespace veyra {
namespace {

// Kills and reaps the child, so no zombie is left for later listings to find.
void stop(pid_t child) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

// Starts a copy of sleep at `program` and returns once it runs as that program; the caller ends it.
pid_t startSleeper(const std::filesystem::path& program) {
    std::filesystem::copy_file("/bin/sleep", program);
    pid_t child = 0;
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("30"), nullptr};
    // -1 stands for any failure. A child that never became the program is stopped here, so the
    // caller has nothing to clean up.
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
    if (!test::waitUntilChildIsProgram(child, program)) {
        stop(child);
        return -1;
    }
    return child;
}

TEST(MacProcessInspectorTests, TheDeletedMarkIsDroppedOnlyForARemovedExecutable) {
    test::TempDir dir;
    // A program whose own name ends in " (deleted)", beside a decoy named without it.
    const auto named = dir.path() / "veyra-probe (deleted)";
    // The decoy is named as the path would read with the mark stripped, so stripping it by mistake
    // would report this file.
    std::filesystem::copy_file("/bin/true", dir.path() / "veyra-probe");
    const pid_t marked = startSleeper(named);
    // A program whose file is removed while it runs.
    const auto removed = dir.path() / "veyra-removed";
    const pid_t gone = startSleeper(removed);
    ASSERT_GT(marked, 0);
    ASSERT_GT(gone, 0);
    // Removed only once both children run. The kernel then shows this one's executable with the
    // deleted mark, which the inspector must drop.
    std::filesystem::remove(removed);

    const MacProcessInspector inspector;
    const auto markedPath = inspector.path(marked);
    const auto gonePath = inspector.path(gone);
    // Both paths are read, then both children stopped, before any expectation can end the test.
    stop(marked);
    stop(gone);
    EXPECT_EQ(markedPath, named.string());
    EXPECT_EQ(gonePath, removed.string());
}

TEST(MacProcessInspectorTests, AProgramWhoseNameIsNotUTF8IsHashedAtItsOwnPath) {
    test::TempDir dir;
    // The byte 0xff never appears in valid UTF-8, so any text conversion of this path would change
    // it.
    const auto program = dir.path() / "veyra-probe-\xff";
    const pid_t child = startSleeper(program);
    ASSERT_GT(child, 0);
    const auto processes = MacProcessInspector().runningProcesses();
    const auto found = std::find_if(processes.begin(), processes.end(),
                                    [&](const RunningProcess& process) { return process.pid == child; });
    std::optional<std::string> path;
    if (found != processes.end()) path = found->path;
    // Stopped before the asserts. The copy stays on disk in the temporary folder, so it can still
    // be hashed.
    stop(child);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, program.string());
    auto subject = test::subjectAt(*path);
    subject.pid = child;
    // The hash is taken at the reported path, so a path changed by text conversion would fail to
    // open or would hash another file.
    const auto item = Sha256Check().run(subject, test::checkContext(), {});
    EXPECT_EQ(item.status, EvidenceStatus::pass);
    // The probe is a byte copy of /bin/sleep, so the two digests agree.
    EXPECT_EQ(item.facts, (std::map<std::string, std::string>{{"sha256", Sha256Check::digest("/bin/sleep")}}));
}

}  // namespace
}  // namespace veyra
