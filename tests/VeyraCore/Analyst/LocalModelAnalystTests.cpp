/*
 * Tests the analyst that sends chats to a local model server over HTTP, against a loopback server
 * that records every request and replays scripted answers. The helpers build either a well-formed
 * chat answer with a given assistant text or a raw status and body. LocalServer bundles the
 * server, an analyst pointed at it and a recorder for the analyst's events. The tests check the
 * exact request bodies for an analysis and a follow-up, how the conversation travels in the
 * session, the memory held for a long answer, error texts, the per-request time-out and the
 * reachability probe.
 */
#include <gtest/gtest.h>

#include <thread>

#include "VeyraCore/Analyst/AnalystError.hpp"
#include "VeyraCore/Analyst/AnalystPrompt.hpp"
#include "VeyraCore/Analyst/LocalModelAnalyst.hpp"
#include "VeyraCore/Support/HttpClient.hpp"
#include "support/AnalystFixtures.hpp"
#include "support/HeapPeak.hpp"
#include "support/LoopbackServer.hpp"
#include "support/SampleRecords.hpp"

using namespace veyra;
using namespace veyra::test;
using namespace std::chrono_literals;

namespace {

// Encodes the text as a quoted, escaped JSON string, so expected request bodies can be built by
// plain concatenation.
std::string jsonText(std::string_view text) {
    std::string out;
    appendJSONString(out, text);
    return out;
}

// The content is captured by value, so the handler stays valid after the caller's string is gone;
// the reply marks itself done with a single message.
LoopbackServer::Handler chatAnswer(const std::string& content) {
    return [content](const httplib::Request&, httplib::Response& response) {
        response.set_content(JSONValue::object({{"model", "llama3"},
                                                {"message", JSONValue::object({{"role", "assistant"}, {"content", content}})},
                                                {"done", true}})
                                 .data(),
                             "application/json");
    };
}

// Sends the body exactly as given with the chosen status, which lets the failure cases serve
// non-JSON or wrongly shaped replies.
LoopbackServer::Handler raw(int status, std::string body) {
    return [status, body](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        response.set_content(body, "application/json");
    };
}

// The model named here is not what gets sent: the tests expect the analyst's own configured model
// in every request and result.
AnalysisRequest anyRequest() {
    return AnalysisRequest{.bundle = sampleBundle(), .model = "ignored", .effort = "high", .maxToolCalls = 8};
}

// The server is declared first, so it is built before the analyst reads its base address. The
// handler captures this, so a copy of the struct would still record into the original's events.
struct LocalServer {
    LoopbackServer server;
    LocalModelAnalyst analyst{server.baseURL(), "llama3", 90s};
    std::vector<AnalysisEvent> events;
    AnalysisEventHandler onEvent = [this](const AnalysisEvent& event) { events.push_back(event); };
};

}  // namespace

// The requests show the JSON writer emitting keys in alphabetical order, so content comes before
// role and format before messages.
TEST(LocalModelAnalyst, AnalysisAndFollowUp) {
    LocalServer local;
    // Prose before the verdict and a stray opening brace after it check that the first complete
    // object is the one read.
    const std::string verdictAnswer = "Sure! " + sampleVerdictJSON() + " Hope this helps {";
    // The first request gets the verdict answer and the second gets the follow-up's answer.
    local.server.postSequence("/api/chat", {chatAnswer(verdictAnswer), chatAnswer("Yes, it is.")});

    const auto result = local.analyst.analyze(anyRequest(), NoTools(), local.onEvent);

    EXPECT_EQ(local.analyst.id(), "local");
    EXPECT_EQ(result.verdict, sampleVerdict(VerdictKind::probablyLegitimate));
    EXPECT_EQ(result.model, "llama3");
    EXPECT_EQ(result.inputTokens, 0);
    EXPECT_EQ(result.outputTokens, 0);
    EXPECT_EQ(result.costUSD, 0);
    EXPECT_TRUE(result.toolCalls.empty());
    // An analysis emits only the started event, with no text events.
    EXPECT_EQ(local.events, std::vector<AnalysisEvent>{AnalysisEvent::started("llama3")});
    // The system message is the system prompt, a blank line, then the schema instruction.
    const auto systemText = std::string(AnalystPrompt::systemPrompt) + "\n\n" + AnalystPrompt::schemaInstruction();
    const auto userText = AnalystPrompt::userMessage(sampleBundle());
    const auto first = local.server.requests().at(0);
    EXPECT_EQ(first.path, "/api/chat");
    EXPECT_EQ(first.headers.find("content-type")->second, "application/json");
    EXPECT_EQ(first.body, R"({"format":"json","messages":[{"content":)" + jsonText(systemText) +
                              R"(,"role":"system"},{"content":)" + jsonText(userText) +
                              R"(,"role":"user"}],"model":"llama3","stream":false})");
    // The session keeps the assistant's raw answer, surrounding prose included, and not just the
    // extracted verdict.
    const auto conversation = JSONValue::array(
        {JSONValue::object({{"role", "system"}, {"content", systemText}}),
         JSONValue::object({{"role", "user"}, {"content", userText}}),
         JSONValue::object({{"role", "assistant"}, {"content", verdictAnswer}})});
    EXPECT_EQ(result.session, (AnalystSession{.engine = "local", .model = "llama3", .payload = conversation}));

    local.events.clear();
    const auto reply = local.analyst.reply("Is it safe?", result.session, anyRequest(), NoTools(), local.onEvent);

    EXPECT_EQ(reply.text, "Yes, it is.");
    EXPECT_EQ(local.events, std::vector<AnalysisEvent>{AnalysisEvent::text("Yes, it is.")});
    // Dropping the closing bracket of the stored array leaves room to append the new user message.
    // The follow-up body also has no format member, unlike the analysis request.
    std::string storedMessages = conversation.data();
    storedMessages.pop_back();
    EXPECT_EQ(local.server.requests().at(1).body,
              R"({"messages":)" + storedMessages + R"(,{"content":"Is it safe?","role":"user"}],"model":"llama3","stream":false})");
    // Five messages: the three stored ones, the question and the new answer.
    ASSERT_EQ(reply.session.payload.ifArray()->size(), 5u);
    EXPECT_EQ(reply.session.payload.ifArray()->back(),
              JSONValue::object({{"role", "assistant"}, {"content", "Yes, it is."}}));
    EXPECT_EQ(reply.inputTokens + reply.outputTokens, 0);
    EXPECT_TRUE(reply.toolCalls.empty());
}

