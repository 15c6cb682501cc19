/*
 * Checks RunningCode and ProcessTrust against a fake security framework loaded from a fixture. The
 * tests cover which code-directory hashes a file on disk carries and how a running process's
 * signature is compared with the scanned file. They also cover whether two paths name the same
 * file or bundle, and whether a process is anchored to Apple. Hash values such as "aa01" come from
 * the fixture, so each case ties a pid or path to one fixture entry.
 */
#include "VeyraMac/Platform/RunningCode.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "VeyraMac/Platform/ProcessTrust.hpp"
#include "support/FakeSecurityFramework.hpp"
#include "support/FixedProcessInspector.hpp"
#include "support/TempDir.hpp"

namespace veyra {
namespace {

using test::FakeSecurityFramework;

const std::string app = "/Applications/Example.app";

// A function-local static, so the fixture is parsed once and the same instance is shared by every
// test here.
std::shared_ptr<FakeSecurityFramework> running() {
    static const auto security = FakeSecurityFramework::fromFixture("running.json");
    return security;
}

TEST(RunningCodeTests, DiskHashesAreDistinctAcrossTheSlices) {
    // One hash per distinct slice: the universal app gives two, the thin tool one.
    EXPECT_EQ(RunningCode::diskHashes(*running(), app), (RunningCode::DiskHashes{{"aa01", "bb02"}, false}));
    EXPECT_EQ(RunningCode::diskHashes(*running(), "/usr/local/bin/thin-tool"),
              (RunningCode::DiskHashes{{"dd04"}, false}));
    EXPECT_EQ(RunningCode::diskHashes(*running(), "/usr/local/bin/odd-hash"), RunningCode::DiskHashes{});
    // No hashes, but the flag is set; validate reports this path as unsigned.
    EXPECT_EQ(RunningCode::diskHashes(*running(), "/usr/local/bin/plain-tool"), (RunningCode::DiskHashes{{}, true}));
}

TEST(RunningCodeTests, ARunningProcessIsComparedWithTheFileThatWasScanned) {
    const std::string executable = app + "/Contents/MacOS/Example";
    struct Case {
        int32_t pid;
        std::string diskPath;
        RunningCodeInfo info;
    };
    // Where the file has hashes, diskCdhash is its first one, aa01. matchesDisk is true when the
    // running hash is any of them, as pid 100's bb02 shows. Pid 103 runs from outside the scanned
    // bundle, so it gets an error and matchesDisk stays false although the hashes agree.
    const std::vector<Case> cases = {
        // A universal file whose running slice is not the default one.
        {100, app, {.valid = true, .path = executable, .cdhash = "bb02", .diskCdhash = "aa01", .matchesDisk = true}},
        {101, app,
         {.path = executable, .cdhash = "aa01", .diskCdhash = "aa01", .matchesDisk = true,
          .error = "invalid signature (code or signature have been modified)"}},
        {102, app,
         {.path = app, .cdhash = "aa01", .diskCdhash = "aa01", .matchesDisk = true, .error = "OSStatus -67030"}},
        {103, app,
         {.valid = true, .path = "/usr/bin/other", .cdhash = "aa01", .diskCdhash = "aa01",
          .error = "process 103 is now /usr/bin/other, not the program that was scanned"}},
        // The file on disk was replaced after the process started.
        {104, app, {.valid = true, .path = executable, .cdhash = "cc03", .diskCdhash = "aa01", .matchesDisk = false}},
        {105, app, {.valid = true, .diskCdhash = "aa01"}},
        {999, app, {.diskCdhash = "aa01", .error = "process 999 has no code object (gone?)"}},
        {100, "/usr/local/bin/plain-tool", {.error = "unsigned"}},
        // Nothing on disk to compare with.
        {100, "/usr/local/bin/odd-hash",
         {.valid = true, .path = executable, .cdhash = "bb02",
          .error = "process 100 is now " + executable + ", not the program that was scanned"}},
    };
    for (const auto& c : cases) {
        // Each case compares the whole record, so any field a case leaves out must be at its
        // default.
        EXPECT_EQ(RunningCode::validate(*running(), c.pid, c.diskPath), c.info) << c.pid << " " << c.diskPath;
    }
}

TEST(RunningCodeTests, TheFactsCarryEveryFieldByName) {
    const RunningCodeInfo info{.valid = true, .path = "/p", .cdhash = "c", .diskCdhash = "d", .matchesDisk = false,
                               .error = "e"};
    // The same values in the facts type's own field order, so two swapped fields would show.
    EXPECT_EQ(info.facts(), (RunningCodeFacts{.valid = true, .matchesDisk = false, .cdhash = "c", .diskCdhash = "d",
                                              .path = "/p", .error = "e"}));
}

TEST(RunningCodeTests, SameFileFollowsLinksAndBundleNesting) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "Real.app/Contents/MacOS");
    // Link.app points to Real.app, so paths through it resolve into the real bundle.
    std::filesystem::create_directory_symlink(dir.path() / "Real.app", dir.path() / "Link.app");
    const auto root = dir.str();
    struct Case {
        std::string a;
        std::string b;
        bool same;
    };
    const std::vector<Case> cases = {
        {"/x/y", "/x/y", true},
        {root + "/Link.app", root + "/Real.app", true},
        {root + "/Link.app/Contents/MacOS/Tool", root + "/Real.app", true},
        {root + "/Real.app", root + "/Link.app/Contents/MacOS/Tool", true},
        {root + "/Real.apps/Tool", root + "/Real.app", false},
        {"/Applications/A.app", "/Applications/B.app", false},
    };
    // Identical paths match even when they do not exist. A path inside a bundle matches the bundle
    // in either order. Real.apps is not nested in Real.app although it shares the text prefix.
    for (const auto& c : cases) EXPECT_EQ(RunningCode::isSameFile(c.a, c.b), c.same) << c.a << " " << c.b;
}

