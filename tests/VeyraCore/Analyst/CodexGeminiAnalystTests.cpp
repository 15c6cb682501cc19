/*
 * Tests for CodexAnalyst and GeminiAnalyst that run them against FakeAgent executables inside a
 * test::AgentMachine, then inspect each recorded run: its argument vector, working directory and
 * environment, plus whatever is left in the scratch folder. Every case builds a fresh analyst from
 * a fake's path, a model name, a timeout and machine.system(). It then calls analyze or reply and
 * compares the result, the events gathered by recorder() and any error description with expected
 * values. The fixture helpers rebuild the exact prompt and environment the analysts should pass
 * on. A change to the prompt wording, the separators or the environment filtering must therefore
 * be mirrored here.
 */
#include <gtest/gtest.h>

#include <regex>
#include <unistd.h>

#include "VeyraCore/Analyst/AnalystError.hpp"
#include "VeyraCore/Analyst/AnalystPrompt.hpp"
#include "VeyraCore/Analyst/CLIAgent.hpp"
#include "VeyraCore/Analyst/CodexAnalyst.hpp"
#include "VeyraCore/Analyst/GeminiAnalyst.hpp"
#include "support/AgentMachine.hpp"
#include "support/AnalystFixtures.hpp"
#include "support/FakeAgent.hpp"
#include "support/SampleRecords.hpp"

namespace veyra {
namespace {

using test::FakeAgent;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Serialises a sample verdict with the given headline. Comparing only verdict.headline later
// reveals which source the analyst parsed, for example the answer file versus standard output.
std::string verdictJSON(const std::string& headline) {
    return test::sampleVerdict(VerdictKind::probablyLegitimate, headline).toJSON().data();
}

class CodexGeminiAnalystTests : public ::testing::Test {
protected:
    // The same request is used in every test. Its model field is never what results report: the
    // first test expects result.model to come from the analyst's own model or its engine name.
    AnalysisRequest request() const {
        return AnalysisRequest{.bundle = test::sampleBundle(), .model = "claude-opus-5", .effort = "medium",
                               .maxToolCalls = 4, .allowWebSearch = true, .locale = "en"};
    }
    // Appends events in arrival order so tests can compare the whole sequence. The handler
    // captures this, so it must not outlive the fixture.
    AnalysisEventHandler recorder() {
        return [this](const AnalysisEvent& event) { events.push_back(event); };
    }
    // The whole prompt of an analysis, as every transcript agent gets it.
    static std::string analysisPrompt(const EvidenceBundle& bundle) {
        // Blocks are joined by blank lines and the run-nothing instruction comes last. Argument
        // checks compare this string exactly, so any drift in separators fails them.
        return std::string(AnalystPrompt::systemPrompt) + "\n\n" + AnalystPrompt::userMessage(bundle) + "\n\n" +
               AnalystPrompt::schemaInstruction() +
               "\n\nAnswer from the evidence bundle only. Do not run commands and do not read files.";
    }
    // Starts from the machine's environment and forces NO_COLOR=1 and TERM=dumb, replacing any
    // TERM already there. Tests then erase the keys each agent is expected to lose.
    std::map<std::string, std::string> agentEnvironment() const {
        auto environment = machine.environment;
        environment["NO_COLOR"] = "1";
        environment["TERM"] = "dumb";
        return environment;
    }
    // Each run's working directory is expected to be a direct child of this folder.
    std::string scratch() const { return (machine.tmp() / "veyra-cli-agents").string(); }
    // The files left in the scratch folder.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        // An empty result means every per-run folder and answer file was removed.
        for (const auto& entry : fs::directory_iterator(scratch())) names.push_back(entry.path().filename());
        return names;
    }

