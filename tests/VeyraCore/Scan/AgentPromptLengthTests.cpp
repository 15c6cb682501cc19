#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "ScanTestSupport.hpp"
#include "VeyraCore/Analyst/ClaudeCodeAnalyst.hpp"
#include "VeyraCore/Analyst/CodexAnalyst.hpp"
#include "VeyraCore/Analyst/GeminiAnalyst.hpp"
#include "VeyraCore/Models/Fact.hpp"
#include "support/AgentMachine.hpp"
#include "support/FakeAgent.hpp"

using namespace veyra;
using namespace veyra::test;
using namespace std::chrono_literals;

namespace {

std::string verdictJSON() { return verdictOf(VerdictKind::suspicious, Recommendation::investigate).toJSON().data(); }

// Each agent the way a signed-in one answers, and the analyst that runs it.
struct Agent {
    std::string name;
    FakeAgent::Behaviour behaviour;
    std::function<std::unique_ptr<Analyst>(const std::string& path, const AgentSystem& system)> make;
};

std::vector<Agent> agents() {
    const auto claudeAnswer = JSONValue::object({{"type", "result"},
                                                 {"is_error", false},
                                                 {"result", verdictJSON()},
                                                 {"session_id", "s-1"}})
                                  .data();
    return {
        {"claude", {.stdout = claudeAnswer},
         [](const std::string& path, const AgentSystem& system) {
             return std::make_unique<ClaudeCodeAnalyst>(path, "", 30s, system);
         }},
        {"codex", {.answerFile = verdictJSON()},
         [](const std::string& path, const AgentSystem& system) {
             return std::make_unique<CodexAnalyst>(path, "", 30s, system);
         }},
        {"gemini", {.stdout = JSONValue::object({{"response", verdictJSON()}}).data()},
         [](const std::string& path, const AgentSystem& system) {
             return std::make_unique<GeminiAnalyst>(path, "", 30s, system);
         }},
    };
}

}  // namespace

// The program under review writes its Info.plist, and so the length of its usage descriptions: however long they
// are, every agent is still given a prompt the system lets it start with, and the record keeps them whole.
TEST(AgentPromptLength, LongUsageDescriptionsStillLetEveryAgentStart) {
    std::string many;
    for (int index = 0; index < 1000; ++index) {
        many += (index ? "\n" : "") + ("NSKey" + std::to_string(index) + "UsageDescription: ") + std::string(2048, 'm');
    }
    const std::string huge(200 * 1024, 'x');
    struct Case {
        std::string name;
        std::map<std::string, std::string> facts;
    };
    const std::vector<Case> cases = {
        {"one of 200 KB",
         {{Fact::usageDescription, huge}, {Fact::usageDescriptions, "NSCameraUsageDescription: " + huge}}},
        {"1,000 of 2 KB", {{Fact::usageDescriptions, many}}},
    };
    AgentMachine machine;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScanBench bench;
        bench.addCheck(item("info_plist", c.facts, EvidenceStatus::info, 0, "com.example.tool"));
        auto asked = bench.scriptedAnalyst("codex");
        asked->onAnalyze = [](auto&&...) {
            return analysisResult(verdictOf(VerdictKind::suspicious, Recommendation::investigate), "codex");
        };
        const auto record = bench.pipeline().run(cameraPrompt(), presetSubject(), {});
        const auto declared = std::find_if(record.evidence.begin(), record.evidence.end(),
                                           [](const auto& item) { return item.key == EvidenceKey::declarations; });
        ASSERT_NE(declared, record.evidence.end());
        EXPECT_EQ(declared->facts, c.facts);
        ASSERT_EQ(asked->requests.size(), 1u);
        const auto& request = asked->requests[0];
        EXPECT_TRUE(request.bundle.claims.at("usage_descriptions").ends_with(EvidenceBundle::cutMark));

        for (const auto& agent : agents()) {
            SCOPED_TRACE(agent.name);
            const FakeAgent fake(machine.root.path() / (agent.name + std::to_string(&c - cases.data())), agent.name,
                                 agent.behaviour);
            const auto analyst = agent.make(fake.path(), machine.system());
            NoTools tools;
            try {
                const auto result = analyst->analyze(request, tools, {});
                EXPECT_EQ(result.verdict.verdict, VerdictKind::suspicious);
            } catch (const std::exception& error) {
                ADD_FAILURE() << error.what();
            }
            EXPECT_EQ(fake.runs().size(), 1u);
        }
    }
}
