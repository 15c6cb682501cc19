#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>

#include "VeyraCore/Settings/EngineChoice.hpp"
#include "support/TempDir.hpp"

namespace veyra {
namespace {

using test::readFile;
using test::TempDir;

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

// Head and tail of the Claude Code install script around its one verified-download step.
const char* const kClaudeCodeInstallHead = R"SCRIPT(#!/bin/sh
# Veyra: install Claude Code
# If this does not work, see https://docs.anthropic.com/en/docs/claude-code/quickstart
printf '\n\033[1mVeyra → installing Claude Code\033[0m\n'
printf 'If this fails, see: https://docs.anthropic.com/en/docs/claude-code/quickstart\n\n'
)SCRIPT";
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

    const auto step = *installCommand(EngineChoice::claudeCode);
    EXPECT_EQ(step.find('\n'), std::string::npos);
    EXPECT_EQ(installScript(EngineChoice::claudeCode), kClaudeCodeInstallHead + step + kClaudeCodeInstallTail);
}

// Runs a script with /bin/sh in a folder whose PATH holds only the given fake tools and a few real basics, so
// nothing is ever downloaded or installed.
class ScriptRun {
public:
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

    void fake(const std::string& name, const std::string& body) { dir.script("bin/" + name, "#!/bin/sh\n" + body); }

    struct Result {
        int status;
        std::string output;
    };
    Result run(const std::string& script) {
        dir.write("script.sh", script);
        const std::string command = "cd '" + dir.str() + "' && env -i PATH='" + (dir.path() / "bin").string() +
                                    "' TMPDIR='" + (dir.path() / "tmp").string() + "' WORK='" + dir.str() +
                                    "' /bin/sh script.sh > output.txt 2>&1";
        int raw = std::system(command.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readFile(dir.path() / "output.txt")};
    }

    bool tempFolderEmpty() const { return std::filesystem::is_empty(dir.path() / "tmp"); }

    TempDir dir;
};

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
        if (c.brew) run.fake("brew", "echo \"brew $*\" >> \"$WORK/calls\"\n");
        if (c.npm) run.fake("npm", "echo \"npm $*\" >> \"$WORK/calls\"\n");
        auto result = run.run(*installScript(c.engine));
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(readFile(run.dir.path() / "calls"), c.expectedCall + "\n");
        EXPECT_NE(result.output.find("\033[1mDone.\033[0m Back in Veyra, pick " + displayName(c.engine) +
                                     " (or Automatic) under Settings \xe2\x86\x92 AI.\n"),
                  std::string::npos);
        EXPECT_TRUE(result.output.ends_with("You can close this window.\n"));
    }
}

TEST(AgentScripts, InstallWithoutHomebrewOrNpmGivesAdviceAndTheStatus) {
    ScriptRun run;
    auto result = run.run(*installScript(EngineChoice::codex));
    EXPECT_EQ(result.status, 0);  // the script ends with its last printf
    EXPECT_EQ(result.output,
              "\n\033[1mVeyra \xe2\x86\x92 installing Codex CLI\033[0m\n"
              "If this fails, see: https://github.com/openai/codex\n\n"
              "Neither Homebrew nor Node.js is installed. Install Homebrew from https://brew.sh and run this again.\n"
              "\n\033[1mThe install did not finish (exit 1).\033[0m See https://github.com/openai/codex\n"
              "You can close this window.\n");
}

TEST(AgentScripts, AFailingInstallReportsItsStatus) {
    ScriptRun run;
    run.fake("brew", "exit 7\n");
    auto result = run.run(*installScript(EngineChoice::gemini));
    EXPECT_NE(result.output.find("The install did not finish (exit 7)."), std::string::npos);
}

TEST(AgentScripts, LoginRunsTheSignInCommand) {
    ScriptRun run;
    run.fake("gemini", "echo \"gemini $#\" >> \"$WORK/calls\"\n");
    auto result = run.run(*loginScript(EngineChoice::gemini));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(readFile(run.dir.path() / "calls"), "gemini 0\n");
    EXPECT_TRUE(result.output.ends_with(
        "\n\033[1mDone.\033[0m Back in Veyra, Gemini CLI should now show as signed in. You can close this window.\n"));
}

