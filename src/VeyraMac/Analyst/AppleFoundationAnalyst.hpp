#pragma once

#include <memory>
#include <optional>
#include <string>

#include "VeyraCore/Analyst/Analyst.hpp"
#include "VeyraCore/Models/EvidenceBundle.hpp"
#include "VeyraCore/Support/Date.hpp"
#include "VeyraMac/Platform/Platform.hpp"

namespace veyra {

// The analyst on the system's own on-device language model. It never sends the evidence bundle: it digests it into
// a short plain-text prompt, asks for a typed draft by guided generation and turns the draft into a verdict. No
// tools, no token counts, no cost. One model session per call, none kept; an immutable value whose calls may run
// at the same time.
class AppleFoundationAnalyst final : public Analyst {
public:
    // The model of every result, session and started event.
    static constexpr const char* modelLabel = "on-device";

    // On the process-wide platform's language model.
    AppleFoundationAnalyst();
    explicit AppleFoundationAnalyst(std::shared_ptr<const Platform> platform);

    std::string id() const override { return id_; }
    std::string modelFor(const AnalysisRequest&) const override { return modelLabel; }

    // Nothing when the model can be used, else a sentence for the user on why not.
    static std::optional<std::string> unavailabilityReason();
    static std::optional<std::string> unavailabilityReason(const Platform& platform);
    static bool isAvailable();
    static bool isAvailable(const Platform& platform);
    // False only when the device cannot run the model at all.
    static bool isSupported();
    static bool isSupported(const Platform& platform);
    // The system settings pane where the model is turned on.
    static const std::string& settingsURL();

    // The analysis instructions, and those of follow-up questions (the same, two line feeds and the follow-up
    // paragraph every analyst shares).
    static const std::string& instructions();
    static const std::string& followUpInstructions();

    // The bundle digested into lines for the model: the dialog, the program's own explanation, what the requester
    // resolved to, the hard score, the evidence that was not skipped, the history in English as of `now`, and the
    // answer language.
    static std::string compactPrompt(const EvidenceBundle& bundle);  // as of the current time
    static std::string compactPrompt(const EvidenceBundle& bundle, Date now);

    // Of the request only the bundle is read; the tool runner is not used. Throws AnalystError::notConfigured when
    // the model is unavailable (before any event) and AnalystError::invalidResponse for the model's generation
    // errors; other errors pass through.
    AnalysisResult analyze(const AnalysisRequest& request, const AnalystToolRunner& tools,
                           const AnalysisEventHandler& onEvent, std::stop_token stop = {}) override;
    // Continues the session's transcript (a {"transcript": [...]} payload; any other shape counts as none).
    ChatReply reply(const std::string& question, const AnalystSession& session, const AnalysisRequest& request,
                    const AnalystToolRunner& tools, const AnalysisEventHandler& onEvent,
                    std::stop_token stop = {}) override;

private:
    // Throws AnalystError::notConfigured with the reason when the model is unavailable.
    void requireAvailable() const;

    std::string id_ = AnalystID::apple;
    std::shared_ptr<const Platform> platform_;
};

}  // namespace veyra
