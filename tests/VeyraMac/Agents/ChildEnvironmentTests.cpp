#include <gtest/gtest.h>

#include <cstdlib>

#include "VeyraCore/Analyst/ClaudeCodeAnalyst.hpp"
#include "VeyraCore/Analyst/CodexAnalyst.hpp"
#include "VeyraCore/Analyst/GeminiAnalyst.hpp"
#include "VeyraMac/Platform/LinuxWorkspace.hpp"
#include "support/AgentMachine.hpp"
#include "support/AnalystFixtures.hpp"
#include "support/FakeAgent.hpp"
#include "support/FakeTerminal.hpp"
#include "support/SampleRecords.hpp"

namespace veyra {
namespace {

using test::FakeAgent;
using namespace std::chrono_literals;

const std::vector<std::string> secrets = {"ANTHROPIC_API_KEY",  "ANTHROPIC_AUTH_TOKEN", "CLAUDE_CODE_OAUTH_TOKEN",
                                          "OPENAI_API_KEY",     "GEMINI_API_KEY",       "GOOGLE_API_KEY",
                                          "VIRUSTOTAL_API_KEY", "VEYRA_STORE_INTEGRITY_KEY"};
// Claude Code's own: an API key, or a token it signs in with.
const std::vector<std::string> claudeKeys = {"ANTHROPIC_API_KEY", "ANTHROPIC_AUTH_TOKEN", "CLAUDE_CODE_OAUTH_TOKEN"};

// The secrets an environment holds, each with the value it was given.
std::vector<std::string> secretsIn(const std::map<std::string, std::string>& environment) {
    std::vector<std::string> held;
    for (const auto& name : secrets) {
        if (const auto found = environment.find(name); found != environment.end() && found->second == "v-" + name)
            held.push_back(name);
    }
    return held;
}

// Every child starts without this system's secrets and without any vendor's key; an agent's own children (its
// analyst run, its version probe, the terminal that installs it or signs in to it) get back its own vendor's keys,
// no other. The agents read this process's environment through the agent system, the system tools and the terminal
// through the process itself: both hold every key.
TEST(ChildEnvironmentTests, EachChildGetsOnlyItsOwnVendorsKeys) {
    test::AgentMachine machine;
    for (const auto& name : secrets) {
        machine.environment[name] = "v-" + name;
        ::setenv(name.c_str(), ("v-" + name).c_str(), 1);
    }
    const auto request = AnalysisRequest{.bundle = test::sampleBundle(), .model = "claude-opus-5"};
    const NoTools tools;
    const auto analysis = [&](auto analyst) {
        try {
            analyst.analyze(request, tools, {});
        } catch (const Error&) {
            // The fake's answer holds no verdict: only its environment matters.
        }
    };
    const auto terminal = [&](const std::string& name, std::optional<EngineChoice> agent) {
        return [&, name, agent](const test::TempDir& dir) {
            const test::FakeTerminal fake(dir, name);
            LinuxWorkspace(fake.path(), "/nonexistent/xdg-open")
                .openFiles({"/data/installers/script.command"}, fake.path(), {.activates = true, .agent = agent}, {});
            const auto run = fake.waitForRun();
            return run ? run->environment : std::map<std::string, std::string>{};
        };
    };
    const auto agentRun = [&](const std::string& name, std::function<void(const std::string&)> start) {
        return [&, name, start](const test::TempDir& dir) {
            const FakeAgent fake(dir.path(), name, {.stdout = "1.0"});
            start(fake.path());
            const auto runs = fake.runs();
            return runs.empty() ? std::map<std::string, std::string>{} : runs.front().environment;
        };
    };
    struct Case {
        std::string child;
        std::function<std::map<std::string, std::string>(const test::TempDir&)> environment;
        std::vector<std::string> keys;
    };
    const std::vector<Case> cases = {
        {"codex analyst",
         agentRun("codex", [&](const std::string& path) { analysis(CodexAnalyst(path, "", 5s, machine.system())); }),
         {"OPENAI_API_KEY"}},
        {"gemini analyst",
         agentRun("gemini", [&](const std::string& path) { analysis(GeminiAnalyst(path, "", 5s, machine.system())); }),
         {"GEMINI_API_KEY", "GOOGLE_API_KEY"}},
        {"claude code analyst",
         agentRun("claude",
                  [&](const std::string& path) { analysis(ClaudeCodeAnalyst(path, "", 5s, machine.system())); }),
         claudeKeys},
        {"codex version", agentRun("codex", [&](const std::string& path) { CodexAnalyst::version(path, machine.system()); }),
         {"OPENAI_API_KEY"}},
        {"gemini version",
         agentRun("gemini", [&](const std::string& path) { GeminiAnalyst::version(path, machine.system()); }),
         {"GEMINI_API_KEY", "GOOGLE_API_KEY"}},
        {"claude code version",
         agentRun("claude", [&](const std::string& path) { ClaudeCodeAnalyst::version(path, machine.system()); }),
         claudeKeys},
        {"system tool", agentRun("lsof", [](const std::string& path) { Command::run(path, {"-p", "1"}, 5s); }), {}},
        {"terminal for codex", terminal("codex-terminal", EngineChoice::codex), {"OPENAI_API_KEY"}},
        {"terminal for gemini", terminal("gemini-terminal", EngineChoice::gemini), {"GEMINI_API_KEY", "GOOGLE_API_KEY"}},
        {"terminal for claude code", terminal("claude-terminal", EngineChoice::claudeCode), claudeKeys},
        {"terminal for no agent", terminal("plain-terminal", std::nullopt), {}},
    };
    for (const auto& c : cases) {
        const test::TempDir dir;
        const auto environment = c.environment(dir);
        EXPECT_FALSE(environment.empty()) << c.child;
        EXPECT_EQ(secretsIn(environment), c.keys) << c.child;
    }
    for (const auto& name : secrets) ::unsetenv(name.c_str());
}

}  // namespace
}  // namespace veyra
