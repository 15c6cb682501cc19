/*
 * Exercises AgentInstaller's install and sign-in flows against a temporary home folder, a fake
 * workspace that records open requests instead of launching anything, and a log capture. Each test
 * builds a fresh InstallerRig, calls install or signIn, then checks the script written under the
 * installers folder, its 0755 mode, the request handed to the workspace and the log lines. The
 * failure cases show that the engine and folder checks run before any request or log line. The
 * Linux case swaps in a LinuxWorkspace pointed at a fake terminal emulator.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "VeyraCore/Support/AtomicFile.hpp"
#include "VeyraMac/Agents/AgentInstaller.hpp"
#include "VeyraMac/Platform/LinuxWorkspace.hpp"
#include "support/FakeTerminal.hpp"
#include "support/FakeWorkspace.hpp"
#include "support/LogSince.hpp"

namespace veyra {
namespace {

// Returns the permission bits of the path, with setuid, setgid and sticky kept by the 07777 mask.
// It returns 0 when stat fails, so a missing file fails a 0755 check instead of crashing.
unsigned modeOf(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Wires the platform's home to a fresh temporary folder and its workspace to a fake that knows
// Terminal's bundle id at one path. This lets a test tell the registered path apart from the
// fallback.
struct InstallerRig {
    InstallerRig() {
        platform.home = home.str();
        platform.workspace = workspace;
        workspace->applications["com.apple.Terminal"] = "/Applications/Utilities/Terminal.app";
    }
    // Scripts are expected under home/.veyra/Veyra/installers; a test that blocks this folder must
    // break the same path.
    std::filesystem::path installers() const { return home.path() / ".veyra" / "Veyra" / "installers"; }

    test::TempDir home;
    test::LogSince log{"app"};
    std::shared_ptr<test::FakeWorkspace> workspace = std::make_shared<test::FakeWorkspace>();
    Platform platform;
};

TEST(AgentInstallerTests, InstallWritesTheScriptAndHandsItToTerminal) {
    InstallerRig rig;
    AgentInstaller::install(EngineChoice::codex, rig.platform);

    const auto file = rig.installers() / "install-codex.command";
    EXPECT_EQ(test::readFile(file), *installScript(EngineChoice::codex));
    EXPECT_EQ(modeOf(file), 0755u);
    ASSERT_EQ(rig.workspace->openRequests.size(), 1u);
    const auto& request = rig.workspace->openRequests[0];
    EXPECT_EQ(request.files, std::vector<std::string>{file.string()});
    EXPECT_EQ(request.application, "/Applications/Utilities/Terminal.app");
    EXPECT_TRUE(request.activates);
    EXPECT_EQ(request.agent, EngineChoice::codex);
    EXPECT_EQ(rig.log.lines(), std::vector<std::string>{"INFO opening Terminal to install Codex CLI"});

    // The request reports later; only a failure is logged.
    request.completion(std::nullopt);
    request.completion(std::string("The application \u201CTerminal\u201D could not be launched\n"));
    // The trailing newline in the failure text is not kept as a line break: the log line shows it
    // escaped.
    EXPECT_EQ(rig.log.lines(), (std::vector<std::string>{
                              "INFO opening Terminal to install Codex CLI",
                              "ERROR could not open Terminal: The application \u201CTerminal\u201D could not be "
                              "launched\\u{A}",
                          }));
}

TEST(AgentInstallerTests, SignInWritesItsOwnFileAndFallsBackToTerminalsUsualPlace) {
    InstallerRig rig;
    // With no Terminal registered, the request falls back to the standard system location.
    rig.workspace->applications.clear();
    AgentInstaller::signIn(EngineChoice::gemini, rig.platform);

    const auto file = rig.installers() / "signin-gemini.command";
    EXPECT_EQ(test::readFile(file), *loginScript(EngineChoice::gemini));
    EXPECT_EQ(modeOf(file), 0755u);
    ASSERT_EQ(rig.workspace->openRequests.size(), 1u);
    EXPECT_EQ(rig.workspace->openRequests[0].application, "/System/Applications/Utilities/Terminal.app");
    EXPECT_EQ(rig.log.lines(), std::vector<std::string>{"INFO opening Terminal to sign in to Gemini CLI"});
}

TEST(AgentInstallerTests, ASecondRunReplacesTheFile) {
    InstallerRig rig;
    createFolders(rig.installers());
    const auto file = rig.installers() / "install-claudeCode.command";
    // A stale script with mode 0600 sits where the first install writes, so the test shows that
    // both the mode and the content are reset.
    writeFileAtomically(file, "#!/bin/sh\necho stale\n", 0600);
    AgentInstaller::install(EngineChoice::claudeCode, rig.platform);
    AgentInstaller::install(EngineChoice::claudeCode, rig.platform);
    EXPECT_EQ(test::readFile(file), *installScript(EngineChoice::claudeCode));
    EXPECT_EQ(modeOf(file), 0755u);
    // Exactly one entry in the folder: replacing the file twice leaves no temporary or duplicate
    // files behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(rig.installers()), {}), 1);
    EXPECT_EQ(rig.workspace->openRequests.size(), 2u);
}

TEST(AgentInstallerTests, EnginesWithoutAScriptFailAndWriteNothing) {
    for (const auto engine : {EngineChoice::auto_, EngineChoice::claudeAPI, EngineChoice::appleIntelligence,
                              EngineChoice::local, EngineChoice::none}) {
        // A fresh rig per engine, so the closing checks see only this engine's effects; the
        // expected message names the engine by its display name.
        InstallerRig rig;
        const auto name = displayName(engine);
        SCOPED_TRACE(name);
        try {
            AgentInstaller::install(engine, rig.platform);
            ADD_FAILURE() << "installed";
        } catch (const CommandError& error) {
            EXPECT_EQ(error.description(), "no installer for " + name);
        }
        try {
            AgentInstaller::signIn(engine, rig.platform);
            ADD_FAILURE() << "signed in";
        } catch (const CommandError& error) {
            EXPECT_EQ(error.description(), "no sign-in flow for " + name);
        }
        // Neither call created even the top data folder, so the engine check runs before any file
        // work.
        EXPECT_FALSE(std::filesystem::exists(rig.home.path() / ".veyra"));
        EXPECT_TRUE(rig.workspace->openRequests.empty());
        EXPECT_TRUE(rig.log.lines().empty());
    }
}

TEST(AgentInstallerTests, AFolderThatCannotBeMadeFailsBeforeTerminal) {
    InstallerRig rig;
    // A regular file where the Veyra folder belongs makes folder creation fail. The FileError
    // surfaces before the workspace or the log is touched.
    rig.home.write(".veyra/Veyra", "a file where the data folder should be");
    EXPECT_THROW(AgentInstaller::signIn(EngineChoice::codex, rig.platform), FileError);
    EXPECT_TRUE(rig.workspace->openRequests.empty());
    EXPECT_TRUE(rig.log.lines().empty());
}

// A script that installs an agent or signs in to it is opened for that agent, which may see its own vendor's keys.
TEST(AgentInstallerTests, EachScriptIsOpenedForItsOwnAgent) {
    InstallerRig rig;
    AgentInstaller::install(EngineChoice::claudeCode, rig.platform);
    AgentInstaller::signIn(EngineChoice::claudeCode, rig.platform);
    AgentInstaller::install(EngineChoice::gemini, rig.platform);
    AgentInstaller::signIn(EngineChoice::codex, rig.platform);
    std::vector<std::optional<EngineChoice>> agents;
    // Requests are recorded in call order, so this list pairs each call with the agent it was
    // opened for.
    for (const auto& request : rig.workspace->openRequests) agents.push_back(request.agent);
    EXPECT_EQ(agents, (std::vector<std::optional<EngineChoice>>{EngineChoice::claudeCode, EngineChoice::claudeCode,
                                                                EngineChoice::gemini, EngineChoice::codex}));
}

TEST(AgentInstallerTests, OnLinuxTheTerminalEmulatorRunsTheScript) {
    InstallerRig rig;
    const test::FakeTerminal terminal(rig.home, "x-terminal-emulator");
    // xdg-open points at a missing path, so the run that is seen must come from the fake terminal
    // emulator.
    rig.platform.workspace = std::make_shared<LinuxWorkspace>(terminal.path(), "/nonexistent/xdg-open");
    AgentInstaller::signIn(EngineChoice::claudeCode, rig.platform);
    const auto run = terminal.waitForRun();
    ASSERT_TRUE(run);
    // The emulator gets -e followed by the script's absolute path.
    EXPECT_EQ(run->arguments,
              (std::vector<std::string>{"-e", (rig.installers() / "signin-claudeCode.command").string()}));
    EXPECT_EQ(rig.log.lines(), std::vector<std::string>{"INFO opening Terminal to sign in to Claude Code"});

    // Without a terminal emulator the script stays behind and the log says why nothing opened.
    rig.platform.workspace =
        std::make_shared<LinuxWorkspace>("/nonexistent/x-terminal-emulator", "/nonexistent/xdg-open");
    AgentInstaller::install(EngineChoice::gemini, rig.platform);
    EXPECT_TRUE(std::filesystem::exists(rig.installers() / "install-gemini.command"));
    // The script was written before the open failed, and the Linux failure message still names the
    // macOS Terminal path.
    EXPECT_EQ(rig.log.lines().back(),
              "ERROR could not open Terminal: no application at /System/Applications/Utilities/Terminal.app");
}

}  // namespace
}  // namespace veyra
