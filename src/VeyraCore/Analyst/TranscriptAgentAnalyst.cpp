/*
 * Runs an external agent once per analysis or question, with the whole prompt as text, and decodes
 * its answer. The conversation is carried forward as a list of role and text entries in the
 * session payload. Subclasses supply the run itself. This code builds the prompts, emits the
 * started event and packages the results with zero tokens and zero cost.
 */
#include "VeyraCore/Analyst/TranscriptAgentAnalyst.hpp"

#include "VeyraCore/Analyst/AnalystPrompt.hpp"
#include "VeyraCore/Analyst/CLIAgent.hpp"

namespace veyra {

TranscriptAgentAnalyst::TranscriptAgentAnalyst(std::string id, std::string executable, std::string model,
                                               std::chrono::nanoseconds hardTimeout, AgentSystem system)
    : id_(std::move(id)),
      executable_(std::move(executable)),
      model_(std::move(model)),
      hardTimeout_(hardTimeout),
      system_(std::move(system)) {}

std::string TranscriptAgentAnalyst::analysisPrompt(const EvidenceBundle& bundle) {
    // The parts are joined by blank lines; answerFromBundleOnly already begins with its own, so it
    // is appended directly.
    return std::string(AnalystPrompt::systemPrompt) + "\n\n" + AnalystPrompt::userMessage(bundle) + "\n\n" +
           AnalystPrompt::schemaInstruction() + answerFromBundleOnly;
}

void TranscriptAgentAnalyst::checkModel() const {
    // An empty model is the agent's own default: no model argument is given then.
    if (!model_.empty()) CLIAgent::checkModelName(model_);
}

AnalysisResult TranscriptAgentAnalyst::analyze(const AnalysisRequest& request, const AnalystToolRunner&,
                                               const AnalysisEventHandler& onEvent, std::stop_token) {
    // The model is checked before the started event, so a refused model emits nothing.
    checkModel();
    if (onEvent) onEvent(AnalysisEvent::started(eventModel()));
    const auto answer = run(analysisPrompt(request.bundle));
    auto verdict = CLIAgent::decodeVerdict(answer);
    // The headline is copied out before the verdict is moved into the result. A new session's
    // transcript starts with only this headline, not the whole verdict.
    const auto headline = verdict.headline;
    return AnalysisResult{
        .verdict = std::move(verdict),
        .model = resultModel(),
        .inputTokens = 0,
        .outputTokens = 0,
        .costUSD = 0,
        .session = AnalystSession{.engine = id_,
                                  .model = model_,
                                  .payload = JSONValue::object({{"transcript",
                                                                 JSONValue::array({JSONValue::object({
                                                                     {"role", "assistant"},
                                                                     {"text", headline},
                                                                 })})}})},
        .toolCalls = {},
    };
}

ChatReply TranscriptAgentAnalyst::reply(const std::string& question, const AnalystSession& session,
                                        const AnalysisRequest& request, const AnalystToolRunner&,
                                        const AnalysisEventHandler& onEvent, std::stop_token) {
    checkModel();
    if (onEvent) onEvent(AnalysisEvent::started(eventModel()));
    // The transcript is decoded from the earlier session. The new question and answer are appended
    // only after the run has returned its answer.
    auto transcript = CLIAgent::transcript(session);
    const auto answer = run(CLIAgent::chatPrompt(transcript, request.bundle, question));
    // The whole answer arrives as one text event, after the agent has finished.
    if (onEvent) onEvent(AnalysisEvent::text(answer));
    transcript.push_back(JSONValue::object({{"role", "user"}, {"text", question}}));
    transcript.push_back(JSONValue::object({{"role", "assistant"}, {"text", answer}}));
    return ChatReply{
        .text = answer,
        .session = AnalystSession{.engine = id_,
                                  .model = model_,
                                  .payload = JSONValue::object({{"transcript", JSONValue(std::move(transcript))}})},
        .inputTokens = 0,
        .outputTokens = 0,
        .costUSD = 0,
        .toolCalls = {},
    };
}

}  // namespace veyra