TEST(ProcessTrustTests, OnlyCodeAnchoredToAppleIsTrusted) {
    const auto platform = test::platformWith(running());
    EXPECT_TRUE(ProcessTrust::isApplePlatformProcess(*platform, 1));
    EXPECT_FALSE(ProcessTrust::isApplePlatformProcess(*platform, 100));  // signed by someone else
    EXPECT_FALSE(ProcessTrust::isApplePlatformProcess(*platform, 106));  // no code object
    EXPECT_FALSE(ProcessTrust::isApplePlatformProcess(*platform, 999));
    // When the requirement itself cannot be made, not even pid 1 is trusted.
    const auto noRequirement = test::platformWith(
        FakeSecurityFramework::fromJSON(R"({"requirement": -67052, "pids": {"1": {"anchorApple": 0}}})"));
    EXPECT_FALSE(ProcessTrust::isApplePlatformProcess(*noRequirement, 1));
}

TEST(ProcessTrustTests, TheExecutablePathComesFromTheProcessInspector) {
    const auto platform = test::platformWith(running());
    // The fixed inspector replaces the platform's own, so the path can only come from this list.
    platform->processes = std::make_shared<test::FixedProcessInspector>(std::vector<RunningProcess>{
        RunningProcess({.pid = 1, .ppid = 0, .path = "/sbin/launchd"}),
        RunningProcess({.pid = 40, .ppid = 1, .path = "/usr/libexec/UserEventAgent"})});
    EXPECT_EQ(ProcessTrust::executablePath(*platform, 40), "/usr/libexec/UserEventAgent");
    EXPECT_EQ(ProcessTrust::executablePath(*platform, 41), std::nullopt);
    // A Linux platform reads the real /proc, so the expected answer is this test binary's own
    // link.
    EXPECT_EQ(ProcessTrust::executablePath(*Platform::makeLinux("/root"), getpid()),
              std::filesystem::read_symlink("/proc/self/exe").string());
}

}  // namespace
}  // namespace veyra
