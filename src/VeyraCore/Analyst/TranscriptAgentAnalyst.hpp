#pragma once

#include <chrono>
#include <string>

#include "VeyraCore/Analyst/AgentSystem.hpp"
#include "VeyraCore/Analyst/Analyst.hpp"

namespace veyra {

// What the Codex and Gemini analysts share: one agent run per question, the whole prompt on the command line, no
// tools of this system, the conversation kept in the session as {"transcript": [...]}, and no token counts or
// cost. Each subclass says how its agent is run and how its answer is read.
class TranscriptAgentAnalyst : public Analyst {
public:
    // Ends every analysis prompt.
    static constexpr const char* answerFromBundleOnly =
        "\n\nAnswer from the evidence bundle only. Do not run commands and do not read files.";

    // The system prompt, the evidence message, the schema instruction and answerFromBundleOnly.
    static std::string analysisPrompt(const EvidenceBundle& bundle);

    std::string id() const override { return id_; }
    // The analyst's own model ("<id> default" when it is empty); the request's plays no part.
    std::string modelFor(const AnalysisRequest&) const override { return eventModel(); }
    const std::string& executable() const { return executable_; }
    const std::string& model() const { return model_; }
    std::chrono::nanoseconds hardTimeout() const { return hardTimeout_; }

    // The tool runner is not used; of the request only the bundle is read. A model that is neither empty (the
    // agent's default) nor a plain name (CLIAgent::checkModelName) is refused before anything is emitted or run.
    AnalysisResult analyze(const AnalysisRequest& request, const AnalystToolRunner& tools,
                           const AnalysisEventHandler& onEvent, std::stop_token stop = {}) override;
    ChatReply reply(const std::string& question, const AnalystSession& session, const AnalysisRequest& request,
                    const AnalystToolRunner& tools, const AnalysisEventHandler& onEvent,
                    std::stop_token stop = {}) override;

protected:
    TranscriptAgentAnalyst(std::string id, std::string executable, std::string model,
                           std::chrono::nanoseconds hardTimeout, AgentSystem system);

    // One agent run with the prompt; gives the answer text.
    virtual std::string run(const std::string& prompt) const = 0;

    // The model named in started events ("<id> default" when the model is empty) and in results ("<id>").
    std::string eventModel() const { return model_.empty() ? id_ + " default" : model_; }
    std::string resultModel() const { return model_.empty() ? id_ : model_; }

    const AgentSystem& system() const { return system_; }

private:
    // Refuses a model that is not empty and not a plain name.
    void checkModel() const;

    std::string id_;
    std::string executable_;
    std::string model_;
    std::chrono::nanoseconds hardTimeout_;
    AgentSystem system_;
};

}  // namespace veyra
