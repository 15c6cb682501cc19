/*
 * Checks the analyst contract with no real engine behind it. It covers AnalystError's
 * descriptions, how the body is cut and which errors are retryable, the NoTools runner,
 * AnalystTool's default schema and equality, and AnalysisEvent payloads. A FixedAnalyst then
 * drives analyze through the abstract Analyst interface, in the order a real engine follows.
 */
#include <gtest/gtest.h>

#include "VeyraCore/Analyst/Analyst.hpp"
#include "VeyraCore/Analyst/AnalystError.hpp"
#include "VeyraCore/Analyst/AnalystToolRunner.hpp"

using namespace veyra;

// Each case pins the exact description, and what() must give the same text.
TEST(AnalystError, Descriptions) {
    const std::string body1000(1000, 'b');
    struct Case {
        AnalystError error;
        std::string description;
    };
    // The 1000-byte HTTP body is cut to its first 300 characters, which are 300 bytes here because
    // each letter is one byte; an empty body still keeps the "HTTP 400: " prefix.
    const Case cases[] = {
        {AnalystError::notConfigured("set ANTHROPIC_API_KEY"), "analyst not configured: set ANTHROPIC_API_KEY"},
        {AnalystError::http(503, body1000), "HTTP 503: " + std::string(300, 'b')},
        {AnalystError::http(400, ""), "HTTP 400: "},
        {AnalystError::refusal(), "the model declined to analyze"},
        {AnalystError::refusal("cyber"), "the model declined to analyze (cyber)"},
        {AnalystError::invalidResponse("no JSON object"), "invalid response: no JSON object"},
        {AnalystError::timeout(), "the model did not answer in time"},
        {AnalystError::cancelled(), "cancelled"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.description(), c.description);
        EXPECT_STREQ(c.error.what(), c.description.c_str());
    }
}

TEST(AnalystError, HttpBodyIsCutAtUserPerceivedCharacters) {
    // 299 letters, then "e" with a combining acute accent (one character of three bytes), then more.
    const std::string body = std::string(299, 'a') + "e\xCC\x81" + "tail";
    // The accented letter is the 300th user-perceived character, so all three of its bytes are
    // kept and only "tail" is dropped.
    EXPECT_EQ(AnalystError::http(500, body).description(), "HTTP 500: " + std::string(299, 'a') + "e\xCC\x81");
    const std::string hebrew = "\xD7\xA9\xD7\x9C";  // two letters
    // Two letters are far under the limit, so the body passes unchanged.
    EXPECT_EQ(AnalystError::http(502, hebrew).description(), "HTTP 502: " + hebrew);
}

TEST(AnalystError, Retryable) {
    // Of the statuses listed, 429, 500, 503 and 599 are retryable and 499, 404 and 400 are not;
    // timeouts and refusals never are.
    for (int status : {429, 500, 503, 599}) EXPECT_TRUE(AnalystError::http(status, "").isRetryable()) << status;
    for (int status : {499, 404, 400}) EXPECT_FALSE(AnalystError::http(status, "").isRetryable()) << status;
    EXPECT_FALSE(AnalystError::timeout().isRetryable());
    EXPECT_FALSE(AnalystError::refusal().isRetryable());
}

// The error is caught as the base Error, so a handler for any Error still reads the HTTP
// description.
TEST(AnalystError, IsAnError) {
    try {
        throw AnalystError::http(429, "slow down");
    } catch (const Error& error) {
        EXPECT_EQ(error.description(), "HTTP 429: slow down");
    }
}

// Whatever the tool name, even an empty one, NoTools answers the same error object, and its
// summary is the name itself.
TEST(NoTools, AnswersErrorForAnyTool) {
    const NoTools tools;
    EXPECT_TRUE(tools.tools().empty());
    for (const char* name : {"lookup_publisher", ""}) {
        const auto result = tools.run(name, JSONValue::object({{"q", 1}}));
        EXPECT_EQ(result, JSONValue::object({{"error", "no tools available"}}));
        EXPECT_EQ(tools.summary(result, name), name);
    }
}

// An AnalystTool built without a schema gets an empty object schema. The description takes part in
// both equality and the hash.
TEST(AnalystTool, DefaultSchemaAndEquality) {
    const AnalystTool tool{.name = "inspect", .description = "Looks"};
    EXPECT_EQ(tool.inputSchema.data(), R"({"properties":{},"required":[],"type":"object"})");
    AnalystTool other = tool;
    other.description = "Looks closer";
    EXPECT_NE(tool, other);
    EXPECT_NE(std::hash<AnalystTool>{}(tool), std::hash<AnalystTool>{}(other));
}

TEST(AnalysisEvent, CasesCarryTheirPayloads) {
    const auto call = AnalysisEvent::toolCall("vt", JSONValue::object({{"sha256", "ab"}}));
    // as<T>() gives a pointer to the payload when the event holds that case, and null for any
    // other case.
    ASSERT_NE(call.as<AnalysisEvent::ToolCall>(), nullptr);
    EXPECT_EQ(call.as<AnalysisEvent::ToolCall>()->name, "vt");
    EXPECT_EQ(call.as<AnalysisEvent::Usage>(), nullptr);
    EXPECT_EQ(AnalysisEvent::usage(1, 2), AnalysisEvent::usage(1, 2));
    // Events of different cases are unequal even when they carry the same text.
    EXPECT_NE(AnalysisEvent::text("a"), AnalysisEvent::partialHeadline("a"));
}

namespace {

// An analyst that answers from a fixed verdict, using the contract the way a real engine does.
class FixedAnalyst final : public Analyst {
public:
    std::string id() const override { return AnalystID::local; }
    // Follows the contract's order: one started event, one tool run, then one toolResult event
    // carrying the runner's summary.
    AnalysisResult analyze(const AnalysisRequest& request, const AnalystToolRunner& tools,
                           const AnalysisEventHandler& onEvent, std::stop_token) override {
        onEvent(AnalysisEvent::started(request.model));
        const auto result = tools.run("any", JSONValue());
        onEvent(AnalysisEvent::toolResult("any", tools.summary(result, "any")));
        return AnalysisResult{.model = request.model,
                              .session = {.engine = id(), .model = request.model, .payload = nullptr},
                              .toolCalls = {"any"}};
    }
    ChatReply reply(const std::string& question, const AnalystSession& session, const AnalysisRequest&,
                    const AnalystToolRunner&, const AnalysisEventHandler&, std::stop_token) override {
        return ChatReply{.text = "re: " + question, .session = session};
    }
};

}  // namespace

TEST(Analyst, ContractCanBeImplemented) {
    FixedAnalyst fixed;
    Analyst& analyst = fixed;  // callers hold analysts through the contract
    std::vector<AnalysisEvent> events;
    // The analyst is called only through the Analyst reference, with NoTools and a handler that
    // records every event.
    const auto result = analyst.analyze(AnalysisRequest{.model = "m", .effort = "low", .maxToolCalls = 1}, NoTools(),
                                        [&](const AnalysisEvent& event) { events.push_back(event); });
    EXPECT_EQ(result.session.engine, "local");
    ASSERT_EQ(events.size(), 2u);
    // The second event is the toolResult. Its summary comes from NoTools, which echoes the tool
    // name "any".
    EXPECT_EQ(events[1], AnalysisEvent::toolResult("any", "any"));
    // The local id counts as local-only, while "claude-api" does not.
    EXPECT_TRUE(AnalystID::isLocalOnly(analyst.id()));
    EXPECT_TRUE(AnalystID::isLocalOnly("apple"));
    EXPECT_FALSE(AnalystID::isLocalOnly("claude-api"));
}
