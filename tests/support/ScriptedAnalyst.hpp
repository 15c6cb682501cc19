#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "VeyraCore/Analyst/Analyst.hpp"

namespace veyra::test {

// An analyst whose answers the test writes. It remembers what it was asked (the requests, the tools offered, the
// questions and sessions) and then runs the test's script, which may report events, call tools, return an answer
// or throw. Without a script, `analyze` and `reply` throw AnalystError::invalidResponse("no script").
class ScriptedAnalyst final : public Analyst {
public:
    using AnalyzeScript =
        std::function<AnalysisResult(const AnalysisRequest&, const AnalystToolRunner&, const AnalysisEventHandler&)>;
    using ReplyScript = std::function<ChatReply(const std::string& question, const AnalystSession&,
                                                const AnalysisRequest&, const AnalystToolRunner&,
                                                const AnalysisEventHandler&)>;

    explicit ScriptedAnalyst(std::string id = "claude-api") : id_(std::move(id)) {}

    std::string id() const override { return id_; }
    AnalysisResult analyze(const AnalysisRequest& request, const AnalystToolRunner& tools,
                           const AnalysisEventHandler& onEvent, std::stop_token stop = {}) override;
    ChatReply reply(const std::string& question, const AnalystSession& session, const AnalysisRequest& request,
                    const AnalystToolRunner& tools, const AnalysisEventHandler& onEvent,
                    std::stop_token stop = {}) override;

    AnalyzeScript onAnalyze;
    ReplyScript onReply;

    // What it was asked, in order (read after the call has returned).
    std::vector<AnalysisRequest> requests;
    std::vector<std::vector<AnalystTool>> offeredTools;
    std::vector<std::string> questions;
    std::vector<AnalystSession> sessions;

private:
    std::string id_;
    std::mutex mutex_;
};

// A finished answer: the verdict, the model, the token counts, the cost and a session of `engine`.
AnalysisResult analysisResult(Verdict verdict, std::string engine = "claude-api", std::string model = "claude-opus-5",
                              int64_t inputTokens = 1200, int64_t outputTokens = 340, double costUSD = 0.0123);

}  // namespace veyra::test
