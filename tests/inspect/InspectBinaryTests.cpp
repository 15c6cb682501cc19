/*
 * Runs the built veyra-inspect program as a child process through Command::run and checks its exit
 * status, standard output and standard error. Each run passes its own environment. A missing
 * subcommand and a missing or absent subject exit with 2, while help exits with 0. A codesign
 * planted first on PATH is left unrun.
 */
#include <gtest/gtest.h>

#include "VeyraCore/Support/Command.hpp"
#include "support/TempDir.hpp"

namespace veyra {
namespace {

// The built program, run as an agent would run it.
CommandOutput veyraInspect(const std::vector<std::string>& words, Command::Environment environment) {
    // Sanitizer settings from this test process are copied into the child's environment, so a
    // sanitized build of the child runs with the same options.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) environment[name] = value;
    }
    // Each run is limited to 30 seconds.
    return Command::run(VEYRA_INSPECT_BINARY, words, std::chrono::seconds(30), environment);
}

TEST(InspectBinaryTests, UsageHelpAndEnvironmentFailures) {
    const auto usage = veyraInspect({}, {});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.stdout, "");
    EXPECT_EQ(usage.stderr,
              "veyra-inspect: usage: veyra-inspect <subcommand>; run `veyra-inspect help` for the list\n");

    const auto help = veyraInspect({"help"}, {});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.stdout.starts_with("veyra-inspect: inspects the program Veyra is checking. Subcommands:\n"));
    EXPECT_TRUE(help.stdout.ends_with("\n  help        this list\n"));
    // Eleven newlines means the heading line plus ten more, ending with the help entry.
    EXPECT_EQ(std::count(help.stdout.begin(), help.stdout.end(), '\n'), 11);
    EXPECT_EQ(help.stderr, "");

    // VEYRA_SUBJECT_PID is set but VEYRA_SUBJECT_PATH is not, and the missing path alone is
    // reported.
    const auto unset = veyraInspect({"process"}, {{"VEYRA_SUBJECT_PID", "1"}});
    EXPECT_EQ(unset.status, 2);
    EXPECT_EQ(unset.stderr, "veyra-inspect: VEYRA_SUBJECT_PATH is not set; this tool only runs inside Veyra\n");

    const auto missing = veyraInspect({"process"}, {{"VEYRA_SUBJECT_PATH", "/nonexistent/X.app"}});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.stderr, "veyra-inspect: subject does not exist: /nonexistent/X.app\n");
}

// The tools come from the compiled-in table: a codesign that the agent puts first on PATH is never run, and this
// machine has none at the table's path.
TEST(InspectBinaryTests, ToolPathsNeverComeFromTheEnvironment) {
    test::TempDir dir;
    // If the planted script ever runs, it creates the file "ran", which the last check looks for.
    const auto planted = dir.script("bin/codesign", "#!/bin/sh\ntouch '" + dir.str() + "/ran'\n");
    const auto subject = dir.write("subject", "binary");
    const auto output = veyraInspect(
        {"signature"}, {{"PATH", dir.str() + "/bin:/usr/bin:/bin"}, {"VEYRA_SUBJECT_PATH", subject.string()}});
    EXPECT_EQ(output.status, 2);
    // The error names the table's /usr/bin/codesign, not the copy found on PATH.
    EXPECT_EQ(output.stderr, "veyra-inspect: not executable: /usr/bin/codesign\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "ran"));
}

}  // namespace
}  // namespace veyra
