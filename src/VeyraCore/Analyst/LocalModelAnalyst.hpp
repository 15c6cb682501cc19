#pragma once

#include <chrono>
#include <stop_token>
#include <string>
#include <utility>

#include "VeyraCore/Analyst/Analyst.hpp"
#include "VeyraCore/Support/JSONValue.hpp"

namespace veyra {

// The analyst for a model server on the user's own machine with a JSON chat interface over plain HTTP
// ("<base>/api/chat"). An analysis is one chat request in JSON mode; a follow-up is one more request with the whole
// conversation, which the session keeps. No tools, no token counts, no cost. An immutable value; calls may run at
// the same time.
class LocalModelAnalyst final : public Analyst {
public:
    // Only the whole seconds of `hardTimeout` count.
    LocalModelAnalyst(std::string baseURL, std::string model, std::chrono::milliseconds hardTimeout);

    std::string id() const override;
    std::string modelFor(const AnalysisRequest&) const override { return model_; }
    const std::string& baseURL() const { return baseURL_; }
    const std::string& model() const { return model_; }
    std::chrono::milliseconds hardTimeout() const { return hardTimeout_; }

    // The whole seconds of the hard time-out: the connect limit, the idle limit and the deadline of one request,
    // so a process squatting on the port cannot hold a scan by trickling bytes. Going past any of them fails with
    // HttpError (timedOut).
    std::chrono::seconds requestTimeout() const;

    // Whether a model server answers 200 to "<base>/api/tags" within two seconds (the body is not read). Never
    // fails.
    static bool isReachable(const std::string& baseURL, std::stop_token stop = {});

    // Throws AnalystError::http for a status other than 200, AnalystError::invalidResponse when the answer holds
    // no verdict, DecodingError for a body that is not JSON and HttpError when the transfer fails.
    AnalysisResult analyze(const AnalysisRequest& request, const AnalystToolRunner& tools,
                           const AnalysisEventHandler& onEvent, std::stop_token stop = {}) override;

    // The session's conversation (an array; anything else counts as none) and the question.
    ChatReply reply(const std::string& question, const AnalystSession& session, const AnalysisRequest& request,
                    const AnalystToolRunner& tools, const AnalysisEventHandler& onEvent,
                    std::stop_token stop = {}) override;

private:
    // The answer, and the messages followed by the answer as the assistant's message.
    std::pair<std::string, JSONValue::Array> chat(JSONValue::Array messages, bool json, std::stop_token stop) const;
    AnalystSession sessionOf(JSONValue::Array conversation) const;

    std::string baseURL_;
    std::string model_;
    std::chrono::milliseconds hardTimeout_;
};

}  // namespace veyra
