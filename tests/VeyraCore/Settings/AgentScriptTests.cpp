/*
 * Checks the shell scripts and one-line commands that EngineChoice gives for installing and
 * signing in to the command-line agents: which engines have them, their exact text, and how they
 * behave when run. ScriptRun executes a script under /bin/sh with a cleared environment whose PATH
 * holds only symlinked basics and fake tools written by each test. Results are read from files the
 * fakes append to and from the captured output. The ClaudeCodeInstall fixture adds a fake curl
 * that serves chosen bytes with a chosen exit status, to show that the installer runs only after a
 * whole, successful download.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sys/wait.h>

#include "VeyraCore/Settings/EngineChoice.hpp"
#include "support/TempDir.hpp"

namespace veyra {
namespace {

using test::readFile;
using test::TempDir;

// Expected text, compared byte for byte. The script tries brew, then npm, and otherwise prints
// advice and runs false, so status=$? captures the exit status of whichever branch ran, 1 when
// neither tool is found.
const char* const kCodexInstall = R"SCRIPT(#!/bin/sh
# Veyra: install Codex CLI
# If this does not work, see https://github.com/openai/codex
printf '\n\033[1mVeyra → installing Codex CLI\033[0m\n'
printf 'If this fails, see: https://github.com/openai/codex\n\n'
if command -v brew >/dev/null 2>&1; then
  brew install codex
elif command -v npm >/dev/null 2>&1; then
  npm install -g @openai/codex
else
  printf 'Neither Homebrew nor Node.js is installed. Install Homebrew from https://brew.sh and run this again.\n'; false
fi
status=$?
printf '\n'
if [ $status -eq 0 ]; then
  printf '\033[1mDone.\033[0m Back in Veyra, pick Codex CLI (or Automatic) under Settings → AI.\n'
else
  printf '\033[1mThe install did not finish (exit %s).\033[0m See https://github.com/openai/codex\n' "$status"
fi
printf 'You can close this window.\n')SCRIPT";

// Same structure as the codex script with the package names changed.
const char* const kGeminiInstall = R"SCRIPT(#!/bin/sh
# Veyra: install Gemini CLI
# If this does not work, see https://github.com/google-gemini/gemini-cli
printf '\n\033[1mVeyra → installing Gemini CLI\033[0m\n'
printf 'If this fails, see: https://github.com/google-gemini/gemini-cli\n\n'
if command -v brew >/dev/null 2>&1; then
  brew install gemini-cli
elif command -v npm >/dev/null 2>&1; then
  npm install -g @google/gemini-cli
else
  printf 'Neither Homebrew nor Node.js is installed. Install Homebrew from https://brew.sh and run this again.\n'; false
fi
status=$?
printf '\n'
if [ $status -eq 0 ]; then
  printf '\033[1mDone.\033[0m Back in Veyra, pick Gemini CLI (or Automatic) under Settings → AI.\n'
else
  printf '\033[1mThe install did not finish (exit %s).\033[0m See https://github.com/google-gemini/gemini-cli\n' "$status"
fi
printf 'You can close this window.\n')SCRIPT";

// Login scripts run the agent's sign-in command between a heading and a closing line; loginCommand
// must equal the command line in each.
const char* const kGeminiLogin = R"SCRIPT(#!/bin/sh
# Veyra: sign in to Gemini CLI
printf '\n\033[1mVeyra → signing in to Gemini CLI\033[0m\n'
printf 'Follow the prompts. If this fails, see: https://github.com/google-gemini/gemini-cli\n\n'
gemini
printf '\n\033[1mDone.\033[0m Back in Veyra, Gemini CLI should now show as signed in. You can close this window.\n')SCRIPT";

const char* const kClaudeCodeLogin = R"SCRIPT(#!/bin/sh
# Veyra: sign in to Claude Code
printf '\n\033[1mVeyra → signing in to Claude Code\033[0m\n'
printf 'Follow the prompts. If this fails, see: https://docs.anthropic.com/en/docs/claude-code/quickstart\n\n'
claude auth login
printf '\n\033[1mDone.\033[0m Back in Veyra, Claude Code should now show as signed in. You can close this window.\n')SCRIPT";

const char* const kCodexLogin = R"SCRIPT(#!/bin/sh
# Veyra: sign in to Codex CLI
printf '\n\033[1mVeyra → signing in to Codex CLI\033[0m\n'
printf 'Follow the prompts. If this fails, see: https://github.com/openai/codex\n\n'
codex login
printf '\n\033[1mDone.\033[0m Back in Veyra, Codex CLI should now show as signed in. You can close this window.\n')SCRIPT";

// Head and tail of the Claude Code install script around its one download-and-run step.
const char* const kClaudeCodeInstallHead = R"SCRIPT(#!/bin/sh
# Veyra: install Claude Code
# If this does not work, see https://docs.anthropic.com/en/docs/claude-code/quickstart
printf '\n\033[1mVeyra → installing Claude Code\033[0m\n'
printf 'If this fails, see: https://docs.anthropic.com/en/docs/claude-code/quickstart\n\n'
)SCRIPT";
// The download-and-run step is spliced in just before this tail, so status=$? here takes that
// step's exit status.
const char* const kClaudeCodeInstallTail = R"SCRIPT(
status=$?
printf '\n'
if [ $status -eq 0 ]; then
  printf '\033[1mDone.\033[0m Back in Veyra, pick Claude Code (or Automatic) under Settings → AI.\n'
else
  printf '\033[1mThe install did not finish (exit %s).\033[0m See https://docs.anthropic.com/en/docs/claude-code/quickstart\n' "$status"
fi
printf 'You can close this window.\n')SCRIPT";

TEST(AgentScripts, OnlyTheCommandLineAgentsHaveThem) {
    // Loops over every EngineChoice, so an engine added later must either be one of the three
    // agents or have none of the four values.
    for (auto engine : allEngineChoices()) {
        const bool agent = engine == EngineChoice::claudeCode || engine == EngineChoice::codex ||
                           engine == EngineChoice::gemini;
        SCOPED_TRACE(rawValue(engine));
        EXPECT_EQ(installScript(engine).has_value(), agent);
        EXPECT_EQ(loginScript(engine).has_value(), agent);
        EXPECT_EQ(installCommand(engine).has_value(), agent);
        EXPECT_EQ(loginCommand(engine).has_value(), agent);
    }
    EXPECT_EQ(loginCommand(EngineChoice::claudeCode), "claude auth login");
    EXPECT_EQ(loginCommand(EngineChoice::codex), "codex login");
    EXPECT_EQ(loginCommand(EngineChoice::gemini), "gemini");
    EXPECT_EQ(installCommand(EngineChoice::codex), "brew install codex");
    EXPECT_EQ(installCommand(EngineChoice::gemini), "brew install gemini-cli");
}

TEST(AgentScripts, TextsAreExact) {
    EXPECT_EQ(installScript(EngineChoice::codex), kCodexInstall);
    EXPECT_EQ(installScript(EngineChoice::gemini), kGeminiInstall);
    EXPECT_EQ(loginScript(EngineChoice::claudeCode), kClaudeCodeLogin);
    EXPECT_EQ(loginScript(EngineChoice::codex), kCodexLogin);
    EXPECT_EQ(loginScript(EngineChoice::gemini), kGeminiLogin);

    // installCommand must have a value for claudeCode; the step itself is not fixed by this test,
    // only where it sits in the script.
    const auto step = *installCommand(EngineChoice::claudeCode);
    // The step must be a single line, so the tail's status=$? comes directly after it.
    EXPECT_EQ(step.find('\n'), std::string::npos);
    EXPECT_EQ(installScript(EngineChoice::claudeCode), kClaudeCodeInstallHead + step + kClaudeCodeInstallTail);
}

// Runs a script with /bin/sh in a folder whose PATH holds only the given fake tools and a few real basics, so
// nothing is ever downloaded or installed.
class ScriptRun {
public:
    // Links each basic tool from /usr/bin or /bin, whichever is found first, into the private bin;
    // a tool found in neither place is simply absent. The tmp folder becomes TMPDIR, which lets
    // tempFolderEmpty show whether a script left files behind.
    ScriptRun() {
        std::filesystem::create_directories(dir.path() / "bin");
        for (const char* tool : {"mktemp", "rm", "cut", "tr", "bash", "cat", "sha256sum"}) {
            for (const char* folder : {"/usr/bin/", "/bin/"}) {
                std::filesystem::path real = std::string(folder) + tool;
                if (std::filesystem::exists(real)) {
                    std::filesystem::create_symlink(real, dir.path() / "bin" / tool);
                    break;
                }
            }
        }
        std::filesystem::create_directories(dir.path() / "tmp");
    }

    // Prefixes a /bin/sh shebang, so each fake body is a plain shell fragment.
    void fake(const std::string& name, const std::string& body) { dir.script("bin/" + name, "#!/bin/sh\n" + body); }

    struct Result {
        int status;
        std::string output;
    };
    // env -i clears the inherited environment, so PATH, TMPDIR and WORK are the only variables the
    // script sees; WORK lets fakes record their calls in the test folder. Stdout and stderr go to
    // one file, in order.
    Result run(const std::string& script) {
        dir.write("script.sh", script);
        const std::string command = "cd '" + dir.str() + "' && env -i PATH='" + (dir.path() / "bin").string() +
                                    "' TMPDIR='" + (dir.path() / "tmp").string() + "' WORK='" + dir.str() +
                                    "' /bin/sh script.sh > output.txt 2>&1";
        int raw = std::system(command.c_str());
        // std::system returns a wait status: WEXITSTATUS gives the script's exit code, and a
        // script that did not exit normally reads as -1.
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readFile(dir.path() / "output.txt")};
    }

    bool tempFolderEmpty() const { return std::filesystem::is_empty(dir.path() / "tmp"); }

    // Members are initialised before the constructor body runs, so the body can already fill the
    // folder; it is public so tests can read what fakes write there.
    TempDir dir;
};

// Each case gets a fresh ScriptRun, so the calls file starts empty; with both tools present only
// brew may be called.
TEST(AgentScripts, InstallPrefersHomebrewThenNpm) {
    struct Case {
        EngineChoice engine;
        bool brew;
        bool npm;
        std::string expectedCall;
    };
    const Case cases[] = {
        {EngineChoice::codex, true, true, "brew install codex"},
        {EngineChoice::codex, false, true, "npm install -g @openai/codex"},
        {EngineChoice::gemini, true, false, "brew install gemini-cli"},
        {EngineChoice::gemini, false, true, "npm install -g @google/gemini-cli"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expectedCall);
        ScriptRun run;
        // The fake appends "brew" and its arguments to the calls file, one line per invocation.
        if (c.brew) run.fake("brew", "echo \"brew $*\" >> \"$WORK/calls\"\n");
        if (c.npm) run.fake("npm", "echo \"npm $*\" >> \"$WORK/calls\"\n");
        auto result = run.run(*installScript(c.engine));
        EXPECT_EQ(result.status, 0);
        // Exactly one call line is expected, proving the script ran one install and did not also
        // try the other tool.
        EXPECT_EQ(readFile(run.dir.path() / "calls"), c.expectedCall + "\n");
        // The byte escape must match, in UTF-8, the arrow character the script prints.
        EXPECT_NE(result.output.find("\033[1mDone.\033[0m Back in Veyra, pick " + displayName(c.engine) +
                                     " (or Automatic) under Settings \xe2\x86\x92 AI.\n"),
                  std::string::npos);
        EXPECT_TRUE(result.output.ends_with("You can close this window.\n"));
    }
}

TEST(AgentScripts, InstallWithoutHomebrewOrNpmGivesAdviceAndTheStatus) {
    // No fakes are written, so the private PATH has neither brew nor npm and command -v fails for
    // both.
    ScriptRun run;
    auto result = run.run(*installScript(EngineChoice::codex));
    EXPECT_EQ(result.status, 0);  // the script ends with its last printf
    // The whole output is compared, so the advice line, the exit 1 from false and the closing
    // lines must appear in exactly this order.
    EXPECT_EQ(result.output,
              "\n\033[1mVeyra \xe2\x86\x92 installing Codex CLI\033[0m\n"
              "If this fails, see: https://github.com/openai/codex\n\n"
              "Neither Homebrew nor Node.js is installed. Install Homebrew from https://brew.sh and run this again.\n"
              "\n\033[1mThe install did not finish (exit 1).\033[0m See https://github.com/openai/codex\n"
              "You can close this window.\n");
}

TEST(AgentScripts, AFailingInstallReportsItsStatus) {
    ScriptRun run;
    // The failing brew's status 7 becomes the if statement's status, which status=$? then reports.
    run.fake("brew", "exit 7\n");
    auto result = run.run(*installScript(EngineChoice::gemini));
    EXPECT_NE(result.output.find("The install did not finish (exit 7)."), std::string::npos);
}

TEST(AgentScripts, LoginRunsTheSignInCommand) {
    ScriptRun run;
    // The fake records its argument count, so "gemini 0" proves the sign-in command runs with no
    // arguments.
    run.fake("gemini", "echo \"gemini $#\" >> \"$WORK/calls\"\n");
    auto result = run.run(*loginScript(EngineChoice::gemini));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(readFile(run.dir.path() / "calls"), "gemini 0\n");
    EXPECT_TRUE(result.output.ends_with(
        "\n\033[1mDone.\033[0m Back in Veyra, Gemini CLI should now show as signed in. You can close this window.\n"));
}

// The Claude Code step, with a fake curl that records its arguments and serves the installer to -o.
class ClaudeCodeInstall : public ::testing::Test {
protected:
    // The installer's first line runs it; only its last line leaves the mark, as a long script does its work at
    // the end.
    const std::string installer = "#!/bin/bash\necho started > \"$WORK/installer-started\"\n"
                                  "echo ran > \"$WORK/installer-ran\"\n";

    // `served`: what curl writes to the file before it ends with `status` (curl -f exits 22 on an HTTP error,
    // 18 on a transfer cut short).
    void fakeCurl(const std::string& served, int status) {
        // Written to the work folder so the fake can copy it when the script calls it.
        run.dir.write("served", served);
        // The fake logs its whole argument list on one line, finds the path after -o, copies the
        // served bytes there and only then exits with the given status, so a file can be present
        // even when the status reports failure.
        run.fake("curl", "echo \"$*\" >> \"$WORK/curl-calls\"\nout=\nwhile [ $# -gt 0 ]; do\n"
                         "  case \"$1\" in -o) out=$2; shift ;; esac\n  shift\ndone\n"
                         "cat \"$WORK/served\" > \"$out\"\nexit " + std::to_string(status) + "\n");
    }

    bool installerStarted() const { return std::filesystem::exists(run.dir.path() / "installer-started"); }
    bool installerRan() const { return std::filesystem::exists(run.dir.path() / "installer-ran"); }

    // Shared by every step of a test, so the marks and the curl-calls file accumulate across loop
    // iterations.
    ScriptRun run;
};

TEST_F(ClaudeCodeInstall, RunsTheWholeInstallerFromTheVendorsHostOverHTTPSOnly) {
    // A whole installer with status 0 must run it, print Done and leave TMPDIR empty, so the
    // downloaded file is removed after running.
    fakeCurl(installer, 0);
    auto result = run.run(*installScript(EngineChoice::claudeCode));
    EXPECT_TRUE(installerRan());
    EXPECT_NE(result.output.find("Done."), std::string::npos);
    EXPECT_TRUE(run.tempFolderEmpty());
    // One download, into a private temporary file, HTTPS only (redirects included), TLS 1.2 or later, failing on
    // an HTTP error; no checksum file is asked for.
    const auto calls = readFile(run.dir.path() / "curl-calls");
    // The download must land directly inside TMPDIR; the file name after the slash is not checked,
    // only the prefix of the argument list.
    const std::string prefix = "--proto =https --tlsv1.2 -fsSL https://claude.ai/install.sh -o " +
                               (run.dir.path() / "tmp").string() + "/";
    EXPECT_EQ(calls.substr(0, prefix.size()), prefix) << calls;
    // One newline in the log means curl was invoked exactly once.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), '\n'), 1) << calls;
}

TEST_F(ClaudeCodeInstall, RunsNothingWhenTheDownloadFailsMidwayOrBringsNothing) {
    struct Case {
        const char* name;
        std::string served;
        int status;
    };
    // "#!/bin/bash" is 11 characters, so its newline sits at index 11, and searching from 12 finds
    // the end of the started line; the cut-short file thus holds a command that would leave the
    // started mark if run. The cases also cover a complete file with a failing status, a failing
    // status with no body, and an empty file with status 0.
    const Case cases[] = {
        {"cut short after its first command", installer.substr(0, installer.find('\n', 12) + 1), 18},
        {"all of it, then a failure", installer, 56},
        {"an HTTP error", "", 22},
        {"empty", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rewrites the served file and the fake each iteration; since no case may create the
        // started mark, a mark left by one case would also fail every later one.
        fakeCurl(c.served, c.status);
        auto result = run.run(*installScript(EngineChoice::claudeCode));
        EXPECT_FALSE(installerStarted());
        EXPECT_NE(result.output.find("The installer could not be downloaded whole, so nothing was run.\n"),
                  std::string::npos)
            << result.output;
        EXPECT_NE(result.output.find("The install did not finish (exit 1)."), std::string::npos) << result.output;
        // Even a failed or partial download must leave no file in TMPDIR.
        EXPECT_TRUE(run.tempFolderEmpty());
    }
}

TEST_F(ClaudeCodeInstall, WithoutCurlNothingRuns) {
    // Without a fake curl the private PATH has no curl, so the download step fails, nothing runs
    // and the status reported is 1.
    auto result = run.run(*installScript(EngineChoice::claudeCode));
    EXPECT_FALSE(installerRan());
    EXPECT_NE(result.output.find("The install did not finish (exit 1)."), std::string::npos);
}

}  // namespace
}  // namespace veyra
