#include <gtest/gtest.h>

#include <cstdlib>

#include "VeyraMac/Platform/LinuxWorkspace.hpp"
#include "support/FakeTerminal.hpp"

namespace veyra {
namespace {

using namespace std::chrono_literals;

// Opens the files and gives the completion's error ("-" when it was never called).
std::optional<std::string> open(LinuxWorkspace& workspace, const std::vector<std::string>& files,
                                const std::string& application) {
    std::optional<std::string> result = "-";
    workspace.openFiles(files, application, {.activates = true},
                        [&](const std::optional<std::string>& error) { result = error; });
    return result;
}

TEST(LinuxWorkspaceTests, TheTerminalIsFoundByBundleIdentifierAndRunsTheFileWithoutOurSecrets) {
    test::TempDir dir;
    const test::FakeTerminal terminal(dir, "x-terminal-emulator");
    LinuxWorkspace workspace(terminal.path(), (dir.path() / "xdg-open").string());
    EXPECT_EQ(workspace.urlForApplication("com.apple.Terminal"), terminal.path());
    EXPECT_EQ(workspace.urlForApplication("com.apple.Safari"), std::nullopt);
    EXPECT_EQ(workspace.bundleIdentifier(1), std::nullopt);

    ::setenv("VEYRA_STORE_INTEGRITY_KEY", "k", 1);
    ::setenv("VIRUSTOTAL_API_KEY", "v", 1);
    ::setenv("VEYRA_WORKSPACE_TEST", "kept", 1);
    EXPECT_EQ(open(workspace, {"/data/installers/install-codex.command"}, terminal.path()), std::nullopt);
    const auto run = terminal.waitForRun();
    ASSERT_TRUE(run);
    EXPECT_EQ(run->arguments, (std::vector<std::string>{"-e", "/data/installers/install-codex.command"}));
    EXPECT_EQ(run->environment.count("VEYRA_STORE_INTEGRITY_KEY"), 0u);
    EXPECT_EQ(run->environment.count("VIRUSTOTAL_API_KEY"), 0u);
    EXPECT_EQ(run->environment.at("VEYRA_WORKSPACE_TEST"), "kept");
}

// A terminal script runs programs the user just downloaded: it gets the Anthropic key only when it installs Claude
// Code or signs in to it, and never a subject inherited from whoever started this process. The opener neither.
TEST(LinuxWorkspaceTests, OnlyATerminalForClaudeCodeKeepsTheAnthropicKey) {
    test::TempDir dir;
    const test::FakeTerminal plain(dir, "plain-terminal");
    const test::FakeTerminal forClaude(dir, "claude-terminal");
    const test::FakeTerminal opener(dir, "xdg-open");
    ::setenv("ANTHROPIC_API_KEY", "sk-ant", 1);
    ::setenv("VEYRA_SUBJECT_PATH", "/Applications/Other.app", 1);
    LinuxWorkspace(plain.path(), opener.path())
        .openFiles({"/data/installers/install-codex.command"}, plain.path(), {.activates = true}, {});
    LinuxWorkspace(forClaude.path(), opener.path())
        .openFiles({"/data/installers/signin-claudeCode.command"}, forClaude.path(),
                   {.activates = true, .agent = EngineChoice::claudeCode}, {});
    EXPECT_TRUE(LinuxWorkspace(plain.path(), opener.path()).openURL("https://example.com/"));
    ::unsetenv("ANTHROPIC_API_KEY");
    ::unsetenv("VEYRA_SUBJECT_PATH");

    const auto plainRun = plain.waitForRun();
    const auto claudeRun = forClaude.waitForRun();
    const auto openerRun = opener.waitForRun();
    ASSERT_TRUE(plainRun && claudeRun && openerRun);
    for (const auto* run : {&*plainRun, &*claudeRun, &*openerRun}) {
        EXPECT_EQ(run->environment.count("VEYRA_SUBJECT_PATH"), 0u);
    }
    EXPECT_EQ(plainRun->environment.count("ANTHROPIC_API_KEY"), 0u);
    EXPECT_EQ(openerRun->environment.count("ANTHROPIC_API_KEY"), 0u);
    EXPECT_EQ(claudeRun->environment.at("ANTHROPIC_API_KEY"), "sk-ant");
}

TEST(LinuxWorkspaceTests, OpenRequestsThatCannotBeCarriedOutReportWhy) {
    test::TempDir dir;
    const auto missing = (dir.path() / "x-terminal-emulator").string();
    LinuxWorkspace workspace(missing, (dir.path() / "xdg-open").string());
    EXPECT_EQ(workspace.urlForApplication("com.apple.Terminal"), std::nullopt);
    EXPECT_EQ(open(workspace, {"/f.command"}, missing), "not executable: " + missing);
    EXPECT_EQ(open(workspace, {"/f.command"}, "/System/Applications/Utilities/Terminal.app"),
              "no application at /System/Applications/Utilities/Terminal.app");
}

TEST(LinuxWorkspaceTests, AddressesGoToTheOpenerOnlyWhenTheyHaveAScheme) {
    test::TempDir dir;
    const test::FakeTerminal opener(dir, "xdg-open");
    LinuxWorkspace workspace((dir.path() / "x-terminal-emulator").string(), opener.path());
    for (const std::string refused : {"--help", "", ":x", "1x:y", "a b:c", "no scheme"}) {
        EXPECT_FALSE(workspace.openURL(refused)) << refused;
    }
    EXPECT_FALSE(opener.ran());
    const std::string url = "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
    EXPECT_TRUE(workspace.openURL(url));
    const auto run = opener.waitForRun();
    ASSERT_TRUE(run);
    EXPECT_EQ(run->arguments, std::vector<std::string>{url});

    LinuxWorkspace withoutOpener((dir.path() / "x-terminal-emulator").string(), (dir.path() / "none").string());
    EXPECT_FALSE(withoutOpener.openURL(url));
}

}  // namespace
}  // namespace veyra