// The Claude Code step: a fake curl serves the installer and its checksum file, fake shasum hashes with sha256sum.
class ClaudeCodeInstall : public ::testing::Test {
protected:
    const std::string installer = "#!/bin/bash\necho ran > \"$WORK/installer-ran\"\n";

    void SetUp() override {
        run.dir.write("served/installer", installer);
        run.fake("shasum", "[ \"$1\" = -a ] && [ \"$2\" = 256 ] || exit 2\nexec sha256sum \"$3\"\n");
    }

    // curl: records its arguments; the installer address writes the served installer to -o, the checksum address
    // prints the given checksum text; failing addresses exit 22 like curl -f.
    void fakeCurl(const std::string& checksumText, bool installerFails = false, bool checksumFails = false) {
        run.dir.write("served/checksum", checksumText);
        std::string body = "echo \"$*\" >> \"$WORK/curl-calls\"\nout=\nurl=\nwhile [ $# -gt 0 ]; do\n"
                           "  case \"$1\" in -o) out=$2; shift ;; https://*) url=$1 ;; esac\n  shift\ndone\n"
                           "case \"$url\" in\n"
                           "  *.sha256) " +
                           std::string(checksumFails ? "exit 22" : "cat \"$WORK/served/checksum\"") +
                           " ;;\n"
                           "  *) " +
                           std::string(installerFails ? "exit 22" : "cat \"$WORK/served/installer\" > \"$out\"") +
                           " ;;\nesac\n";
        run.fake("curl", body);
    }

    std::string installerDigest() {
        ScriptRun hasher;
        hasher.dir.write("f", installer);
        return hasher.run("sha256sum f | cut -d ' ' -f 1 | tr -d '\\n'").output;
    }

    bool installerRan() const { return std::filesystem::exists(run.dir.path() / "installer-ran"); }

    ScriptRun run;
};

TEST_F(ClaudeCodeInstall, RunsTheInstallerOnlyWhenItMatchesThePublishedChecksum) {
    std::string upper = installerDigest();
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& checksum : {installerDigest(), installerDigest() + "  install.sh\n", upper + "\r\n"}) {
        SCOPED_TRACE(checksum);
        std::filesystem::remove(run.dir.path() / "installer-ran");
        fakeCurl(checksum);
        auto result = run.run(*installScript(EngineChoice::claudeCode));
        EXPECT_TRUE(installerRan());
        EXPECT_NE(result.output.find("Done."), std::string::npos);
        EXPECT_TRUE(run.tempFolderEmpty());
    }
    // Both downloads insist on HTTPS, redirects included.
    const auto calls = readFile(run.dir.path() / "curl-calls");
    EXPECT_NE(calls.find("--proto =https --tlsv1.2 -fsSL https://"), std::string::npos);
}

TEST_F(ClaudeCodeInstall, RunsNothingOnAMismatchOrAFailedDownload) {
    struct Case {
        const char* name;
        std::string checksum;
        bool installerFails;
        bool checksumFails;
    };
    const Case cases[] = {
        {"mismatch", std::string(64, '0'), false, false},
        {"empty checksum", "", false, false},
        {"installer download fails", installerDigest(), true, false},
        {"checksum download fails", installerDigest(), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakeCurl(c.checksum, c.installerFails, c.checksumFails);
        auto result = run.run(*installScript(EngineChoice::claudeCode));
        EXPECT_FALSE(installerRan());
        EXPECT_NE(result.output.find("The install did not finish (exit 1)."), std::string::npos) << result.output;
        EXPECT_TRUE(run.tempFolderEmpty());
    }
}

TEST_F(ClaudeCodeInstall, WithoutCurlNothingRuns) {
    auto result = run.run(*installScript(EngineChoice::claudeCode));
    EXPECT_FALSE(installerRan());
    EXPECT_NE(result.output.find("The install did not finish (exit 1)."), std::string::npos);
}

}  // namespace
}  // namespace veyra
