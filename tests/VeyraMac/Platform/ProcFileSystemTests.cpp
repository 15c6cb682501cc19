/*
 * Checks ProcFileSystem, which reads process facts from a /proc-style tree under a chosen root. It
 * reads the numeric entries as pids, each entry's executable link as its path, its status data as
 * parent and start time, and its cmdline file as the command line. FakeProcRoot builds such trees
 * with a set boot time, so the tests control every value. A last test reads the real /proc for
 * this process. A start time is a boot time, read once or passed in, plus the process's start
 * ticks.
 */
#include "VeyraMac/Platform/ProcFileSystem.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <tuple>
#include <unistd.h>

#include "VeyraCore/Support/BoundedFile.hpp"
#include "support/FakeProcRoot.hpp"
#include "support/TempDir.hpp"

namespace veyra {
namespace {

using test::FakeProcRoot;

TEST(ProcFileSystemTests, ListsEveryNumericEntryAscending) {
    FakeProcRoot proc;
    proc.add(300, 1, "/usr/bin/c");
    proc.add(20, 1, "/usr/bin/b");
    proc.add(1, 0, "/sbin/init");
    proc.addWithoutExecutable(7, 2);
    // "self" is a directory but not a number, so it is skipped. Pid 7 is listed even without an
    // executable, because listing looks only at entry names.
    std::filesystem::create_directories(proc.root() + "/self");
    EXPECT_EQ(ProcFileSystem(proc.root()).pids(), (std::vector<int32_t>{1, 7, 20, 300}));
    // A missing root gives an empty list, not an error.
    EXPECT_TRUE(ProcFileSystem(proc.root() + "/missing").pids().empty());
}

TEST(ProcFileSystemTests, ExecutablePathDropsTheDeletedMarkAndIsAbsentWithoutALink) {
    FakeProcRoot proc;
    // The mark ends the path and no file has this full name, so it is dropped.
    proc.add(10, 1, "/opt/Example/example (deleted)");
    // In the middle of the path the same text is part of the name and stays.
    proc.add(11, 1, "/opt/odd (deleted) name");
    proc.add(12, 1, std::string("/opt/bad\xff") + "name");
    proc.addWithoutExecutable(13, 2);
    const ProcFileSystem fs(proc.root());
    EXPECT_EQ(fs.executablePath(10), "/opt/Example/example");
    EXPECT_EQ(fs.executablePath(11), "/opt/odd (deleted) name");
    EXPECT_EQ(fs.executablePath(12), std::string("/opt/bad\xff") + "name");  // the bytes as they are
    EXPECT_EQ(fs.executablePath(13), std::nullopt);
    EXPECT_EQ(fs.executablePath(99), std::nullopt);
}

// The mark is kept when a file by the full name exists, even with a file of the shorter name
// beside it.
TEST(ProcFileSystemTests, AProgramNamedLikeADeletedFileKeepsItsName) {
    // A real file named "Safari (deleted)" beside a real "Safari": the process runs the first, not the decoy.
    test::TempDir dir;
    const auto named = dir.write("x/Safari (deleted)", "mine").string();
    dir.write("x/Safari", "decoy");
    FakeProcRoot proc;
    proc.add(10, 1, named);
    EXPECT_EQ(ProcFileSystem(proc.root()).executablePath(10), named);
}

TEST(ProcFileSystemTests, StatusReadsParentAndStartAfterBootEvenWithParenthesesInTheCommand) {
    FakeProcRoot proc(1'700'000'000);
    const long hertz = sysconf(_SC_CLK_TCK);
    // 5 seconds and one tick, truncated to whole seconds: 1,700,000,005. The command holds extra
    // parentheses, including a stray ')', ahead of the fields that follow it.
    proc.add(10, 42, "/usr/bin/x", static_cast<unsigned long long>(hertz) * 5 + 1, "my (odd) cmd) x");
    const auto status = ProcFileSystem(proc.root()).status(10);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->ppid, 42);
    EXPECT_EQ(status->startedAt, Date(std::chrono::seconds(1'700'000'005)));
    EXPECT_EQ(ProcFileSystem(proc.root()).status(11), std::nullopt);

    // A listing reads the boot time once and gives it to every process; without one there is no start time.
    EXPECT_EQ(ProcFileSystem(proc.root()).bootTime(), 1'700'000'000);
    // A boot time passed in replaces the tree's: 1,600,000,000 + 5.
    EXPECT_EQ(ProcFileSystem(proc.root()).status(10, 1'600'000'000)->startedAt, Date(std::chrono::seconds(1'600'000'005)));
    // An explicit nullopt means no boot time, so there is no start, though the parent is still
    // read.
    EXPECT_EQ(ProcFileSystem(proc.root()).status(10, std::nullopt)->startedAt, std::nullopt);
    EXPECT_EQ(ProcFileSystem(proc.root()).status(10, std::nullopt)->ppid, 42);
}

TEST(ProcFileSystemTests, AStartTimeTheClockCannotHoldIsNoStartTime) {
    // Past 2262 (or before 1678) a start time would wrap; it is left out, the parent still read.
    const auto hertz = static_cast<unsigned long long>(sysconf(_SC_CLK_TCK));
    FakeProcRoot proc(1'700'000'000);
    proc.add(10, 42, "/usr/bin/x", hertz * 5);
    // Ticks at the unsigned maximum cannot become a start.
    proc.add(11, 42, "/usr/bin/y", std::numeric_limits<unsigned long long>::max());
    proc.add(12, 42, "/usr/bin/z", hertz * 7'600'000'000ULL);  // boot time + 7.6e9 s: the year 2263
    const ProcFileSystem fs(proc.root());
    // Boot times at either end of long long, or at ±9.3e9 seconds, lie outside the roughly ±9.22e9
    // seconds between 1678 and 2262, so each gives no start.
    const std::vector<std::tuple<int32_t, std::optional<long long>, std::optional<Date>>> cases = {
        {10, 1'700'000'000, Date(std::chrono::seconds(1'700'000'005))},
        {11, 1'700'000'000, std::nullopt},
        {12, 1'700'000'000, std::nullopt},
        {10, std::numeric_limits<long long>::max(), std::nullopt},
        {10, std::numeric_limits<long long>::min(), std::nullopt},
        {10, 9'300'000'000, std::nullopt},
        {10, -9'300'000'000, std::nullopt},
        {10, -5, std::nullopt},  // 0: no time
        {10, -100, Date(std::chrono::seconds(-95))},
    };
    // Every case must still give a status with parent 42; only the start depends on the boot time.
    // A start of exactly 0 (−5 + 5) counts as none, while −100 + 5 = −95 is kept.
    for (const auto& [pid, boot, expected] : cases) {
        const auto status = fs.status(pid, boot);
        EXPECT_TRUE(status) << pid << " " << *boot;
        if (!status) continue;
        EXPECT_EQ(status->ppid, 42);
        EXPECT_EQ(status->startedAt, expected) << pid << " " << *boot;
    }
}

// A command line is the file's NUL-terminated strings, empty ones kept; a file that cannot be read, or that is
// larger than the cap of the process files, gives nothing.
TEST(ProcFileSystemTests, CommandLineIsTheFilesNulTerminatedStrings) {
    using namespace std::string_literals;
    using Arguments = std::vector<std::string>;
    struct Case {
        const char* name;
        std::optional<std::string> contents;  // none: no file
        std::optional<Arguments> expected;
    };
    // One byte over the cap, which must give nothing rather than a cut-off command line.
    const std::string big(kProcFileReadCap + 1, 'a');
    const Case cases[] = {
        {"program and arguments", "/usr/bin/claude\0--version\0"s, Arguments{"/usr/bin/claude", "--version"}},
        {"an empty argument", "/bin/x\0\0-p\0"s, Arguments{"/bin/x", "", "-p"}},
        {"a last string without its NUL", "/bin/x\0tail"s, Arguments{"/bin/x", "tail"}},
        {"an ended process", ""s, Arguments{}},
        {"no file", std::nullopt, std::nullopt},
        {"larger than the cap", big, std::nullopt},
    };
    FakeProcRoot proc;
    int32_t pid = 100;
    for (const auto& c : cases) {
        // Each case gets a fresh pid so an earlier cmdline cannot carry over. With no contents, no
        // file is written.
        proc.add(++pid, 1, "/bin/x");
        if (c.contents) std::ofstream(proc.root() + "/" + std::to_string(pid) + "/cmdline") << *c.contents;
        EXPECT_EQ(ProcFileSystem(proc.root()).commandLine(pid), c.expected) << c.name;
    }
}

TEST(ProcFileSystemTests, ReadsThisProcessFromTheRealProcessFileSystem) {
    const ProcFileSystem fs;
    const auto pid = static_cast<int32_t>(getpid());
    const auto pids = fs.pids();
    // binary_search depends on the ascending order checked above.
    EXPECT_TRUE(std::binary_search(pids.begin(), pids.end(), pid));
    EXPECT_EQ(fs.executablePath(pid), std::filesystem::read_symlink("/proc/self/exe").string());
    const auto status = fs.status(pid);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->ppid, static_cast<int32_t>(getppid()));
    ASSERT_TRUE(status->startedAt);
    const auto age = std::chrono::system_clock::now() - *status->startedAt;
    // Two seconds of slack for rounding in the start time. Ten minutes bounds a long test run.
    EXPECT_GT(age, std::chrono::seconds(-2));
    EXPECT_LT(age, std::chrono::minutes(10));
    const auto commandLine = fs.commandLine(pid);
    ASSERT_TRUE(commandLine);
    // This process was started with at least its program name, so the list is not empty.
    EXPECT_FALSE(commandLine->empty());
}

}  // namespace
}  // namespace veyra