TEST(LocalModelAnalyst, ALongAnswerIsHeldAtMostTwiceAtOnce) {
    // Skipped where the heap peak cannot be measured.
    if (!HeapPeak::available()) GTEST_SKIP() << "needs the AddressSanitizer's allocator hooks";
    LocalServer local;
    // 4u << 20 is 4,194,304 bytes of prose, so the bound of two and a half answers comes to a
    // little over 10 MB.
    const std::string prose(4u << 20, 'a');
    const std::string answer = prose + " " + sampleVerdictJSON();
    local.server.post("/api/chat", chatAnswer(answer));

    HeapPeak peak;
    const auto result = local.analyst.analyze(anyRequest(), NoTools(), local.onEvent);

    EXPECT_EQ(result.verdict, sampleVerdict(VerdictKind::probablyLegitimate));
    ASSERT_EQ(result.session.payload.ifArray()->size(), 3u);
    EXPECT_EQ(*(*result.session.payload.ifArray()->back().ifObject()).at("content").ifString(), answer);
    // As received, then as parsed, then once in the conversation and once more as the answer read for the verdict.
    EXPECT_LE(peak.bytes(), answer.size() * 5 / 2) << "held at once: " << peak.bytes();
}

// The session's engine is not the local one, so its payload is ignored and the question is sent as
// the only message.
TEST(LocalModelAnalyst, AFollowUpOnAnotherAnalystsSessionSendsOnlyTheQuestion) {
    LocalServer local;
    local.server.post("/api/chat", chatAnswer("Hello."));
    local.analyst.reply("Hi", AnalystSession{"codex", "gpt", JSONValue::object({{"transcript", JSONValue::array()}})},
                        anyRequest(), NoTools(), {});
    EXPECT_EQ(local.server.requests().at(0).body,
              R"({"messages":[{"content":"Hi","role":"user"}],"model":"llama3","stream":false})");
}

// A base with or without a trailing slash both reach the same handler, with no doubled slash; the
// request count confirms both calls arrived.
TEST(LocalModelAnalyst, ThePathIsAppendedToTheBaseAddress) {
    LoopbackServer server;
    server.post("/ollama/api/chat", chatAnswer("ok"));
    for (const auto& base : {server.url("/ollama"), server.url("/ollama/")}) {
        EXPECT_EQ(LocalModelAnalyst(base, "m", 5s).reply("q", {}, anyRequest(), NoTools(), {}).text, "ok") << base;
    }
    EXPECT_EQ(server.requestCount(), 2u);
}

