#include "support/ScriptedAnalyst.hpp"

#include "VeyraCore/Analyst/AnalystError.hpp"

namespace veyra::test {

AnalysisResult ScriptedAnalyst::analyze(const AnalysisRequest& request, const AnalystToolRunner& tools,
                                        const AnalysisEventHandler& onEvent, std::stop_token) {
    AnalyzeScript script;
    {
        std::lock_guard guard(mutex_);
        requests.push_back(request);
        offeredTools.push_back(tools.tools());
        script = onAnalyze;
    }
    if (!script) throw AnalystError::invalidResponse("no script");
    return script(request, tools, onEvent);
}

ChatReply ScriptedAnalyst::reply(const std::string& question, const AnalystSession& session,
                                 const AnalysisRequest& request, const AnalystToolRunner& tools,
                                 const AnalysisEventHandler& onEvent, std::stop_token) {
    ReplyScript script;
    {
        std::lock_guard guard(mutex_);
        requests.push_back(request);
        offeredTools.push_back(tools.tools());
        questions.push_back(question);
        sessions.push_back(session);
        script = onReply;
    }
    if (!script) throw AnalystError::invalidResponse("no script");
    return script(question, session, request, tools, onEvent);
}

AnalysisResult analysisResult(Verdict verdict, std::string engine, std::string model, int64_t inputTokens,
                              int64_t outputTokens, double costUSD) {
    return AnalysisResult{
        .verdict = std::move(verdict),
        .model = model,
        .inputTokens = inputTokens,
        .outputTokens = outputTokens,
        .costUSD = costUSD,
        .session = AnalystSession{.engine = std::move(engine),
                                  .model = model,
                                  .payload = JSONValue::object({{"turns", 1}})},
        .toolCalls = {},
    };
}

}  // namespace veyra::test
