#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "VeyraCore/Analyst/Analyst.hpp"
#include "VeyraCore/Analyst/ClaudeAPITurn.hpp"
#include "VeyraCore/Analyst/ClaudeEventStream.hpp"
#include "VeyraCore/Support/HttpClient.hpp"
#include "VeyraCore/Support/JSONValue.hpp"

namespace veyra {

// The waits of the Claude API analyst, fixed in use; tests shorten them.
struct ClaudeAPITiming {
    std::chrono::milliseconds retryPauseUnit{500};  // the pause after failed attempt n is n² units
    std::chrono::milliseconds requestIdle{60'000};  // the longest wait for data on one request
    std::chrono::milliseconds listModelsLimit{15'000};
    // Waits out a retry pause, returning early when the token asks to stop; empty: a cancellable sleep.
    std::function<void(std::chrono::milliseconds, std::stop_token)> pause{};
};

// The analyst that talks to the Claude Messages API over HTTPS: a verdict in structured output for a scan, free
// text for follow-up questions, both in a streamed tool-use conversation under a budget of tool calls, the whole
// call bounded by a hard time-out. Holds no state between calls; calls may run at the same time.
class ClaudeAPIAnalyst final : public Analyst {
public:
    using Turn = ClaudeAPITurn;
    using TextHandler = ClaudeEventStream::TextHandler;

    // The result of one conversation.
    struct Outcome {
        std::string text{};               // the last turn's text
        JSONValue::Array messages{};      // the whole list, ending with the last assistant message
        std::string model{};              // as the latest turn that named one reported it, else the requested one
        int64_t inputTokens = 0;
        int64_t outputTokens = 0;
        std::vector<std::string> toolCalls{};  // the tools run, in order, with repeats
    };

    using Timing = ClaudeAPITiming;

    static constexpr int64_t followUpToolBudget = 4;
    static constexpr int64_t maxTokens = 16000;
    // The most one conversation may hold, as ClaudeEventStream::footprint counts it: its first messages (the
    // evidence, or a stored conversation and its question), every turn and every tool result, until the call ends.
    // The largest real analysis (the evidence at its bound, a turn of 16,000 tokens with web search for each of
    // eight tool calls and the last answer, eight tool results) holds about 4 MiB. Past it the call fails with
    // AnalystError::invalidResponse "conversation too long".
    static constexpr std::size_t maxConversationBytes = 16u * 1024u * 1024u;

    ClaudeAPIAnalyst(std::string apiKey, std::string baseURL, std::chrono::milliseconds hardTimeout,
                     Timing timing = {});

    std::string id() const override;
    const std::string& apiKey() const { return apiKey_; }
    const std::string& baseURL() const { return baseURL_; }
    std::chrono::milliseconds hardTimeout() const { return hardTimeout_; }

    // One user message with the evidence; the verdict read from the last turn's text. Throws TimeoutError when
    // the hard time-out passes first, AnalystError for the service's failures, HttpError for the transport's.
    AnalysisResult analyze(const AnalysisRequest& request, const AnalystToolRunner& tools,
                           const AnalysisEventHandler& onEvent, std::stop_token stop = {}) override;

    // The session's messages (an array; anything else counts as none) and the question, with at most 4 tool
    // calls. When the stored list ends with tool calls that got no results (the budget ran out), the question goes
    // with an "exhausted" result for each, so the conversation stays one the service accepts.
    ChatReply reply(const std::string& question, const AnalystSession& session, const AnalysisRequest& request,
                    const AnalystToolRunner& tools, const AnalysisEventHandler& onEvent,
                    std::stop_token stop = {}) override;

    // The identifiers of the models the key may use ("data"[i]."id"). Throws AnalystError::http for a status
    // other than 200, DecodingError for a body that is not JSON, HttpError when the transfer fails.
    static std::vector<std::string> listModels(const std::string& apiKey, const std::string& baseURL,
                                               std::stop_token stop = {}, Timing timing = {});

    // The pieces of one conversation, open for tests.
    Outcome converse(JSONValue::Array messages, const AnalysisRequest& request, const AnalystToolRunner& tools,
                     bool structured, const AnalysisEventHandler& onEvent, std::stop_token stop) const;
    JSONValue requestBody(const JSONValue::Array& messages, const AnalysisRequest& request,
                          const AnalystToolRunner& tools, bool structured) const;
    // One request with up to two retries of a rate-limit or server status; its blocks may hold up to
    // `conversationRoom` (ClaudeEventStream::footprint), what is left of the conversation's budget.
    Turn streamTurn(const JSONValue& body, const std::string& model, const TextHandler& onText, std::stop_token stop,
                    std::size_t conversationRoom = maxConversationBytes) const;
    // One request and its event stream.
    Turn performStream(const HttpRequest& request, const TextHandler& onText, std::stop_token stop,
                       std::size_t conversationRoom = maxConversationBytes) const;

    // The user message that carries a question; answers first, with the exhausted-budget result, every tool call
    // the stored list's last assistant message left open.
    static JSONValue questionMessage(const JSONValue::Array& stored, const std::string& question);

private:
    template <class Body>
    auto underHardTimeout(std::stop_token stop, Body&& body) const;

    std::string apiKey_;
    std::string baseURL_;
    std::chrono::milliseconds hardTimeout_;
    Timing timing_;
};

}  // namespace veyra