// A reply is looser than an analysis. A content that is not a string gives an empty answer, and an
// answer without a valid verdict is returned as text, while the analysis fails in both cases.
TEST(LocalModelAnalyst, Failures) {
    struct Case {
        std::string name;
        LoopbackServer::Handler answer;
        std::string analysisFailure;
        std::string replyOutcome;  // the follow-up's failure, or "answer: " and its text
    };
    const Case cases[] = {
        {"a status other than 200", raw(404, "model \"llama9\" not found, try pulling it first \xFF"),
         "HTTP 404: model \"llama9\" not found, try pulling it first \xEF\xBF\xBD",
         "HTTP 404: model \"llama9\" not found, try pulling it first \xEF\xBF\xBD"},
        {"a body that is not JSON", raw(200, "<html>"), "decoding", "decoding"},
        {"no message content", raw(200, R"({"message":{"content":7}})"), "invalid response: no JSON object in answer", "answer: "},
        {"no verdict", chatAnswer(R"({"verdict":"legitimate"})"), "invalid response: verdict did not match schema: ",
         R"(answer: {"verdict":"legitimate"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LocalServer local;
        local.server.post("/api/chat", c.answer);
        // DecodingError is caught before Error, so it maps to "decoding" even if it is also an
        // Error. A call that throws nothing gives an empty string.
        const auto failure = [](const std::function<void()>& call) -> std::string {
            try {
                call();
            } catch (const DecodingError&) {
                return "decoding";
            } catch (const Error& error) {
                return error.description();
            }
            return "";
        };
        const auto analysis = failure([&] { local.analyst.analyze(anyRequest(), NoTools(), {}); });
        // Only the prefix is compared, because the schema message goes on with details. The
        // non-empty check stops an empty expectation from matching anything.
        EXPECT_TRUE(analysis.starts_with(c.analysisFailure) && !c.analysisFailure.empty()) << analysis;
        std::string replyOutcome;
        const auto replyFailure =
            failure([&] { replyOutcome = "answer: " + local.analyst.reply("q", {}, anyRequest(), NoTools(), {}).text; });
        // An empty failure means the reply returned, so its recorded answer is compared instead.
        EXPECT_EQ(replyFailure.empty() ? replyOutcome : replyFailure, c.replyOutcome);
    }
}

TEST(LocalModelAnalyst, TheWholeSecondsOfTheHardTimeOutBoundEachRequest) {
    // The time-out is cut to whole seconds: 90500 ms becomes 90 s.
    EXPECT_EQ(LocalModelAnalyst("http://127.0.0.1:1", "m", 90500ms).requestTimeout(), 90s);

    LoopbackServer server;
    server.post("/silent/api/chat", [&](const httplib::Request&, httplib::Response&) { server.holdUntilStopped(60s); });
    // Never a second without a byte, but past the deadline in all.
    server.post("/trickle/api/chat", [](const httplib::Request&, httplib::Response& response) {
        // Twelve spaces 250 ms apart take about 3 s in all, longer than the 1 s bound, with no gap
        // reaching a second.
        LoopbackServer::stream(response, "application/json", std::vector<std::string>(12, " "), 250ms);
    });
    for (const char* path : {"/silent", "/trickle"}) {
        SCOPED_TRACE(path);
        // 1900 ms cuts to a 1 s bound.
        LocalModelAnalyst analyst(server.url(path), "m", 1900ms);
        const auto start = std::chrono::steady_clock::now();
        try {
            analyst.reply("q", {}, anyRequest(), NoTools(), {});
            ADD_FAILURE() << "no time-out";
        } catch (const HttpError& error) {
            EXPECT_EQ(error.kind(), HttpError::Kind::timedOut);
            EXPECT_EQ(error.description(), "The request timed out.");
        }
        // It lasts its whole second, less the slack of the transfer library's timer: on a clock of its own that
        // counts whole milliseconds, it may end it a fraction of a millisecond before the second has passed on ours.
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took, 990ms);
        // The upper bound is loose and only shows that the request does not wait for the handler
        // to finish.
        EXPECT_LT(took, 1s + 10s);
    }
}

// The probe asks the base address for its tags and counts a 200 status as reachable; a 404, a
// closed port or an address that cannot be parsed counts as unreachable.
TEST(LocalModelAnalyst, Reachability) {
    LoopbackServer server;
    server.get("/up/api/tags", raw(200, R"({"models":[]})"));
    server.get("/endless/api/tags", [](const httplib::Request&, httplib::Response& response) {
        // 600 chunks 100 ms apart would take about a minute to read, so finishing within 10 s
        // shows that the probe stops at the status.
        LoopbackServer::stream(response, "application/json", std::vector<std::string>(600, "{"), 100ms);
    });
    EXPECT_TRUE(LocalModelAnalyst::isReachable(server.url("/up")));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(LocalModelAnalyst::isReachable(server.url("/endless/")));  // the body is not read
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_FALSE(LocalModelAnalyst::isReachable(server.url("/down")));  // 404
    // Nothing listens on this port, so the connection fails.
    EXPECT_FALSE(LocalModelAnalyst::isReachable("http://127.0.0.1:" + std::to_string(LoopbackServer::unusedPort())));
    EXPECT_FALSE(LocalModelAnalyst::isReachable("not an address"));
}
