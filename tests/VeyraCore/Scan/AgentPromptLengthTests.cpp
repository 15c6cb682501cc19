/*
 * Checks that evidence of extreme size, or full of control characters, still lets each
 * command-line analyst agent start. Each case runs a ScanBench pipeline with a scripted analyst
 * that captures the AnalysisRequest. It checks that the record keeps evidence summaries or facts
 * unchanged, then replays the captured request through three analyst classes that drive FakeAgent
 * executables on an AgentMachine. expectEveryAgentStarts is the shared check: exactly one run per
 * agent, a suspicious verdict parsed back, and no argument reaching
 * AnalystPrompt::promptByteLimit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "ScanTestSupport.hpp"
#include "VeyraCore/Analyst/AnalystPrompt.hpp"
#include "VeyraCore/Analyst/ClaudeCodeAnalyst.hpp"
#include "VeyraCore/Analyst/CodexAnalyst.hpp"
#include "VeyraCore/Analyst/GeminiAnalyst.hpp"
#include "VeyraCore/Models/Fact.hpp"
#include "VeyraCore/Support/Joined.hpp"
#include "support/AgentMachine.hpp"
#include "support/FakeAgent.hpp"

using namespace veyra;
using namespace veyra::test;
using namespace std::chrono_literals;

namespace {

// Serialises the fixed suspicious/investigate verdict that every fake agent returns, so each
// analyst's parsed result can be compared with VerdictKind::suspicious.
std::string verdictJSON() { return verdictOf(VerdictKind::suspicious, Recommendation::investigate).toJSON().data(); }

// Each agent the way a signed-in one answers, and the analyst that runs it.
struct Agent {
    std::string name;
    FakeAgent::Behaviour behaviour;
    // Factory given the fake executable's path and the machine's system; each one builds its
    // analyst with an empty second argument and a 30s duration.
    std::function<std::unique_ptr<Analyst>(const std::string& path, const AgentSystem& system)> make;
};

// Each agent answers in its own shape. The first returns a JSON result object on stdout with the
// verdict as a string inside it. The second writes the verdict to an answer file. The third
// returns a JSON object whose response field holds the verdict string.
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

// Hands the request to each agent: every one starts, with a prompt under the bound, and is given the scan's subject
// whole.
void expectEveryAgentStarts(const AnalysisRequest& request, const AgentMachine& machine, const std::string& tag) {
    for (const auto& agent : agents()) {
        SCOPED_TRACE(agent.name);
        // The fake's path combines the agent's name with the tag, so each call with a different
        // tag gets its own fake and its own run log.
        const FakeAgent fake(machine.root.path() / (agent.name + tag), agent.name, agent.behaviour);
        const auto analyst = agent.make(fake.path(), machine.system());
        NoTools tools;
        // An exception is turned into a test failure, so the remaining agents are still checked.
        try {
            const auto result = analyst->analyze(request, tools, {});
            EXPECT_EQ(result.verdict.verdict, VerdictKind::suspicious);
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
        const auto runs = fake.runs();
        EXPECT_EQ(runs.size(), 1u);
        // Skipping when there are no runs avoids indexing runs[0] after the count check has
        // already failed.
        if (runs.empty()) continue;
        std::size_t longest = 0;
        // The prompt's size is measured as the longest single argument passed to the fake, and
        // that argument must stay below the byte limit.
        for (const auto& argument : runs[0].arguments) longest = std::max(longest, argument.size());
        EXPECT_LT(longest, AnalystPrompt::promptByteLimit);
        // Only the first agent's environment is checked, and only when the request has a subject.
        // VEYRA_SUBJECT_PATH must equal the subject's verificationPath in full, however long that
        // path is.
        if (agent.name == "claude" && request.subject) {
            EXPECT_EQ(runs[0].environment.at("VEYRA_SUBJECT_PATH"), request.subject->verificationPath());
        }
    }
}

}  // namespace

// The program under review names its launch lists, its folders and its bundle's texts: control characters, which
// print in six bytes each, and texts no character cap counts still leave every agent a prompt it can start with,
// while the record keeps them whole and the inspector is given the subject's whole path.
TEST(AgentPromptLength, TheProgramsNamesAndFoldersStillLetEveryAgentStart) {
    // 240 control bytes; at six printed bytes each, as the test's comment says, they would take
    // 1,440 bytes once printed.
    const std::string controls(240, '\x01');
    const std::string ones(3000, '\x01');
    std::string folders = "/Users/ann/Downloads";
    // Thirteen folder names of 248 bytes, each made of a different control byte from 1 to 13.
    // Together with the 20-byte prefix they make a path of 3,257 bytes before the bundle name.
    for (int depth = 0; depth < 13; ++depth) folders += "/" + std::string(248, static_cast<char>(1 + depth));
    // Every text field of this subject is 3,000 control bytes and its bundle folder name is 200 of
    // them, so the subject alone is far beyond any plain character cap.
    const auto deep = Subject::make({.path = folders + "/" + ones.substr(0, 200) + ".app/Contents/MacOS/run",
                                     .bundleID = ones,
                                     .displayName = ones,
                                     .version = ones,
                                     .bundlePath = folders + "/" + ones.substr(0, 200) + ".app",
                                     .resolver = {.strategy = "manual_path", .confidence = Confidence::high}});
    // Builds one persistence item listing count launch-agent plist paths, each named by its index
    // followed by name, in both the summary and the raw text. With 600 paths and a 240-byte name,
    // each path takes about 272 bytes with its separator, so the summary is about 160 KB.
    const auto persistence = [](const std::string& name, int count) {
        std::vector<std::string> hits;
        for (int index = 0; index < count; ++index)
            hits.push_back("~/Library/LaunchAgents/" + std::to_string(index) + name + ".plist");
        auto found = item("persistence", {{Fact::persistent, "true"}}, EvidenceStatus::info, 0,
                          "launches automatically via " + joined(hits, ", "), EvidenceWeight::medium);
        found.raw = joined(hits, "\n");
        return found;
    };
    struct Case {
        std::string name;
        Subject subject;
        std::vector<EvidenceItem> items;
    };
    const std::vector<Case> cases = {
        {"90 launch lists named with control characters", presetSubject(), {persistence(controls, 90)}},
        {"600 launch lists", presetSubject(), {persistence(std::string(240, 'p'), 600)}},
        {"a bundle of control characters 13 folders deep",
         deep,
         {item("info_plist",
               {{Fact::bundleID, ones}, {Fact::version, ones}, {Fact::usageDescription, ones},
                {Fact::usageDescriptions, "NSCameraUsageDescription: " + ones}},
               EvidenceStatus::info, 0, ones),
          item("location", {{Fact::locationClass, "suspicious"}}, EvidenceStatus::warn, 0,
               "~/Downloads" + folders.substr(20) + " (not an install location)", EvidenceWeight::medium),
          item("quarantine", {{Fact::downloadSource, "unknown"}}, EvidenceStatus::warn, 0,
               "quarantined with no known origin (agent: " + ones + ")")}},
    };
    AgentMachine machine;
    // Each case gets a fresh ScanBench, while the single AgentMachine is shared and the cases are
    // told apart by the index tag.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScanBench bench;
        for (const auto& one : c.items) bench.addCheck(one);
        // The scripted analyst records the request it is given and returns a fixed suspicious
        // verdict, so the captured request is exactly what the agents receive afterwards.
        auto asked = bench.scriptedAnalyst("codex");
        asked->onAnalyze = [](auto&&...) {
            return analysisResult(verdictOf(VerdictKind::suspicious, Recommendation::investigate), "codex");
        };
        const auto record = bench.pipeline().run(cameraPrompt(c.subject.displayName), c.subject, {});
        // Each added check's summary must reach the record byte for byte; any shortening must not
        // reach the stored evidence.
        for (const auto& one : c.items) {
            const auto kept = std::find_if(record.evidence.begin(), record.evidence.end(),
                                           [&one](const auto& found) { return found.key == one.key; });
            EXPECT_NE(kept, record.evidence.end());
            if (kept == record.evidence.end()) continue;
            EXPECT_EQ(kept->summary, one.summary);
        }
        EXPECT_EQ(record.subject, c.subject);
        EXPECT_EQ(asked->requests.size(), 1u);
        if (asked->requests.empty()) continue;
        EXPECT_EQ(asked->requests[0].subject, c.subject);
        // &c - cases.data() is the case's index, used to keep the fakes of different cases apart.
        expectEveryAgentStarts(asked->requests[0], machine, std::to_string(&c - cases.data()));
    }
}

// The program under review writes its Info.plist, and so the length of its usage descriptions: however long they
// are, every agent is still given a prompt the system lets it start with, and the record keeps them whole.
TEST(AgentPromptLength, LongUsageDescriptionsStillLetEveryAgentStart) {
    // 1,000 lines, each an NSKey…UsageDescription label followed by 2,048 bytes, about 2 MB in
    // all.
    std::string many;
    for (int index = 0; index < 1000; ++index) {
        many += (index ? "\n" : "") + ("NSKey" + std::to_string(index) + "UsageDescription: ") + std::string(2048, 'm');
    }
    // A single 200 KB description, given both as the single fact and inside the combined list.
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
        // The item is looked up below by EvidenceKey::declarations, and its facts must come back
        // unchanged.
        bench.addCheck(item("info_plist", c.facts, EvidenceStatus::info, 0, "com.example.tool"));
        auto asked = bench.scriptedAnalyst("codex");
        asked->onAnalyze = [](auto&&...) {
            return analysisResult(verdictOf(VerdictKind::suspicious, Recommendation::investigate), "codex");
        };
        const auto record = bench.pipeline().run(cameraPrompt(), presetSubject(), {});
        const auto declared = std::find_if(record.evidence.begin(), record.evidence.end(),
                                           [](const auto& item) { return item.key == EvidenceKey::declarations; });
        EXPECT_NE(declared, record.evidence.end());
        if (declared != record.evidence.end()) {
            EXPECT_EQ(declared->facts, c.facts);
        }
        EXPECT_EQ(asked->requests.size(), 1u);
        if (asked->requests.empty()) continue;
        const auto& request = asked->requests[0];
        // In both cases the usage_descriptions claim sent to the analyst is cut and ends with
        // EvidenceBundle::cutMark, while the record's facts stay whole.
        EXPECT_TRUE(request.bundle.claims.at("usage_descriptions").ends_with(EvidenceBundle::cutMark));

        expectEveryAgentStarts(request, machine, "-long-" + std::to_string(&c - cases.data()));
    }
}
