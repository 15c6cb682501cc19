/*
 * Tests AgentAuth::isSignedIn, which answers true, false or nullopt for an engine, given an
 * optional executable path, a Platform and the machine's system view. AuthRig wires a test
 * machine, a process inspector and a fake Security framework into the Platform, and FakeAgent
 * scripts print set output while recording each run's arguments and environment. For claudeCode a
 * non-empty vendor key decides first; otherwise the executable's signature must pass before its
 * "auth status" runs. codex runs "login status" and falls back to a credential file, gemini reads
 * keys and then a file, and the other engines give nullopt.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "VeyraMac/Agents/AgentAuth.hpp"
#include "VeyraMac/Agents/CLIAgentEnvironment.hpp"
#include "support/AgentMachine.hpp"
#include "support/FakeAgent.hpp"
#include "support/FakeSecurityFramework.hpp"
#include "support/FixedProcessInspector.hpp"

namespace veyra {
namespace {

using namespace std::chrono_literals;
using test::FakeAgent;

// A signing dictionary of Claude Code: Developer ID, the vendor's team and the hardened runtime unless told
// otherwise.
JSONValue claudeSigning(const std::string& team = "Q6L2SF6YDW", int flags = 0x10000) {
    // The certificate subject carries the same team as kSecCodeInfoTeamIdentifier, so a different
    // team argument changes both at once.
    const auto leaf = JSONValue::object({{"$certificate", "Developer ID Application: Anthropic PBC (" + team + ")"}});
    const auto info = JSONValue::object({
        {"kSecCodeInfoIdentifier", "com.anthropic.claude-code"},
        {"kSecCodeInfoTeamIdentifier", team},
        {"kSecCodeInfoFlags", flags},
        {"kSecCodeInfoCertificates", JSONValue::array({leaf})},
    });
    // The fake framework reads its answer from this nesting; status 0 with this info is what the
    // trusted cases use.
    return JSONValue::object(
        {{"signing", JSONValue::object({{"6", JSONValue::object({{"status", 0}, {"info", info}})}})}});
}

struct AuthRig {
    // Home is the test machine's home folder, where credential files are written; process command
    // lines come from FakeAgent::commandLineOf.
    AuthRig() {
        platform.home = machine.home().string();
        auto processes = std::make_shared<test::FixedProcessInspector>();
        processes->commandLines = FakeAgent::commandLineOf;
        platform.processes = processes;
    }

    // The Security framework knows the executables listed (by their resolved paths), nothing else. A fake agent is
    // a script, whose process runs its interpreter: a process checked before it runs is taken for the script it
    // was started with.
    void sign(const std::map<std::string, JSONValue>& signings) {
        JSONValue::Object paths;
        // Paths are stored resolved, so an agent reached through a symlink is still found.
        for (const auto& [path, signing] : signings) paths[std::filesystem::canonical(path).string()] = signing;
        // Each call replaces both the framework and the signature cache, so signings and cached
        // verdicts from an earlier call never carry over in a rig reused across cases.
        security = std::make_shared<test::FakeSecurityFramework>(JSONValue::object({{"paths", JSONValue(paths)}}));
        security->answersAs = FakeAgent::scriptRunBy;
        platform.security = security;
        platform.signatures = std::make_shared<SignatureCache>(security);
    }
    // Forwards to isSignedIn with the machine's system view; the five-second default is shortened
    // in the overrun tests.
    std::optional<bool> ask(EngineChoice engine, const std::optional<std::string>& executable,
                            std::chrono::nanoseconds timeout = 5s) {
        return AgentAuth::isSignedIn(engine, executable, platform, machine.system(), timeout);
    }
    // Writes "{}" under the home folder, the only content these tests give a credential file.
    void credentials(const std::string& relative) const { machine.root.write("home/" + relative, "{}"); }

    test::AgentMachine machine;
    Platform platform;
    std::shared_ptr<test::FakeSecurityFramework> security;
};

TEST(AgentAuthTests, ClaudeCodeAsksItsTrustedExecutable) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> variables;
        FakeAgent::Behaviour behaviour;
        std::optional<bool> expected;
    };
    // A non-empty key decides true without a run. Otherwise a loggedIn field in the output decides
    // whatever the status, then "not logged in" or "not authenticated", in either case and on
    // either stream, says false, and any other output leaves the answer to the exit status.
    const Case cases[] = {
        {"a key", {{"ANTHROPIC_API_KEY", "sk-ant"}}, {.stdout = "Not logged in\n"}, true},
        {"an empty key counts as none", {{"ANTHROPIC_API_KEY", ""}}, {.stdout = "Not logged in\n"}, false},
        {"an auth token", {{"ANTHROPIC_AUTH_TOKEN", "tok"}}, {.stdout = "Not logged in\n"}, true},
        {"an OAuth token", {{"CLAUDE_CODE_OAUTH_TOKEN", "tok"}}, {.stdout = "Not logged in\n"}, true},
        {"empty tokens count as none", {{"ANTHROPIC_AUTH_TOKEN", ""}, {"CLAUDE_CODE_OAUTH_TOKEN", ""}},
         {.stdout = "Not logged in\n"}, false},
        {"logged-in field false", {}, {.stdout = "{\n  \"loggedIn\": false,\n  \"authMethod\": \"none\"\n}\n"}, false},
        {"logged-in field true, failing status", {}, {.stdout = "{\"LoggedIn\" : true}\n", .status = 1}, true},
        {"not logged in", {}, {.stderr = "Not Logged In. Run claude auth login\n"}, false},
        {"not authenticated", {}, {.stdout = "Not authenticated\n"}, false},
        {"unrelated text, status 0", {}, {.stdout = "Claude Code 2.1.0\n"}, true},
        {"unrelated text, status 1", {}, {.stdout = "Claude Code 2.1.0\n", .status = 1}, false},
        {"nothing, status 0", {}, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AuthRig rig;
        rig.machine.environment.insert(c.variables.begin(), c.variables.end());
        // These are set in every case so that the run's environment can be checked for dropping
        // them.
        rig.machine.environment["CLAUDECODE"] = "1";
        rig.machine.environment["VEYRA_STORE_INTEGRITY_KEY"] = "secret";
        const FakeAgent claude(rig.machine.agents(), "claude", c.behaviour);
        rig.sign({{claude.path(), claudeSigning()}});
        EXPECT_EQ(rig.ask(EngineChoice::claudeCode, claude.path()), c.expected);
        // Any non-empty key must give the answer without starting the agent.
        if (std::any_of(c.variables.begin(), c.variables.end(), [](const auto& v) { return !v.second.empty(); })) {
            EXPECT_TRUE(claude.runs().empty());
            continue;
        }
        const auto runs = claude.runs();
        EXPECT_EQ(runs.size(), 1u);
        if (runs.empty()) continue;
        EXPECT_EQ(runs[0].arguments, (std::vector<std::string>{"auth", "status"}));
        EXPECT_EQ(runs[0].environment.at("NO_COLOR"), "1");
        EXPECT_EQ(runs[0].environment.count("CLAUDECODE"), 0u);
        EXPECT_EQ(runs[0].environment.count("VEYRA_STORE_INTEGRITY_KEY"), 0u);
    }
}

TEST(AgentAuthTests, ClaudeCodeThatIsNotTrustedIsNeverRun) {
    AuthRig rig;
    const FakeAgent claude(rig.machine.agents(), "claude", {.stdout = "{\"loggedIn\": true}\n"});
    // An empty key counts as none, so the answer rests on the executable alone.
    rig.machine.environment["ANTHROPIC_API_KEY"] = "";
    struct Case {
        const char* name;
        std::optional<JSONValue> signing;
    };
    const Case cases[] = {
        {"another team", claudeSigning("AB12CD34EF")},
        {"no hardened runtime", claudeSigning("Q6L2SF6YDW", 0)},
        {"unsigned", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, JSONValue> signings;
        // "unsigned" leaves the map empty, so the fake framework knows nothing of the path.
        if (c.signing) signings[claude.path()] = *c.signing;
        rig.sign(signings);
        // Untrusted gives nullopt, not false: no verdict is made.
        EXPECT_EQ(rig.ask(EngineChoice::claudeCode, claude.path()), std::nullopt);
    }
    // Without an executable path there is nothing to verify, and the answer is nullopt.
    EXPECT_EQ(rig.ask(EngineChoice::claudeCode, std::nullopt), std::nullopt);
    EXPECT_TRUE(claude.runs().empty());

    // Trusted but not executable: the runner fails, which gives nothing.
    const auto plain = rig.machine.root.write("agents/claude-plain", "#!/bin/sh\nexit 0\n");
    rig.sign({{plain.string(), claudeSigning()}});
    EXPECT_EQ(rig.ask(EngineChoice::claudeCode, plain.string()), std::nullopt);
}

TEST(AgentAuthTests, ClaudeCodeRunsThePathThatWasVerified) {
    AuthRig rig;
    const FakeAgent claude(rig.machine.agents(), "claude", {.stdout = "{\"loggedIn\": true}\n"});
    const FakeAgent other(rig.machine.root.path() / "elsewhere", "claude", {.stdout = "{\"loggedIn\": true}\n"});
    const auto link = rig.machine.bin() / "claude";
    std::filesystem::create_symlink(claude.path(), link);
    rig.sign({{claude.path(), claudeSigning()}});
    // The link is re-pointed while the signature is being checked.
    rig.security->onValidity = [&](const std::string&, uint32_t) {
        std::filesystem::remove(link);
        std::filesystem::create_symlink(other.path(), link);
    };
    EXPECT_EQ(rig.ask(EngineChoice::claudeCode, link.string()), true);
    EXPECT_EQ(claude.runs().size(), 1u);
    EXPECT_TRUE(other.runs().empty());
}

// The program under review may move another program over the path the moment its signature has been checked
// (here: as the status command's environment is read, after the check): the status child, stopped before its
// first instruction, is checked again and that program is never run (had it run, its exit status 0 would have said
// signed in).
TEST(AgentAuthTests, AProgramSwappedInAfterTheCheckIsNotRunForTheStatus) {
    AuthRig rig;
    const FakeAgent claude(rig.machine.agents(), "claude", {.stdout = "{\"loggedIn\": true}\n"});
    const auto other = rig.machine.root.path() / "other";
    std::filesystem::copy_file("/bin/true", other);
    rig.sign({{claude.path(), claudeSigning()}});
    const auto verified = std::filesystem::canonical(claude.path()).string();
    bool checked = false;
    rig.security->onValidity = [&](const std::string& path, uint32_t) { checked = checked || path == verified; };
    auto system = rig.machine.system();
    // Wraps the original environment reader, captured by value, so the rename happens only when
    // the status command's environment is read, after the verified path has been checked.
    system.environment = [&, environment = system.environment] {
        if (checked && std::filesystem::exists(other)) std::filesystem::rename(other, verified);
        return environment();
    };
    EXPECT_EQ(AgentAuth::isSignedIn(EngineChoice::claudeCode, claude.path(), rig.platform, system, 5s),
              std::nullopt);
    EXPECT_TRUE(checked);
    // "other" is gone, so the rename took place, yet the checked script recorded no run.
    EXPECT_FALSE(std::filesystem::exists(other));
    EXPECT_TRUE(claude.runs().empty());
}

TEST(AgentAuthTests, CodexAsksItsStatusThenItsCredentialFile) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> variables;
        std::optional<FakeAgent::Behaviour> behaviour;  // none: no executable given
        bool credentialFile;
        std::optional<bool> expected;
    };
    // A non-empty OPENAI_API_KEY gives true without a run. Otherwise "logged in" or "not logged
    // in" in the output decides, even against the credential file, and output that says neither,
    // or no executable at all, leaves the answer to the file.
    const Case cases[] = {
        {"a key", {{"OPENAI_API_KEY", "sk"}}, FakeAgent::Behaviour{.stdout = "Not logged in\n"}, false, true},
        {"not logged in beats the file", {}, FakeAgent::Behaviour{.stderr = "NOT LOGGED IN\n", .status = 1}, true,
         false},
        {"logged in", {{"OPENAI_API_KEY", ""}}, FakeAgent::Behaviour{.stdout = "Logged In using ChatGPT\n"}, false,
         true},
        {"nothing recognisable, file", {}, FakeAgent::Behaviour{.stdout = "codex-cli 0.50.0\n"}, true, true},
        {"nothing recognisable, no file", {}, FakeAgent::Behaviour{.status = 2}, false, false},
        {"no executable, file", {}, std::nullopt, true, true},
        {"no executable, no file", {}, std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AuthRig rig;
        rig.machine.environment.insert(c.variables.begin(), c.variables.end());
        if (c.credentialFile) rig.credentials(".codex/auth.json");
        std::optional<FakeAgent> codex;
        if (c.behaviour) codex.emplace(rig.machine.agents(), "codex", *c.behaviour);
        // An absent agent passes nullopt as the executable.
        EXPECT_EQ(rig.ask(EngineChoice::codex, codex ? std::optional(codex->path()) : std::nullopt), c.expected);
        // Runs are checked only where OPENAI_API_KEY is not set at all; the case with an empty key
        // is not checked here.
        if (codex && !c.variables.count("OPENAI_API_KEY")) {
            EXPECT_EQ(codex->runs().size(), 1u);
            if (codex->runs().empty()) continue;
            EXPECT_EQ(codex->runs()[0].arguments, (std::vector<std::string>{"login", "status"}));
        }
    }
}

TEST(AgentAuthTests, StatusCommandsThatFailOrOverrunAreJudgedAsTheRuleSays) {
    AuthRig rig;
    // The file stays in place for every call below, so a false answer means the status output
    // overrode it.
    rig.credentials(".codex/auth.json");
    // A Codex that cannot be started falls back to its credential file.
    EXPECT_EQ(rig.ask(EngineChoice::codex, (rig.machine.agents() / "missing").string()), true);

    // A run stopped at its limit is judged on what it printed: a status that never came is not 0.
    const auto slowCodex =
        rig.machine.root.script("agents/codex", "#!/bin/sh\nprintf 'Not logged in\\n'\nexec /bin/sleep 30\n");
    // The script prints and then sleeps past the 200ms limit; its printed text still decides false
    // over the credential file.
    EXPECT_EQ(rig.ask(EngineChoice::codex, slowCodex.string(), 200ms), false);
    const auto slowClaude =
        rig.machine.root.script("agents/claude", "#!/bin/sh\nprintf 'Claude Code\\n'\nexec /bin/sleep 30\n");
    rig.sign({{slowClaude.string(), claudeSigning()}});
    // Unrelated text with status 0 would mean true, but a run killed at the limit has no status 0,
    // so the answer is false.
    EXPECT_EQ(rig.ask(EngineChoice::claudeCode, slowClaude.string(), 200ms), false);
}

TEST(AgentAuthTests, GeminiReadsItsKeysThenItsCredentialFile) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> variables;
        bool credentialFile;
        bool expected;
    };
    // A GEMINI_API_KEY that is set, even to an empty value, is the key looked at, so
    // GOOGLE_API_KEY is ignored; the credential file still counts.
    const Case cases[] = {
        {"Gemini key", {{"GEMINI_API_KEY", "g"}}, false, true},
        {"Google key", {{"GOOGLE_API_KEY", "k"}}, false, true},
        {"an empty Gemini key hides the Google key", {{"GEMINI_API_KEY", ""}, {"GOOGLE_API_KEY", "k"}}, false, false},
        {"the same with the file", {{"GEMINI_API_KEY", ""}, {"GOOGLE_API_KEY", "k"}}, true, true},
        {"no key, no file", {}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AuthRig rig;
        rig.machine.environment.insert(c.variables.begin(), c.variables.end());
        if (c.credentialFile) rig.credentials(".gemini/oauth_creds.json");
        // No status command is run for Gemini.
        const FakeAgent gemini(rig.machine.agents(), "gemini", {.stdout = "logged in\n"});
        EXPECT_EQ(rig.ask(EngineChoice::gemini, gemini.path()), c.expected);
        EXPECT_TRUE(gemini.runs().empty());
    }
    // The home folder is taken without its trailing slash.
    AuthRig rig;
    rig.credentials(".gemini/oauth_creds.json");
    rig.platform.home += "/";
    EXPECT_EQ(rig.ask(EngineChoice::gemini, std::nullopt), true);
}

TEST(AgentAuthTests, OtherEnginesGiveNothing) {
    AuthRig rig;
    rig.machine.environment["ANTHROPIC_API_KEY"] = "sk-ant";
    const FakeAgent claude(rig.machine.agents(), "claude", {.stdout = "{\"loggedIn\": true}\n"});
    // Even with a key set and an agent present, these engines give nullopt and start nothing.
    for (const auto engine : {EngineChoice::auto_, EngineChoice::claudeAPI, EngineChoice::appleIntelligence,
                              EngineChoice::local, EngineChoice::none}) {
        EXPECT_EQ(rig.ask(engine, claude.path()), std::nullopt) << rawValue(engine);
    }
    EXPECT_TRUE(claude.runs().empty());
}

TEST(AgentAuthTests, TheStatusEnvironmentKeepsEverythingButTheAgentMarkersAndOurSecrets) {
    test::AgentMachine machine;
    // CLAUDECODE, CLAUDE_CODE_ENTRYPOINT, VEYRA_STORE_INTEGRITY_KEY, VEYRA_SUBJECT_PATH,
    // VIRUSTOTAL_API_KEY and both vendor keys are dropped; NO_COLOR is forced from 0 to 1; PATH
    // and TERM pass through.
    machine.environment = {{"CLAUDECODE", "1"}, {"CLAUDE_CODE_ENTRYPOINT", "cli"}, {"VEYRA_STORE_INTEGRITY_KEY", "s"},
                           {"VIRUSTOTAL_API_KEY", "v"}, {"TERM", "xterm-256color"}, {"NO_COLOR", "0"},
                           {"ANTHROPIC_API_KEY", "sk-ant"}, {"VEYRA_SUBJECT_PATH", "/Applications/Other.app"},
                           {"OPENAI_API_KEY", "sk-openai"}, {"PATH", "/bin"}};
    // An agent's status command runs only without a usable key of its vendor: it keeps none.
    EXPECT_EQ(CLIAgentEnvironment::value(machine.system()),
              (Command::Environment{{"NO_COLOR", "1"}, {"PATH", "/bin"}, {"TERM", "xterm-256color"}}));
}

}  // namespace
}  // namespace veyra
