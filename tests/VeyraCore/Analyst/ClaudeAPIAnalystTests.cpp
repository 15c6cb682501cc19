/*
 * Tests for ClaudeAPIAnalyst, run against a LoopbackServer that plays the hosted Messages API by
 * streaming server-sent events built with the helpers below. FakeClaude ties one server to an
 * analyst whose retry pauses are recorded instead of slept, and collects the events the analyst
 * reports. Each test scripts the answers for successive POSTs to /v1/messages and then checks
 * several things: the result or error text, the request bodies the analyst sent, the tool runs and
 * the events. Later tests bound wall time and, where AddressSanitizer hooks exist, peak heap use,
 * for hostile streams.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "VeyraCore/Analyst/AnalystError.hpp"
#include "VeyraCore/Analyst/AnalystPrompt.hpp"
#include "VeyraCore/Analyst/ClaudeAPIAnalyst.hpp"
#include "VeyraCore/Analyst/ToolRegistry.hpp"
#include "VeyraCore/Evidence/CoreTools.hpp"
#include "VeyraCore/Support/WithTimeout.hpp"
#include "support/AnalystFixtures.hpp"
#include "support/CheckContexts.hpp"
#include "support/HeapPeak.hpp"
#include "support/LoopbackServer.hpp"
#include "support/SampleRecords.hpp"

using namespace veyra;
using namespace veyra::test;
using namespace std::chrono_literals;

namespace {

// The model the fake service names in message_start; result.model takes it, while the started
// event and the session keep the requested model.
const std::string reportedModel = "claude-opus-5-20260301";
// The tool_result content given to a call made after the tool budget is spent, as the second and
// third tests expect it verbatim.
const std::string exhausted = R"({"error":"tool budget exhausted; answer with what you have"})";

// Returns the text as a quoted, escaped JSON string literal, for splicing into hand-built event
// data.
std::string jsonText(std::string_view text) {
    std::string out;
    appendJSONString(out, text);
    return out;
}

// Builds one SSE event whose data object starts with a "type" member naming the event; `data` must
// be further members with no leading comma, because the comma is added here.
std::string sse(const std::string& type, const std::string& data) {
    return "event: " + type + "\ndata: {\"type\":\"" + type + "\"," + data + "}\n\n";
}

// Opens a turn with the reported model and its input token count; tests sum these counts over
// turns to check the result's totals.
std::string messageStart(int64_t inputTokens, const std::string& model = reportedModel) {
    return sse("message_start", R"("message":{"model":)" + jsonText(model) + R"(,"usage":{"input_tokens":)" +
                                    std::to_string(inputTokens) + "}}");
}

// Streams a text block as start, one text_delta per fragment, then stop, so the analyst must join
// the fragments itself.
std::string textBlock(int index, const std::vector<std::string>& fragments) {
    std::string events = sse("content_block_start", "\"index\":" + std::to_string(index) +
                                                        R"(,"content_block":{"type":"text","text":""})");
    for (const auto& fragment : fragments) {
        events += sse("content_block_delta", "\"index\":" + std::to_string(index) +
                                                 R"(,"delta":{"type":"text_delta","text":)" + jsonText(fragment) + "}");
    }
    return events + sse("content_block_stop", "\"index\":" + std::to_string(index));
}

// A tool-use block as the API streams it: started with an empty input, the input in two fragments.
std::string toolUse(int index, const std::string& block, const std::string& input = "") {
    // For an input of 24 characters, half is 12, so the first delta carries 12 characters and the
    // second the other 12; neither piece is valid JSON alone.
    const auto at = "\"index\":" + std::to_string(index);
    std::string events = sse("content_block_start", at + R"(,"content_block":)" + block);
    // With no input, only start and stop are sent, and the block's own "input" member is all there
    // is.
    if (!input.empty()) {
        const auto half = input.size() / 2;
        for (const auto& fragment : {input.substr(0, half), input.substr(half)}) {
            events += sse("content_block_delta",
                          at + R"(,"delta":{"type":"input_json_delta","partial_json":)" + jsonText(fragment) + "}");
        }
    }
    return events + sse("content_block_stop", at);
}

// A lookup_publisher call with the given id, its input arriving in two partial_json deltas.
std::string lookupCall(int index, const std::string& id) {
    return toolUse(index, R"({"type":"tool_use","id":")" + id + R"(","name":"lookup_publisher","input":{}})",
                   R"({"team_id":"BJ4HAAB9B3"})");
}

std::string messageEnd(const std::string& stopReason, int64_t outputTokens,
                       const std::string& stopDetails = "") {
    // stopDetails is spliced raw after the stop reason, so it must begin with a comma.
    // message_stop carries a dummy member because sse always adds a comma after the type.
    return sse("message_delta", R"("delta":{"stop_reason":")" + stopReason + "\"" + stopDetails +
                                    R"(},"usage":{"output_tokens":)" + std::to_string(outputTokens) + "}") +
           sse("message_stop", "\"x\":0");
}

// The verdict in two fragments, the headline complete only with the second.
std::vector<std::string> verdictFragments() {
    // Cutting 5 characters past the start of the "headline" key ends the first fragment inside the
    // key itself, so the headline can be complete only once the second fragment arrives.
    const auto text = sampleVerdictJSON();
    const auto cut = text.find("\"headline\"") + 5;
    return {text.substr(0, cut), text.substr(cut)};
}

// A whole final turn that ends with end_turn and carries the sample verdict; the default counts
// are used where tokens are not checked.
std::string verdictTurn(int64_t input = 10, int64_t output = 5) {
    return messageStart(input) + textBlock(0, verdictFragments()) + messageEnd("end_turn", output);
}

// Makes a handler that streams the events, each flushed as its own piece.
LoopbackServer::Handler answer(std::string events) {
    return [events](const httplib::Request&, httplib::Response& response) {
        // Every event a chunk of its own, as the service flushes them.
        std::vector<std::string> pieces;
        // Splits after each blank line, so every piece ends with "\n\n"; text after the last blank
        // line, if any, becomes a last piece.
        for (std::size_t at = 0; at < events.size();) {
            const auto end = events.find("\n\n", at);
            const auto next = end == std::string::npos ? events.size() : end + 2;
            pieces.push_back(events.substr(at, next - at));
            at = next;
        }
        LoopbackServer::stream(response, "text/event-stream", pieces);
    };
}

// A plain, non-streamed answer with the given HTTP status, used to drive the retry and failure
// paths.
LoopbackServer::Handler status(int code, std::string body) {
    return [code, body](const httplib::Request&, httplib::Response& response) {
        response.status = code;
        response.set_content(body, "application/json");
    };
}

// runs counts the calls and is held by reference, so the counter must outlive the registry. takes
// makes each run block for that long, which the time-out test uses.
ToolHandler lookupHandler(std::atomic<int>& runs, std::chrono::milliseconds takes = 0ms) {
    return ToolHandler{
        .tool = AnalystTool{.name = "lookup_publisher",
                            .description = "Look a Team ID up.",
                            .inputSchema = JSONValue::parse(
                                R"({"type":"object","properties":{"team_id":{"type":"string"}},"required":["team_id"]})")},
        .run = [&runs, takes](const JSONValue&, const std::optional<Subject>&) {
            // Counted before the sleep, so a run that is still going already shows in the count.
            ++runs;
            std::this_thread::sleep_for(takes);
            // A name with a byte that is not UTF-8 still reaches the model.
            return JSONValue::object({{"known", true}, {"name", "Zoom \xFF"}, {"summary", "BJ4HAAB9B3 is Zoom"}});
        }};
}

// maxToolCalls is the tool budget the tests vary; web search is on, so an analysis request offers
// it unless a test turns it off.
AnalysisRequest analysisRequest(std::string model = "claude-opus-5", int64_t maxToolCalls = 8) {
    return AnalysisRequest{.bundle = sampleBundle(),
                           .model = std::move(model),
                           .effort = "medium",
                           .maxToolCalls = maxToolCalls,
                           .allowWebSearch = true,
                           .locale = "en"};
}

// The hosted API on the loopback interface, the analyst pointed at it, and what the analyst reported.
struct FakeClaude {
    // Declared before analyst, whose initializer reads server.baseURL(); members are built in
    // declaration order, so reordering would read a server not yet built.
    LoopbackServer server;
    std::atomic<int> toolRuns{0};
    // Declared after toolRuns, whose reference lookupHandler keeps.
    ToolRegistry tools{std::nullopt, {lookupHandler(toolRuns)}};
    std::vector<std::chrono::milliseconds> pauses;
    // The pause hook appends each retry pause instead of waiting, so retry tests run at once and
    // can compare the pauses asked for.
    ClaudeAPIAnalyst analyst{"sk-test", server.baseURL(), 10s,
                             ClaudeAPITiming{.pause = [this](std::chrono::milliseconds pause, std::stop_token) {
                                 pauses.push_back(pause);
                             }}};
    std::vector<AnalysisEvent> events;
    AnalysisEventHandler onEvent = [this](const AnalysisEvent& event) { events.push_back(event); };

    // The answers serve successive POSTs to /v1/messages in order.
    void script(std::vector<LoopbackServer::Handler> answers) { server.postSequence("/v1/messages", std::move(answers)); }
    // Parses the body of the index-th request the server received; at throws if fewer were made.
    JSONValue body(std::size_t index) const { return JSONValue::parse(server.requests().at(index).body); }
    JSONValue messages(std::size_t index) const { return *body(index)["messages"]; }
};

// Runs the call and returns the description of the Error it throws, or "no failure" so that
// success can be compared as a string too.
std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const Error& error) {
        return error.description();
    }
    return "no failure";
}

}  // namespace

// Two turns: text and a tool call ending in tool_use, then the verdict. Tokens add up as
// 125+300=425 in and 40+200=240 out, and the cost is 425×5e-6 + 240×25e-6 = 0.008125 USD.
TEST(ClaudeAPIAnalyst, AnalysisWithAToolCall) {
    FakeClaude fake;
    fake.script({answer(messageStart(125) + textBlock(0, {"Checking the ", "publisher."}) + lookupCall(1, "toolu_1") +
                        messageEnd("tool_use", 40)),
                 answer(verdictTurn(300, 200))});

    const auto result = fake.analyst.analyze(analysisRequest(), fake.tools, fake.onEvent);

    EXPECT_EQ(result.verdict, sampleVerdict(VerdictKind::probablyLegitimate));
    EXPECT_EQ(result.model, reportedModel);
    EXPECT_EQ(result.inputTokens, 425);
    EXPECT_EQ(result.outputTokens, 240);
    EXPECT_DOUBLE_EQ(result.costUSD, 425 * 5e-6 + 240 * 25e-6);
    EXPECT_EQ(result.toolCalls, std::vector<std::string>{"lookup_publisher"});
    const auto headline = sampleVerdict(VerdictKind::probablyLegitimate).headline;
    // Usage is reported after each turn as running totals, (125,40) and then (425,240). The tool
    // result event carries the tool's summary member, and the headline is reported once, after the
    // second fragment completes it.
    EXPECT_EQ(fake.events,
              (std::vector<AnalysisEvent>{
                  AnalysisEvent::started("claude-opus-5"), AnalysisEvent::usage(125, 40),
                  AnalysisEvent::toolCall("lookup_publisher", JSONValue::object({{"team_id", "BJ4HAAB9B3"}})),
                  AnalysisEvent::toolResult("lookup_publisher", "BJ4HAAB9B3 is Zoom"),
                  AnalysisEvent::partialHeadline(headline), AnalysisEvent::usage(425, 240)}));

    // The first request, byte for byte, and its headers.
    const auto requests = fake.server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/v1/messages");
    // Members come out in key order, as do those of the tool's input schema, which lookupHandler
    // wrote as type, properties, required. The first message is the bundle's user prompt, and both
    // the lookup tool and web search are offered.
    const std::string expectedBody =
        R"({"fallbacks":"default","max_tokens":16000,"messages":[{"content":)" +
        jsonText(AnalystPrompt::userMessage(sampleBundle())) +
        R"(,"role":"user"}],"model":"claude-opus-5","output_config":{"effort":"medium","format":{"schema":)" +
        AnalystPrompt::verdictSchema().data() +
        R"(,"type":"json_schema"}},"stream":true,"system":[{"cache_control":{"type":"ephemeral"},"text":)" +
        jsonText(AnalystPrompt::systemPrompt) +
        R"(,"type":"text"}],"thinking":{"type":"adaptive"},"tools":[{"description":"Look a Team ID up.","input_schema":{"properties":{"team_id":{"type":"string"}},"required":["team_id"],"type":"object"},"name":"lookup_publisher"},{"max_uses":3,"name":"web_search","type":"web_search_20260209"}]})";
    EXPECT_EQ(requests[0].body, expectedBody);
    const std::pair<const char*, const char*> headers[] = {{"content-type", "application/json"},
                                                           {"accept", "text/event-stream"},
                                                           {"x-api-key", "sk-test"},
                                                           {"anthropic-version", "2023-06-01"},
                                                           {"anthropic-beta", "server-side-fallback-2026-07-01"}};
    // Checks the count before find, so a missing header fails the test without dereferencing
    // end().
    for (const auto& [name, value] : headers) {
        EXPECT_EQ(requests[0].headers.count(name), 1u) << name;
        if (requests[0].headers.count(name) == 0) continue;
        EXPECT_EQ(requests[0].headers.find(name)->second, value);
    }

    // The second request continues with the assistant's blocks as streamed and the tool's result, printed
    // compactly with U+FFFD for the byte that is not UTF-8.
    const auto assistant = JSONValue::parse(
        R"({"role":"assistant","content":[{"type":"text","text":"Checking the publisher."},{"type":"tool_use","id":"toolu_1","name":"lookup_publisher","input":{"team_id":"BJ4HAAB9B3"}}]})");
    // The tool's result is sent as compact JSON text inside the tool_result, with the byte that is
    // not UTF-8 replaced by the three-byte encoding of U+FFFD.
    const auto toolResults = JSONValue::object(
        {{"role", "user"},
         {"content", JSONValue::array({JSONValue::object(
                         {{"type", "tool_result"},
                          {"tool_use_id", "toolu_1"},
                          {"content", "{\"known\":true,\"name\":\"Zoom \xEF\xBF\xBD\",\"summary\":\"BJ4HAAB9B3 is Zoom\"}"}})})}});
    // The assistant message replays the streamed blocks: the two text fragments joined and the
    // tool input parsed from its two deltas.
    EXPECT_EQ(fake.messages(1), JSONValue::array({*fake.messages(0)[0], assistant, toolResults}));

    // The session keeps the whole conversation under the requested model.
    EXPECT_EQ(result.session.engine, "claude-api");
    EXPECT_EQ(result.session.model, "claude-opus-5");
    // The final assistant turn is stored as one text block holding the verdict JSON exactly as
    // streamed.
    const auto lastAssistant = JSONValue::object(
        {{"role", "assistant"},
         {"content", JSONValue::array({JSONValue::object({{"type", "text"}, {"text", sampleVerdictJSON()}})})}});
    EXPECT_EQ(result.session.payload, JSONValue::array({*fake.messages(0)[0], assistant, toolResults, lastAssistant}));
}

// Each model is paired with whether the analyst should send both the fallback beta header and the
// "fallbacks" body member; the two must agree.
TEST(ClaudeAPIAnalyst, TheFallbackHeaderAndMemberFollowTheModel) {
    const std::pair<std::string, bool> cases[] = {
        {"claude-opus-5-20260101", true},
        {"claude-fable-5-1", true},
        {"claude-opus-4-8", false},
        {"claude-sonnet-5", false},
    };
    for (const auto& [model, fallback] : cases) {
        SCOPED_TRACE(model);
        FakeClaude fake;
        fake.script({answer(verdictTurn())});
        // An empty event handler is passed, as in many tests below, which therefore report no
        // events.
        fake.analyst.analyze(analysisRequest(model), NoTools(), {});
        const auto request = fake.server.requests().at(0);
        EXPECT_EQ(request.headers.count("anthropic-beta"), fallback ? 1u : 0u);
        EXPECT_EQ(fake.body(0)["fallbacks"] != nullptr, fallback);
    }
}

TEST(ClaudeAPIAnalyst, ToolsOfferedFollowTheRunnerAndWebSearch) {
    // requestBody is called directly, so the address is never contacted.
    const ClaudeAPIAnalyst analyst("k", "http://127.0.0.1:1", 1s);
    std::atomic<int> runs{0};
    const ToolRegistry registry(std::nullopt, {lookupHandler(runs)});
    const auto webSearch = JSONValue::object({{"type", "web_search_20260209"}, {"name", "web_search"}, {"max_uses", 3}});
    auto request = analysisRequest();

    request.allowWebSearch = true;
    // The last argument chooses an analysis request (true) or a follow-up (false). With no tools
    // and web search allowed, web search is the only tool offered.
    EXPECT_EQ(*analyst.requestBody({}, request, NoTools(), true)["tools"], JSONValue::array({webSearch}));
    request.allowWebSearch = false;
    // With nothing to offer, the "tools" member is left out rather than sent as an empty array.
    EXPECT_EQ(analyst.requestBody({}, request, NoTools(), true)["tools"], nullptr);
    const auto tools = *analyst.requestBody({}, request, registry, true)["tools"];
    ASSERT_EQ(tools.ifArray()->size(), 1u);
    EXPECT_EQ(*(*tools[0])["name"], JSONValue("lookup_publisher"));

    // A follow-up adds the addendum to the system text and asks for no format.
    const auto chat = analyst.requestBody({}, request, NoTools(), false);
    EXPECT_EQ(*chat["output_config"], JSONValue::object({{"effort", "medium"}}));
    const auto& system = *chat["system"];
    EXPECT_EQ(*system[1], JSONValue::object({{"type", "text"}, {"text", AnalystPrompt::chatSystemAddendum()}}));
    // The first system entry keeps its three members: cache_control, text and type.
    EXPECT_EQ(system[0]->ifObject()->size(), 3u);
}

TEST(ClaudeAPIAnalyst, FailuresAndTheirTexts) {
    LoopbackServer elsewhere;
    struct Case {
        std::string name;
        std::vector<LoopbackServer::Handler> answers;
        std::string description;
        std::size_t requests;
    };
    // Starts a turn with text that holds no JSON object, and leaves it open so each case can
    // append its own ending.
    const std::string verdictlessText = messageStart(1) + textBlock(0, {"I am not sure."});
    // Each case gives the answers, the expected description, and how many requests must have been
    // made, which shows which failures are retried.
    const Case cases[] = {
        {"a client error is not retried",
         {status(400, "{\"error\":\"bad\"}\r\nsecond line")},
         "HTTP 400: {\"error\":\"bad\"}\nsecond line\n",
         1},
        {"a server error three times",
         {status(529, "over\nloaded")},
         "HTTP 529: over\nloaded\n",
         3},
        {"an error event", {answer(messageStart(1) + sse("error", R"("error":{"message":"Overloaded"})"))},
         "invalid response: Overloaded", 1},
        {"an error event without a message", {answer(sse("error", R"("error":{})"))}, "invalid response: stream error", 1},
        {"a cut-off answer", {answer(verdictlessText + messageEnd("max_tokens", 1))}, "invalid response: answer was cut off", 1},
        {"a refusal with a category",
         {answer(verdictlessText + messageEnd("refusal", 1, R"(,"stop_details":{"category":"cyber"})"))},
         "the model declined to analyze (cyber)",
         1},
        {"a refusal without one", {answer(verdictlessText + messageEnd("refusal", 1))}, "the model declined to analyze", 1},
        {"an answer without a verdict", {answer(verdictlessText + messageEnd("end_turn", 1))},
         "invalid response: no JSON object in answer", 1},
        {"a redirect is not followed with the key",
         {[&](const httplib::Request&, httplib::Response& response) {
             // The redirect points at a second server, which must see no request, so the key is
             // never sent to another address.
             response.set_redirect(elsewhere.url("/v1/messages"), 302);
             response.set_content("moved", "text/plain");
         }},
         "HTTP 302: moved\n",
         1},
    };
    // A fresh FakeClaude per case keeps request counts and pauses apart.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClaude fake;
        fake.script(c.answers);
        EXPECT_EQ(failureOf([&] { fake.analyst.analyze(analysisRequest(), NoTools(), {}); }), c.description);
        EXPECT_EQ(fake.server.requestCount(), c.requests);
    }
    EXPECT_EQ(elsewhere.requestCount(), 0u);
}

TEST(ClaudeAPIAnalyst, RetriesRateLimitsAndServerErrorsWithGrowingPauses) {
    struct Case {
        std::vector<LoopbackServer::Handler> answers;
        std::vector<std::chrono::milliseconds> pauses;
        std::string failure;
    };
    // Pauses grow from 500 ms to 2000 ms between attempts. A 429 alone, answered to every attempt,
    // fails after two pauses and three requests; a 404 is not retried at all.
    const Case cases[] = {
        {{status(503, "busy"), answer(verdictTurn())}, {500ms}, "no failure"},
        {{status(500, "oops"), status(429, "slow"), answer(verdictTurn())}, {500ms, 2000ms}, "no failure"},
        {{status(429, "slow down")}, {500ms, 2000ms}, "HTTP 429: slow down\n"},
        {{status(404, "no such model")}, {}, "HTTP 404: no such model\n"},
    };
    for (const auto& c : cases) {
        FakeClaude fake;
        fake.script(c.answers);
        EXPECT_EQ(failureOf([&] { fake.analyst.analyze(analysisRequest(), NoTools(), {}); }), c.failure);
        EXPECT_EQ(fake.pauses, c.pauses);
        // Every pause comes before a retry, so the number of requests is one more than the number
        // of pauses.
        EXPECT_EQ(fake.server.requestCount(), c.pauses.size() + 1);
    }
}

TEST(ClaudeAPIAnalyst, TheToolBudgetRunsOutWithinATurn) {
    FakeClaude fake;
    // Three calls in one turn with a budget of 2. The first runs. The second has no name or id,
    // and it is answered as an unknown tool but still counts against the budget. The third finds
    // the budget spent.
    fake.script({answer(messageStart(1) + lookupCall(0, "a") + toolUse(1, R"({"type":"tool_use"})") +
                        lookupCall(2, "c") + messageEnd("tool_use", 1)),
                 answer(verdictTurn())});

    const auto result = fake.analyst.analyze(analysisRequest("claude-opus-5", 2), fake.tools, fake.onEvent);

    // Only the first call reaches the tool; the unknown and over-budget calls are answered without
    // running anything.
    EXPECT_EQ(fake.toolRuns, 1);
    EXPECT_EQ(result.toolCalls, (std::vector<std::string>{"lookup_publisher", ""}));
    std::vector<AnalysisEvent> toolEvents;
    for (const auto& event : fake.events) {
        if (event.as<AnalysisEvent::ToolCall>() || event.as<AnalysisEvent::ToolResult>()) toolEvents.push_back(event);
    }
    const auto teamID = JSONValue::object({{"team_id", "BJ4HAAB9B3"}});
    // A failed call's result event reads "name: message", so the nameless call gives ": unknown
    // tool ".
    EXPECT_EQ(toolEvents,
              (std::vector<AnalysisEvent>{
                  AnalysisEvent::toolCall("lookup_publisher", teamID),
                  AnalysisEvent::toolResult("lookup_publisher", "BJ4HAAB9B3 is Zoom"),
                  AnalysisEvent::toolCall("", JSONValue::object()), AnalysisEvent::toolResult("", ": unknown tool "),
                  AnalysisEvent::toolCall("lookup_publisher", teamID),
                  AnalysisEvent::toolResult("lookup_publisher",
                                            "lookup_publisher: tool budget exhausted; answer with what you have")}));
    // The third message of the second request is the user's tool results, one for each call in the
    // turn's order, each matched by id, the empty id included.
    const auto results = *fake.messages(1)[2];
    EXPECT_EQ(*results["role"], JSONValue("user"));
    const auto& blocks = *(*results["content"]).ifArray();
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(*blocks[0]["tool_use_id"], JSONValue("a"));
    EXPECT_EQ(*blocks[1]["tool_use_id"], JSONValue(""));
    EXPECT_EQ(*blocks[1]["content"], JSONValue(R"({"error":"unknown tool "})"));
    EXPECT_EQ(*blocks[2]["tool_use_id"], JSONValue("c"));
    EXPECT_EQ(*blocks[2]["content"], JSONValue(exhausted));
}

// With a budget of 0, a tool_use stop does not lead to a second request; the verdict already
// streamed in that turn is the result.
TEST(ClaudeAPIAnalyst, WithoutABudgetAToolRequestEndsTheConversation) {
    FakeClaude fake;
    fake.script({answer(messageStart(1) + textBlock(0, verdictFragments()) + lookupCall(1, "a") +
                        messageEnd("tool_use", 1))});
    const auto result = fake.analyst.analyze(analysisRequest("claude-opus-5", 0), fake.tools, fake.onEvent);
    EXPECT_EQ(result.verdict, sampleVerdict(VerdictKind::probablyLegitimate));
    EXPECT_EQ(fake.toolRuns, 0);
    EXPECT_TRUE(result.toolCalls.empty());
    EXPECT_EQ(fake.server.requestCount(), 1u);
    for (const auto& event : fake.events) EXPECT_EQ(event.as<AnalysisEvent::ToolCall>(), nullptr);
}

TEST(ClaudeAPIAnalyst, AFollowUpContinuesTheStoredConversationWithAtMostFourTools) {
    const auto stored = JSONValue::array(
        {JSONValue::object({{"role", "user"}, {"content", "Evidence bundle: ..."}}),
         JSONValue::object({{"role", "assistant"},
                            {"content", JSONValue::array({JSONValue::object({{"type", "text"}, {"text", "{}"}})})}})});
    std::string fiveCalls;
    for (int i = 0; i < 5; ++i) fiveCalls += lookupCall(i, "t" + std::to_string(i));
    // Five calls with a budget of 8 run only 4, since a follow-up runs at most four tools; with a
    // budget of 2, the smaller budget wins.
    for (const auto& [budget, runs] : {std::pair{8, 4}, std::pair{2, 2}}) {
        SCOPED_TRACE(budget);
        FakeClaude fake;
        fake.script({answer(messageStart(3) + fiveCalls + messageEnd("tool_use", 1)),
                     answer(messageStart(4) + textBlock(0, {"It is ", "fine."}) + messageEnd("end_turn", 2))});
        const auto reply = fake.analyst.reply("Is it safe?", AnalystSession{"claude-api", "claude-opus-5", stored},
                                              analysisRequest("claude-opus-5", budget), fake.tools, fake.onEvent);

        EXPECT_EQ(reply.text, "It is fine.");
        EXPECT_EQ(fake.toolRuns, runs);
        EXPECT_EQ(reply.toolCalls, std::vector<std::string>(static_cast<std::size_t>(runs), "lookup_publisher"));
        // Token totals add both turns: 3+4=7 in and 1+2=3 out.
        EXPECT_EQ(reply.inputTokens, 7);
        EXPECT_EQ(reply.outputTokens, 3);
        EXPECT_DOUBLE_EQ(reply.costUSD, 7 * 5e-6 + 3 * 25e-6);
        const auto question = JSONValue::object({{"role", "user"}, {"content", "Is it safe?"}});
        // The stored conversation is sent unchanged, and the question follows as a plain user
        // message.
        EXPECT_EQ(fake.messages(0), JSONValue::array({*stored[0], *stored[1], question}));
        EXPECT_EQ(fake.body(0)["system"]->ifArray()->size(), 2u);
        EXPECT_EQ((*fake.body(0)["output_config"])["format"], nullptr);
        // Six messages: the two stored, the question, the assistant's tool calls, their results
        // and the final answer.
        EXPECT_EQ(reply.session.payload.ifArray()->size(), 6u);
        // Guards the indexing below if the size check above failed.
        if (reply.session.payload.ifArray()->size() < 3) continue;
        EXPECT_EQ(*reply.session.payload[2], question);
        EXPECT_EQ(reply.session.model, "claude-opus-5");
        EXPECT_EQ(fake.events.front(), AnalysisEvent::started("claude-opus-5"));
        // Text events carry the reply so far rather than each delta, and the last event follows
        // them.
        EXPECT_EQ(fake.events[fake.events.size() - 3], AnalysisEvent::text("It is "));
        EXPECT_EQ(fake.events[fake.events.size() - 2], AnalysisEvent::text("It is fine."));
    }

    // A session another analyst wrote counts as no conversation.
    FakeClaude fake;
    fake.script({answer(messageStart(1) + textBlock(0, {"Hello."}) + messageEnd("end_turn", 1))});
    fake.analyst.reply("Hi", AnalystSession{"codex", "gpt", JSONValue::object({{"transcript", JSONValue::array()}})},
                       analysisRequest(), NoTools(), {});
    EXPECT_EQ(fake.messages(0), JSONValue::array({JSONValue::object({{"role", "user"}, {"content", "Hi"}})}));
}

// The service rejects a conversation in which a tool call is not answered by the next message.
TEST(ClaudeAPIAnalyst, AFollowUpAfterOneThatRanOutOfItsBudgetSucceeds) {
    FakeClaude fake;
    // Wraps an answer so that it fails with 400 when any tool_use block is not matched by a
    // tool_result with its id in the next message.
    auto strictAnswer = [](std::string events) -> LoopbackServer::Handler {
        return [events](const httplib::Request& request, httplib::Response& response) {
            const auto messages = *JSONValue::parse(request.body)["messages"]->ifArray();
            for (std::size_t i = 0; i < messages.size(); ++i) {
                // Messages whose content is a plain string yield no blocks here.
                for (const auto& block : messages[i]["content"]->arrayValue().value_or(JSONValue::Array{})) {
                    if (*block["type"] != JSONValue("tool_use")) continue;
                    bool answered = false;
                    if (i + 1 < messages.size()) {
                        for (const auto& next : messages[i + 1]["content"]->arrayValue().value_or(JSONValue::Array{})) {
                            answered = answered || (next["tool_use_id"] && *next["tool_use_id"] == *block["id"]);
                        }
                    }
                    if (!answered) return status(400, "tool_use ids were found without tool_result blocks")(request, response);
                }
            }
            answer(events)(request, response);
        };
    };
    fake.script({strictAnswer(messageStart(1) + lookupCall(0, "a") + lookupCall(1, "b") + messageEnd("tool_use", 1)),
                 strictAnswer(messageStart(1) + textBlock(0, {"I need more."}) + lookupCall(1, "c") +
                              messageEnd("tool_use", 1)),
                 strictAnswer(messageStart(1) + textBlock(0, {"It is fine."}) + messageEnd("end_turn", 1))});
    auto request = analysisRequest("claude-opus-5", 1);

    const auto first = fake.analyst.reply("Is it safe?", AnalystSession{}, request, fake.tools, {});
    EXPECT_EQ(first.text, "I need more.");
    fake.events.clear();
    // The second reply must open by answering c before it asks its question, or strictAnswer
    // rejects it.
    const auto second = fake.analyst.reply("And now?", first.session, request, fake.tools, fake.onEvent);

    EXPECT_EQ(second.text, "It is fine.");
    // The third request overall; the first reply made the first two.
    const auto sent = fake.messages(2);
    // The pending tool_result and the new question share one user message, the result first.
    EXPECT_EQ(sent.ifArray()->back(),
              JSONValue::object({{"role", "user"},
                                 {"content", JSONValue::array({JSONValue::object({{"type", "tool_result"},
                                                                                  {"tool_use_id", "c"},
                                                                                  {"content", exhausted}}),
                                                               JSONValue::object({{"type", "text"}, {"text", "And now?"}})})}}));
    // Answering the leftover call from the stored session reports no tool events.
    for (const auto& event : fake.events) {
        EXPECT_EQ(event.as<AnalysisEvent::ToolCall>(), nullptr);
        EXPECT_EQ(event.as<AnalysisEvent::ToolResult>(), nullptr);
    }
}

TEST(ClaudeAPIAnalyst, TheHardTimeOutStopsARequestAPauseButNotARunningTool) {
    struct Case {
        std::string name;
        LoopbackServer::Handler first;
        std::chrono::milliseconds toolTakes;
        std::chrono::milliseconds atLeast;
    };
    LoopbackServer* current = nullptr;
    // Each case states how long the call must at least take: the 1 s limit for a request or a
    // pause, and the tool's full 3 s for a tool run, which is allowed to finish.
    const Case cases[] = {
        {"a request in flight", [&](const httplib::Request&, httplib::Response&) { current->holdUntilStopped(60s); },
         0ms, 1s},
        {"a retry pause", status(503, "busy"), 0ms, 1s},
        {"a running tool", answer(messageStart(1) + lookupCall(0, "a") + messageEnd("tool_use", 1)), 3s, 3s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        // The first case's handler reaches the server through this pointer, set before the server
        // can receive a request.
        current = &server;
        server.postSequence("/v1/messages", {c.first, answer(verdictTurn())});
        std::atomic<int> runs{0};
        const ToolRegistry tools(std::nullopt, {lookupHandler(runs, c.toolTakes)});
        // A second, so that even a busy machine sends the first request well before the time-out.
        ClaudeAPIAnalyst analyst("k", server.baseURL(), 1s, ClaudeAPITiming{.retryPauseUnit = 20s});

        const auto start = std::chrono::steady_clock::now();
        try {
            analyst.analyze(analysisRequest(), tools, {});
            ADD_FAILURE() << "no time-out";
        } catch (const TimeoutError& error) {
            EXPECT_EQ(error.description(), "timed out");
        }
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took, c.atLeast);
        EXPECT_LT(took, c.atLeast + 10s);
        // In the tool case, the tool finishes after the limit and no second request follows.
        EXPECT_EQ(server.requestCount(), 1u);  // nothing is sent after the time-out
    }
}

// 1 MB of text in 64-byte deltas, sent as fast as the peer can: the work per delta is its own, not the text's so
// far, and the hard time-out is looked at with every one, so the call ends by the time-out or with the whole answer
// read, long before a reading that grew with the text could have got through it.
TEST(ClaudeAPIAnalyst, ManySmallDeltasEndWithinTheHardTimeOut) {
    std::string text = sampleVerdictJSON();
    // About 1 MiB of spaces is inserted before the verdict's last brace, so the JSON stays valid
    // while the answer grows long.
    text.insert(text.rfind('}'), std::string(1024 * 1024, ' '));
    std::vector<std::string> fragments;
    // A little over 16,000 fragments of 64 bytes.
    for (std::size_t at = 0; at < text.size(); at += 64) fragments.push_back(text.substr(at, 64));
    const std::string events = messageStart(1) + textBlock(0, fragments) + messageEnd("end_turn", 1);
    LoopbackServer server;
    server.post("/v1/messages", [&events](const httplib::Request&, httplib::Response& response) {
        std::vector<std::string> pieces;
        // The events are cut at every 16 KiB, with no regard to event boundaries, so events arrive
        // split across pieces.
        for (std::size_t at = 0; at < events.size(); at += 16 * 1024) pieces.push_back(events.substr(at, 16 * 1024));
        LoopbackServer::stream(response, "text/event-stream", std::move(pieces));
    });
    ClaudeAPIAnalyst analyst("k", server.baseURL(), 2s);

    std::size_t headlines = 0;
    const auto start = std::chrono::steady_clock::now();
    try {
        const auto result = analyst.analyze(analysisRequest(), NoTools(), [&](const AnalysisEvent& event) {
            if (event.as<AnalysisEvent::PartialHeadline>()) ++headlines;
        });
        EXPECT_EQ(result.verdict, sampleVerdict(VerdictKind::probablyLegitimate));
    } catch (const TimeoutError&) {
        // If the time-out came first, fewer headline events were reported than there were
        // fragments.
        EXPECT_LT(headlines, fragments.size());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
}

// A tool waiting on VirusTotal is ended with the call: the look-up's own limit is long here, the hard time-out not.
TEST(ClaudeAPIAnalyst, TheHardTimeOutEndsAVirusTotalLookUpInATool) {
    // 64 characters, in the form of a SHA-256 hex digest, so the tool accepts it as a hash.
    const std::string digest(64, 'a');
    LoopbackServer virusTotal;
    // The look-up is kept open, well past the analyst's 1 s limit.
    virusTotal.get("/api/v3/files/" + digest,
                   [&](const httplib::Request&, httplib::Response&) { virusTotal.holdUntilStopped(60s); });
    const ToolRegistry tools(
        std::nullopt, {CoreTools::virusTotalHash("vt-key", {factsItem("sha256", {{"sha256", digest}})},
                                                 VirusTotal(virusTotal.baseURL(), 60s))});
    LoopbackServer server;
    server.postSequence(
        "/v1/messages",
        {answer(messageStart(1) +
                toolUse(0, R"({"type":"tool_use","id":"v","name":"virustotal_hash","input":{}})",
                        R"({"sha256":")" + digest + R"("})") +
                messageEnd("tool_use", 1)),
         answer(verdictTurn())});
    ClaudeAPIAnalyst analyst("k", server.baseURL(), 1s);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(analyst.analyze(analysisRequest(), tools, {}), TimeoutError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    // The look-up was made once, and no second API request followed the time-out.
    EXPECT_EQ(virusTotal.requestCount(), 1u);
    EXPECT_EQ(server.requestCount(), 1u);
}

namespace {

// Each thinking block gets a start and one signature delta but no stop. signature is spliced in as
// raw JSON, so the caller chooses whether it is a string or something else.
std::string thinkingBlocks(std::size_t count, const std::string& signature) {
    std::string events = messageStart(1);
    for (std::size_t index = 0; index < count; ++index) {
        const auto at = "\"index\":" + std::to_string(index);
        events += sse("content_block_start", at + R"(,"content_block":{"type":"thinking","thinking":""})") +
                  sse("content_block_delta", at + R"(,"delta":{"type":"signature_delta","signature":)" + signature + "}");
    }
    return events + messageEnd("end_turn", 1);
}

// [0,0,…,0] of `count` zeros.
std::string zerosArray(std::size_t count) {
    // For count 3, the string is seven '0's; the '[' and ']' ends and commas at 2 and 4 give
    // "[0,0,0]".
    std::string zeros(2 * count + 1, '0');
    zeros.front() = '[';
    for (std::size_t at = 2; at < zeros.size() - 1; at += 2) zeros[at] = ',';
    zeros.back() = ']';
    return zeros;
}

}  // namespace

// A tool input of zeros, then its stop again and again, all in one piece: the input is read once, and the repeat
// ends the call at once instead of reading it again for every stop while the time-out waits for the next piece.
TEST(ClaudeAPIAnalyst, RepeatedStopsOfABlockEndWithinTheHardTimeOut) {
    // 50,000 zeros, about 100 KB of input.
    const std::string input = R"({"q":)" + zerosArray(50'000) + "}";
    std::string stops;
    for (int i = 0; i < 100; ++i) stops += sse("content_block_stop", "\"index\":0");
    const std::string started =
        messageStart(1) + toolUse(0, R"({"type":"tool_use","id":"a","name":"lookup_publisher"})", input);
    LoopbackServer server;
    server.post("/v1/messages", [&](const httplib::Request&, httplib::Response& response) {
        // Two pieces: everything up to and including the first stop, then the 100 further stops
        // arriving together.
        LoopbackServer::stream(response, "text/event-stream", {started, stops});
    });
    ClaudeAPIAnalyst analyst("k", server.baseURL(), 2s);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(failureOf([&] { analyst.analyze(analysisRequest(), NoTools(), {}); }),
              "invalid response: content block stopped twice");
    // The error, not "timed out", shows the call ended before the hard time-out; the bound only says it did not
    // hang, with room for a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

// Signatures, each a block's own: as texts they count toward the turn's cap; as anything else they are refused.
// Neither is held past the cap (the arrays are smaller than a peer's could be, so that the test reads them fast).
TEST(ClaudeAPIAnalyst, FloodsOfSignaturesEndWithLittleHeld) {
    // HeapPeak needs AddressSanitizer's allocator hooks, so the test is skipped in other builds.
    if (!HeapPeak::available()) GTEST_SKIP() << "needs the AddressSanitizer's allocator hooks";
    struct Case {
        std::string name;
        std::string events;
        std::string failure;
    };
    const Case cases[] = {
        {"text signatures over many blocks", thinkingBlocks(12, jsonText(std::string(1024 * 1024, 's'))),
         "invalid response: answer too long"},
        {"arrays of zeros", thinkingBlocks(8, zerosArray(100'000)), "invalid response: signature is not a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server;
        server.post("/v1/messages", answer(c.events));
        // Long enough for a busy machine: the call ends with the cap, not the time-out.
        ClaudeAPIAnalyst analyst("k", server.baseURL(), 60s);
        HeapPeak peak;
        EXPECT_EQ(failureOf([&] { analyst.analyze(analysisRequest(), NoTools(), {}); }), c.failure);
        // The peak of heap held during the call stays within four times the turn's text cap.
        EXPECT_LE(peak.bytes(), ClaudeEventStream::maxTurnTextBytes * 4) << "held at once: " << peak.bytes();
    }
}

// Every turn asks for three tools, and every turn stays in the conversation: counted as held parsed (inputs of 100 KB
// of zeros, 2.8 MB each when parsed) or as sent (inputs of 2 MB of text), the turns together reach the
// conversation's budget and the call ends there, with no more held than the budget allows.
TEST(ClaudeAPIAnalyst, ToolTurnsEndAtTheConversationsBudget) {
    if (!HeapPeak::available()) GTEST_SKIP() << "needs the AddressSanitizer's allocator hooks";
    // Each input is sent three times per turn. The zeros input is about 100 KB, and the text input
    // is 2,000,000 characters.
    const std::pair<const char*, std::string> inputs[] = {
        {"zeros", R"({"q":)" + zerosArray(50'000) + "}"},
        {"texts", R"({"q":")" + std::string(2'000'000, 'a') + R"("})"},
    };
    for (const auto& [name, input] : inputs) {
        SCOPED_TRACE(name);
        std::string turn = messageStart(1);
        for (int index = 0; index < 3; ++index) {
            turn += toolUse(index, R"({"type":"tool_use","id":"t)" + std::to_string(index) +
                                       R"(","name":"lookup_publisher","input":{}})",
                            input);
        }
        turn += messageEnd("tool_use", 1);
        LoopbackServer server;
        // One handler answers every request with the same tool turn, so only the conversation
        // budget can end the call.
        server.post("/v1/messages", answer(turn));
        std::atomic<int> runs{0};
        const ToolRegistry tools(std::nullopt, {lookupHandler(runs)});
        ClaudeAPIAnalyst analyst("k", server.baseURL(), 60s);
        HeapPeak peak;
        EXPECT_EQ(failureOf([&] { analyst.analyze(analysisRequest(), tools, {}); }),
                  "invalid response: conversation too long");
        // At least one tool turn is answered and sent back before the budget is reached.
        EXPECT_GE(server.requestCount(), 2u);
        // The peak held stays within eight times the conversation budget.
        EXPECT_LE(peak.bytes(), ClaudeAPIAnalyst::maxConversationBytes * 8) << "held at once: " << peak.bytes();
    }
}

// A tool input of 7.8 MiB (690,000 keys, 85 MB parsed) or of 1,048,000 zeros sent at once, its stop held back: the
// parse at the stop builds no more than the conversation has room for and looks at the time-out as it goes. Just
// before a hard time-out of 2 s, the call ends with the time-out or with the budget's error, whichever comes first;
// with time to spare, with the budget's error. Either way with little built (the bounds only say that nothing hung,
// with room for a busy machine).
TEST(ClaudeAPIAnalyst, ALateStopOfALargeInputEndsWithLittleBuilt) {
    if (!HeapPeak::available()) GTEST_SKIP() << "needs the AddressSanitizer's allocator hooks";
    std::string object = "{";
    // 690,000 keys, k0 to k689999, each with the value 0.
    for (int key = 0; key < 690'000; ++key) object += (key == 0 ? "\"k" : ",\"k") + std::to_string(key) + "\":0";
    object += "}";
    // 1,048,000 zeros.
    const std::string zeros = zerosArray(1'048'000);
    const std::string tooLong = "invalid response: conversation too long";
    struct Case {
        std::string name;
        const std::string& input;
        std::chrono::milliseconds hardTimeout;
        std::chrono::milliseconds stopAfter;
        std::vector<std::string> endings;
    };
    // endings lists every error text a case accepts: close to the limit, either the time-out or
    // the budget may end the call first.
    const Case cases[] = {
        {"keys, just before the time-out", object, 2s, 1900ms, {"timed out", tooLong}},
        {"keys, with time to spare", object, 60s, 100ms, {tooLong}},
        {"zeros, with time to spare", zeros, 60s, 100ms, {tooLong}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The input in deltas of 1 MiB: whole, it is more than one event may carry once escaped.
        std::string sent = messageStart(1) + sse("content_block_start", R"("index":0,"content_block":{"type":"tool_use","id":"a","name":"lookup_publisher","input":{}})");
        // The input is cut into slices of 1 MiB, each escaped into its own delta.
        for (std::size_t at = 0; at < c.input.size(); at += 1024 * 1024) {
            sent += sse("content_block_delta", R"("index":0,"delta":{"type":"input_json_delta","partial_json":)" +
                                                   jsonText(std::string_view(c.input).substr(at, 1024 * 1024)) + "}");
        }
        // The stop and the turn's end come only as the second piece, after stopAfter, so the whole
        // input has been received before its parse starts.
        const std::string stop = sse("content_block_stop", "\"index\":0") + messageEnd("tool_use", 1);
        LoopbackServer server;
        server.post("/v1/messages", [&](const httplib::Request&, httplib::Response& response) {
            LoopbackServer::stream(response, "text/event-stream", {sent, stop}, c.stopAfter);
        });
        std::atomic<int> runs{0};
        const ToolRegistry tools(std::nullopt, {lookupHandler(runs)});
        ClaudeAPIAnalyst analyst("k", server.baseURL(), c.hardTimeout);

        const auto start = std::chrono::steady_clock::now();
        HeapPeak peak;
        const std::string failure = failureOf([&] { analyst.analyze(analysisRequest(), tools, {}); });
        // A does-not-hang bound: the 2 s case ends by about 3 s, so ten times that.
        EXPECT_LT(std::chrono::steady_clock::now() - start, c.hardTimeout + 30s);
        EXPECT_NE(std::find(c.endings.begin(), c.endings.end(), failure), c.endings.end()) << failure;
        // The input is never parsed whole, so the tool never runs.
        EXPECT_EQ(runs, 0);
        // The text as it came and was gathered, and the room the conversation left.
        EXPECT_LE(peak.bytes(), ClaudeAPIAnalyst::maxConversationBytes * 3) << "held at once: " << peak.bytes();
    }
}

TEST(ClaudeAPIAnalyst, ADroppedConnectionIsATransportFailureNotRetried) {
    FakeClaude fake;
    fake.script({[](const httplib::Request&, httplib::Response& response) {
        // The last argument has the stream end after a half-sent text block.
        LoopbackServer::stream(response, "text/event-stream", {messageStart(1), textBlock(0, {"Half"})}, 0ms, true);
    }});
    // A broken stream is thrown as HttpError, with no retry and no pause.
    EXPECT_THROW(fake.analyst.analyze(analysisRequest(), NoTools(), {}), HttpError);
    EXPECT_EQ(fake.server.requestCount(), 1u);
    EXPECT_TRUE(fake.pauses.empty());
}

TEST(ClaudeAPIAnalyst, ListModels) {
    LoopbackServer server;
    server.get("/base/v1/models", [](const httplib::Request&, httplib::Response& response) {
        // Entries that are not objects, or whose id is not a string, are skipped; extra members
        // are ignored.
        response.set_content(R"({"data":[{"id":"claude-opus-5"},7,{"id":5},{"id":"claude-sonnet-5","x":1}]})",
                             "application/json");
    });
    server.get("/empty/v1/models", [](const httplib::Request&, httplib::Response& response) {
        // A "data" member that is not an array gives an empty list rather than an error.
        response.set_content(R"({"data":{"id":"x"}})", "application/json");
    });
    server.get("/denied/v1/models", [](const httplib::Request&, httplib::Response& response) {
        response.status = 401;
        response.set_content("invalid x-api-key \xFF", "application/json");
    });

    // The base URL ends in a slash here but not in the later calls, and both reach the same
    // /v1/models path.
    EXPECT_EQ(ClaudeAPIAnalyst::listModels("sk-test", server.url("/base/")),
              (std::vector<std::string>{"claude-opus-5", "claude-sonnet-5"}));
    const auto request = server.requests().at(0);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.headers.find("x-api-key")->second, "sk-test");
    EXPECT_EQ(request.headers.find("anthropic-version")->second, "2023-06-01");
    // A listing sends neither the fallback beta header nor a content type, since it has no body.
    EXPECT_EQ(request.headers.count("anthropic-beta"), 0u);
    EXPECT_EQ(request.headers.count("content-type"), 0u);

    EXPECT_TRUE(ClaudeAPIAnalyst::listModels("k", server.url("/empty")).empty());
    // Unlike the analysis errors, this description has no trailing newline; the byte that is not
    // UTF-8 is shown as U+FFFD.
    EXPECT_EQ(failureOf([&] { ClaudeAPIAnalyst::listModels("k", server.url("/denied")); }),
              "HTTP 401: invalid x-api-key \xEF\xBF\xBD");
    // No route answers this path, and the failure comes out as AnalystError.
    EXPECT_THROW(ClaudeAPIAnalyst::listModels("k", server.url("/missing")), AnalystError);
}