    test::AgentMachine machine;
    // Passed to every analyze and reply call.
    NoTools tools;
    std::vector<AnalysisEvent> events;
};

// Two cases: an empty model gives the started event "codex default", a result model of "codex" and
// no -m flag, while "gpt-5" shows up in all three places.
TEST_F(CodexGeminiAnalystTests, CodexAnalysisRunsExecInItsSandboxAndReadsTheAnswerFile) {
    // OPENAI_API_KEY is expected to reach the agent, while VIRUSTOTAL_API_KEY and CLAUDECODE are
    // expected to be stripped (see below).
    machine.environment.insert({{"OPENAI_API_KEY", "sk-openai"}, {"VIRUSTOTAL_API_KEY", "vt"}, {"CLAUDECODE", "1"}});
    struct Case {
        std::string model;
        std::vector<std::string> modelArguments;
        std::string startedModel;
        std::string resultModel;
    };
    const std::vector<Case> cases = {
        {"", {}, "codex default", "codex"},
        {"gpt-5", {"-m", "gpt-5"}, "gpt-5", "gpt-5"},
    };
    for (const auto& c : cases) {
        events.clear();
        // The answer file prefixes the JSON with "Verdict:\n" and standard output holds no verdict
        // at all. The verdict still parses from the file, so the file wins and text before the
        // object is tolerated.
        const FakeAgent agent(machine.root.path() / ("agent-" + c.resultModel), "codex",
                              {.stdout = "Working...\n", .answerFile = "Verdict:\n" + verdictJSON("From the file.")});
        CodexAnalyst analyst(agent.path(), c.model, 5s, machine.system());
        EXPECT_EQ(analyst.id(), "codex");
        const auto result = analyst.analyze(request(), tools, recorder());

        EXPECT_EQ(result.verdict, test::sampleVerdict(VerdictKind::probablyLegitimate, "From the file."));
        EXPECT_EQ(result.model, c.resultModel);
        EXPECT_EQ(result.inputTokens, 0);
        EXPECT_EQ(result.outputTokens, 0);
        EXPECT_EQ(result.costUSD, 0);
        EXPECT_TRUE(result.toolCalls.empty());
        // The stored transcript keeps only the headline as the assistant text, not the whole JSON.
        // The session model is the configured value, so it stays empty in the first case even
        // though result.model reads "codex".
        EXPECT_EQ(result.session,
                  (AnalystSession{.engine = "codex",
                                  .model = c.model,
                                  .payload = JSONValue::object({{"transcript", JSONValue::array({JSONValue::object(
                                                                                   {{"role", "assistant"},
                                                                                    {"text", "From the file."}})})}})}));
        EXPECT_EQ(events, std::vector<AnalysisEvent>{AnalysisEvent::started(c.startedModel)});

        const auto runs = agent.runs();
        EXPECT_EQ(runs.size(), 1u);
        // EXPECT does not stop the test, so these continue guards keep a failed size check from
        // indexing past the end.
        if (runs.empty()) continue;
        const auto& arguments = runs[0].arguments;
        EXPECT_GE(arguments.size(), 12u);
        if (arguments.size() < 12u) continue;
        // Each run has a new folder of its own in the scratch folder.
        const auto folder = runs[0].workingDirectory;
        EXPECT_EQ(fs::path(folder).parent_path(), scratch());
        // The layout is eleven fixed entries, with the run folder at index 8 and the output path
        // at index 10. They are followed by the optional -m pair and then the prompt, so a minimum
        // of 12 means the fixed part plus the prompt.
        std::vector<std::string> expected = {"exec", "--sandbox", "read-only", "--skip-git-repo-check", "--ephemeral",
                                             "--color", "never", "-C", folder, "-o", arguments[10]};
        expected.insert(expected.end(), c.modelArguments.begin(), c.modelArguments.end());
        expected.push_back(analysisPrompt(request().bundle));
        EXPECT_EQ(arguments, expected);
        // The answer file sits inside the run folder and is named codex- plus an uppercase
        // version-4 UUID with a .txt suffix.
        EXPECT_TRUE(std::regex_match(arguments[10], std::regex(folder + "/codex-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-"
                                                                           "[89AB][0-9A-F]{3}-[0-9A-F]{12}\\.txt")))
            << arguments[10];
        auto environment = agentEnvironment();
        environment.erase("VIRUSTOTAL_API_KEY");
        environment.erase("CLAUDECODE");
        EXPECT_EQ(runs[0].environment, environment);
        // After a successful run the scratch folder must be empty again.
        EXPECT_TRUE(leftovers().empty());
    }
}

// Standard output always carries a valid verdict headed "From standard output.". Each case varies
// only the answer file to show when the file is ignored and when its content is used even if it
// fails.
TEST_F(CodexGeminiAnalystTests, CodexFallsBackToStandardOutputWhenTheFileCannotBeUsed) {
    const std::string fromOutput = "Sure.\n" + verdictJSON("From standard output.");
    // Just over 16 MiB, because 16u << 20 is 16,777,216 spaces before the newline and verdict. The
    // valid verdict sits past the cap, so the file is dropped rather than read.
    const auto oversized = std::string(16u << 20, ' ') + "\n" + verdictJSON("From the file.");
    struct Case {
        std::string name;
        std::optional<std::string> answerFile;
        std::string outcome;  // the headline, or the error's description
    };
    // Missing, empty, non-UTF-8 and oversized files fall back to standard output. "written" and
    // "blank" have readable content, so they are parsed and fail without any fallback. In
    // "written" the leading {"a": 1} fails the schema before the later verdict is reached, and
    // whitespace-only content counts as present rather than empty.
    const std::vector<Case> cases = {
        {"written", "{\"a\": 1} " + verdictJSON("From the file."),
         "invalid response: verdict did not match schema: "},
        {"missing", std::nullopt, "From standard output."},
        {"empty", "", "From standard output."},
        {"blank", "  \n", "invalid response: no JSON object in answer"},
        {"not UTF-8", "\xFF\xFE" + verdictJSON("From the file."), "From standard output."},
        {"over the cap", oversized, "From standard output."},
    };
    for (const auto& c : cases) {
        const FakeAgent agent(machine.root.path() / ("agent-" + c.name), "codex",
                              {.stdout = fromOutput, .answerFile = c.answerFile});
        CodexAnalyst analyst(agent.path(), "", 5s, machine.system());
        try {
            // An empty handler is accepted. A case passes either on the expected headline or on an
            // error description starting with the outcome text.
            EXPECT_EQ(analyst.analyze(request(), tools, {}).verdict.headline, c.outcome) << c.name;
        } catch (const AnalystError& error) {
            EXPECT_TRUE(error.description().starts_with(c.outcome)) << c.name << ": " << error.description();
        }
        EXPECT_TRUE(leftovers().empty()) << c.name;
    }
}

// Four different failures each must leave the scratch folder empty: a timeout, a non-zero exit, a
// missing executable and a spawn failure.
TEST_F(CodexGeminiAnalystTests, CodexRemovesItsAnswerFileHoweverTheRunEnds) {
    const FakeAgent slow(machine.root.path() / "slow", "codex", {.sleepSeconds = 5, .answerFile = "{}"});
    const FakeAgent failing(machine.root.path() / "failing", "codex",
                            {.stderr = "Error: quota exceeded", .status = 2, .answerFile = "{}"});
    auto bundle = test::sampleBundle();
    // Linux caps a single argument string at 128 KiB, so this 204,800-byte claim carried inside
    // the prompt cannot be passed.
    bundle.claims["usage_description"] = std::string(200 * 1024, 'x');  // past Linux's limit for one argument
    struct Case {
        std::string executable;
        std::chrono::milliseconds timeout;
        EvidenceBundle bundle;
        std::string error;
    };
    const std::vector<Case> cases = {
        {slow.path(), 300ms, test::sampleBundle(), "the model did not answer in time"},
        {failing.path(), 5s, test::sampleBundle(), "invalid response: codex exited 2: Error: quota exceeded"},
        {machine.root.str() + "/nonexistent", 5s, test::sampleBundle(),
         "not executable: " + machine.root.str() + "/nonexistent"},
        {failing.path(), 5s, bundle, "posix_spawn " + failing.path() + ": Argument list too long"},
    };
    for (const auto& c : cases) {
        CodexAnalyst analyst(c.executable, "", c.timeout, machine.system());
        auto oneRequest = request();
        oneRequest.bundle = c.bundle;
        try {
            analyst.analyze(oneRequest, tools, {});
            ADD_FAILURE() << "no failure: " << c.error;
        } catch (const Error& error) {
            EXPECT_EQ(error.description(), c.error);
        }
        EXPECT_TRUE(leftovers().empty()) << c.error;
    }
    // Only the quota case started the failing agent; the oversized case stopped inside
    // posix_spawn.
    EXPECT_EQ(failing.runs().size(), 1u);  // the oversized prompt never started it
}

// Gemini's output is read from standard output. It may be a JSON object with a "response" string,
// or plain text with the verdict embedded. A non-string response or a top-level array fails the
// schema, and a response without an object fails earlier.
TEST_F(CodexGeminiAnalystTests, GeminiAnalysisGivesThePromptByDashPAndReadsItsResponse) {
    // GEMINI_API_KEY is expected to stay and VEYRA_STORE_INTEGRITY_KEY to be removed.
    machine.environment.insert({{"GEMINI_API_KEY", "g-key"}, {"VEYRA_STORE_INTEGRITY_KEY", "c2VjcmV0"}});
    const auto verdict = verdictJSON("From the response.");
    struct Case {
        std::string model;
        std::string stdout;
        std::string outcome;  // the headline, or the start of the error's description
    };
    const std::vector<Case> cases = {
        {"", JSONValue::object({{"response", verdict}, {"stats", 1}}).data(), "From the response."},
        {"gemini-2.5-pro", JSONValue::object({{"response", "Here:\n" + verdict}}).data(), "From the response."},
        {"", "Plain words, then " + verdict, "From the response."},
        {"", "{\"response\": 5}", "invalid response: verdict did not match schema: "},
        {"", "[{\"headline\": \"x\"}]", "invalid response: verdict did not match schema: "},
        {"", "{\"response\": \"no object here\"}", "invalid response: no JSON object in answer"},
    };
    int index = 0;
    for (const auto& c : cases) {
        events.clear();
        // The index keeps each case in its own agent folder, because model names repeat across
        // cases.
        const FakeAgent agent(machine.root.path() / ("agent" + std::to_string(index++)), "gemini", {.stdout = c.stdout});
        GeminiAnalyst analyst(agent.path(), c.model, 5s, machine.system());
        EXPECT_EQ(analyst.id(), "gemini");
        try {
            const auto result = analyst.analyze(request(), tools, recorder());
            EXPECT_EQ(result.verdict.headline, c.outcome) << c.stdout;
            // An empty model is reported as "gemini", while session.model keeps the configured,
            // possibly empty, value.
            EXPECT_EQ(result.model, c.model.empty() ? "gemini" : c.model);
            EXPECT_EQ(result.session.engine, "gemini");
            EXPECT_EQ(result.session.model, c.model);
        } catch (const AnalystError& error) {
            EXPECT_TRUE(error.description().starts_with(c.outcome)) << c.stdout << ": " << error.description();
        }
        // This is checked outside the try block, so the started event is emitted even when the
        // output later fails to parse.
        EXPECT_EQ(events, std::vector<AnalysisEvent>{AnalysisEvent::started(c.model.empty() ? "gemini default" : c.model)});
        const auto runs = agent.runs();
        EXPECT_EQ(runs.size(), 1u);
        if (runs.empty()) continue;
        // The prompt comes first after -p and any -m pair follows it, the reverse of Codex, where
        // -m precedes the prompt.
        std::vector<std::string> expected = {"-p", analysisPrompt(request().bundle)};
        if (!c.model.empty()) expected.insert(expected.end(), {"-m", c.model});
        EXPECT_EQ(runs[0].arguments, expected);
        EXPECT_EQ(fs::path(runs[0].workingDirectory).parent_path(), scratch());
        auto environment = agentEnvironment();
        environment.erase("VEYRA_STORE_INTEGRITY_KEY");
        EXPECT_EQ(runs[0].environment, environment);
    }
}

TEST_F(CodexGeminiAnalystTests, FollowUpsCarryTheTranscriptForward) {
    const auto bundle = request().bundle;
    // Follow-up prompts are this introduction plus the transcript as "Assistant:"/"User:" lines,
    // ending with a bare "Assistant:".
    const std::string introduction =
        "You previously analyzed this permission request. The evidence bundle and your verdict follow, then the "
        "conversation so far. Answer the last question briefly, in the same language, citing evidence keys when "
        "you rely on them. You cannot act on the system.\n\n" +
        AnalystPrompt::userMessage(bundle) + "\n\n";
    const auto entry = [](const char* role, const std::string& text) {
        return JSONValue::object({{"role", role}, {"text", text}});
    };
    // The answer file always holds the same verdict JSON. analyze parses it into a headline, while
    // reply returns it verbatim.
    const FakeAgent codexAgent(machine.root.path() / "codex", "codex", {.answerFile = verdictJSON("It is Zoom.")});
    const FakeAgent geminiAgent(machine.root.path() / "gemini", "gemini",
                                {.stdout = JSONValue::object({{"response", "Because it says so."}}).data()});
    CodexAnalyst codex(codexAgent.path(), "gpt-5", 5s, machine.system());
    GeminiAnalyst gemini(geminiAgent.path(), "", 5s, machine.system());

    // Codex: the analysis, then two questions; the answer file is the answer, unparsed.
    const auto first = codex.analyze(request(), tools, {});
    // Emits started with the configured model, then one text event carrying the whole reply.
    const auto second = codex.reply("Why the camera?", first.session, request(), tools, recorder());
    EXPECT_EQ(second.text, verdictJSON("It is Zoom."));
    EXPECT_EQ(events, (std::vector<AnalysisEvent>{AnalysisEvent::started("gpt-5"), AnalysisEvent::text(second.text)}));
    // Passing second.session makes the transcript grow. The first assistant entry is the analysis
    // headline, followed by each question and answer in turn.
    const auto third = codex.reply("And the mic?", second.session, request(), tools, {});
    EXPECT_EQ(third.session,
              (AnalystSession{.engine = "codex",
                              .model = "gpt-5",
                              .payload = JSONValue::object({{"transcript", JSONValue::array({
                                                                               entry("assistant", "It is Zoom."),
                                                                               entry("user", "Why the camera?"),
                                                                               entry("assistant", second.text),
                                                                               entry("user", "And the mic?"),
                                                                               entry("assistant", third.text),
                                                                           })}})}));
    EXPECT_EQ(third.inputTokens + third.outputTokens, 0);
    EXPECT_EQ(third.costUSD, 0);
    const auto codexRuns = codexAgent.runs();
    ASSERT_EQ(codexRuns.size(), 3u);
    // The third run's prompt replays all earlier turns, each on its own line, after the
    // introduction.
    EXPECT_EQ(codexRuns[2].arguments.back(), introduction + "Assistant: It is Zoom.\nUser: Why the camera?\nAssistant: " +
                                                 second.text + "\nUser: And the mic?\nAssistant:");
    // -m sits at index 11, right after the output path, just as in analyze.
    EXPECT_EQ(codexRuns[2].arguments[11], "-m");

    // Gemini on a session another engine made: the conversation starts afresh, in Gemini's own name.
    events.clear();
    // A session from another engine carries nothing usable, so the reply starts a transcript
    // holding only this question and its answer.
    const AnalystSession foreign{.engine = "claude-code", .model = "claude-opus-5",
                                 .payload = JSONValue::object({{"session_id", "abc"}})};
    const auto reply = gemini.reply("Is it safe?", foreign, request(), tools, recorder());
    // The reply is the "response" field as is, with no verdict parsing.
    EXPECT_EQ(reply.text, "Because it says so.");
    EXPECT_EQ(events, (std::vector<AnalysisEvent>{AnalysisEvent::started("gemini default"),
                                                  AnalysisEvent::text("Because it says so.")}));
    EXPECT_EQ(reply.session, (AnalystSession{.engine = "gemini",
                                             .model = "",
                                             .payload = JSONValue::object({{"transcript", JSONValue::array({
                                                                                              entry("user", "Is it safe?"),
                                                                                              entry("assistant", reply.text),
                                                                                          })}})}));
    // With no earlier turns, the prompt is the introduction, the question and the answer cue.
    EXPECT_EQ(geminiAgent.runs().at(0).arguments,
              (std::vector<std::string>{"-p", introduction + "User: Is it safe?\nAssistant:"}));
}

// A model name from the settings that an agent could read as an option stops the analyst before anything is
// emitted or run.
TEST_F(CodexGeminiAnalystTests, AModelThatIsNotAPlainNameIsRefused) {
    // Standard output holds a valid verdict, so only the model check could stop these runs.
    const FakeAgent codexAgent(machine.root.path() / "codex", "codex", {.stdout = verdictJSON("x")});
    const FakeAgent geminiAgent(machine.root.path() / "gemini", "gemini", {.stdout = verdictJSON("x")});
    const AnalystSession session{.engine = "codex", .model = "", .payload = JSONValue::object()};
    // These cover a long option, a short option, an embedded space and a 129-character name, all
    // refused.
    for (const std::string& model : std::vector<std::string>{"--config=x", "-c", "gpt 5", std::string(129, 'g')}) {
        CodexAnalyst codex(codexAgent.path(), model, 5s, machine.system());
        GeminiAnalyst gemini(geminiAgent.path(), model, 5s, machine.system());
        // Four calls for each of four models, 16 in all, and every one must throw notConfigured.
        const std::vector<std::function<void()>> calls = {
            [&] { codex.analyze(request(), tools, recorder()); },
            [&] { codex.reply("Why?", session, request(), tools, recorder()); },
            [&] { gemini.analyze(request(), tools, recorder()); },
            [&] { gemini.reply("Why?", session, request(), tools, recorder()); },
        };
        for (const auto& call : calls) {
            try {
                call();
                ADD_FAILURE() << model;
            } catch (const AnalystError& error) {
                EXPECT_EQ(error.kind(), AnalystError::Kind::notConfigured) << model;
            }
        }
    }
    // Refusal comes before any event is emitted or any process is started.
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(codexAgent.runs().empty());
    EXPECT_TRUE(geminiAgent.runs().empty());

    // The suggested names, dots and all, pass.
    GeminiAnalyst(geminiAgent.path(), "gemini-2.5-pro", 5s, machine.system()).analyze(request(), tools, {});
    EXPECT_EQ(geminiAgent.runs().at(0).arguments.at(3), "gemini-2.5-pro");
}

// Codex and Gemini have no use for another vendor's key, and a subject inherited from whoever started this process is
// not theirs to see.
TEST_F(CodexGeminiAnalystTests, AgentsGetNeitherAnotherVendorsKeyNorAnInheritedSubject) {
    // Both analysts must drop ANTHROPIC_API_KEY and the subject variables from the agent
    // environment. Each also loses the other vendor's key.
    machine.environment.insert({{"ANTHROPIC_API_KEY", "sk-ant"},
                                {"OPENAI_API_KEY", "sk-openai"},
                                {"GEMINI_API_KEY", "g-key"},
                                {"VEYRA_SUBJECT_PATH", "/Applications/Other.app"},
                                {"VEYRA_SUBJECT_PID", "999"}});
    const FakeAgent codexAgent(machine.root.path() / "codex", "codex", {.stdout = verdictJSON("x")});
    const FakeAgent geminiAgent(machine.root.path() / "gemini", "gemini", {.stdout = verdictJSON("x")});
    const AnalystSession session{.engine = "codex", .model = "", .payload = JSONValue::object()};
    CodexAnalyst codex(codexAgent.path(), "", 5s, machine.system());
    GeminiAnalyst gemini(geminiAgent.path(), "", 5s, machine.system());
    codex.analyze(request(), tools, {});
    codex.reply("Why?", session, request(), tools, {});
    gemini.analyze(request(), tools, {});
    gemini.reply("Why?", session, request(), tools, {});

    auto expected = agentEnvironment();
    for (const char* gone : {"ANTHROPIC_API_KEY", "VEYRA_SUBJECT_PATH", "VEYRA_SUBJECT_PID"}) expected.erase(gone);
    // Each keeps its own vendor's key, not the other's.
    auto forCodex = expected;
    forCodex.erase("GEMINI_API_KEY");
    auto forGemini = expected;
    forGemini.erase("OPENAI_API_KEY");
    // Each fake ran twice, once for analyze and once for reply, and both runs must see the same
    // filtered environment.
    for (const auto& [agent, environment] : {std::pair{&codexAgent, forCodex}, std::pair{&geminiAgent, forGemini}}) {
        const auto runs = agent->runs();
        EXPECT_EQ(runs.size(), 2u);
        for (const auto& run : runs) EXPECT_EQ(run.environment, environment);
    }
}

// A "veyra-cli-agents" planted in the private base does not stop the agents: they run in the next place.
TEST_F(CodexGeminiAnalystTests, AScratchFolderAnotherCouldReachIsPassedOver) {
    // A symlink takes the scratch folder's usual place, and the analysts must not run inside it.
    fs::create_directory_symlink(machine.root.path(), machine.tmp() / "veyra-cli-agents");
    const FakeAgent codexAgent(machine.root.path() / "codex", "codex", {.stdout = verdictJSON("x")});
    const FakeAgent geminiAgent(machine.root.path() / "gemini", "gemini", {.stdout = verdictJSON("x")});
    CodexAnalyst codex(codexAgent.path(), "", 5s, machine.system());
    GeminiAnalyst gemini(geminiAgent.path(), "", 5s, machine.system());
    const AnalystSession session{.engine = "codex", .model = "", .payload = JSONValue::object()};
    codex.analyze(request(), tools, {});
    codex.reply("Why?", session, request(), tools, {});
    gemini.analyze(request(), tools, {});
    gemini.reply("Why?", session, request(), tools, {});
    // The fallback is a per-user folder under the shared base, named with the real user id.
    const auto next = machine.shared() / ("veyra-" + std::to_string(getuid())) / "veyra-cli-agents";
    for (const auto* agent : {&codexAgent, &geminiAgent}) {
        const auto runs = agent->runs();
        EXPECT_EQ(runs.size(), 2u);
        for (const auto& run : runs) EXPECT_EQ(fs::path(run.workingDirectory).parent_path(), next);
    }
}

}  // namespace
}  // namespace veyra
