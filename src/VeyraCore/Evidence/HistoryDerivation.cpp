#include "VeyraCore/Evidence/HistoryDerivation.hpp"

#include "VeyraCore/Models/VerdictKind.hpp"
#include "VeyraCore/Store/UserDecision.hpp"

namespace veyra {

namespace {

const std::string times = "\u00D7";

std::string summaryOf(const HistorySummary& history) {
    std::vector<std::string> parts;
    if (history.sameFileTimes >= 1) {
        parts.push_back("this file " + std::to_string(history.sameFileTimes) + times);
        if (history.sameFileLastVerdict) parts.push_back("last verdict " + rawValue(*history.sameFileLastVerdict));
        if (history.sameFileLastDecision == UserDecision::allowed || history.sameFileLastDecision == UserDecision::denied) {
            parts.push_back("you " + rawValue(*history.sameFileLastDecision) + " it");
        }
    }
    if (history.sameFileTimes < history.timesSeen) {
        parts.push_back("publisher " + std::to_string(history.timesSeen) + times);
    }
    if (history.timesAllowed > 0) parts.push_back("allowed " + std::to_string(history.timesAllowed) + times);
    if (history.timesDenied > 0) parts.push_back("denied " + std::to_string(history.timesDenied) + times);

    std::string summary;
    for (const auto& part : parts) {
        if (!summary.empty()) summary += ", ";
        summary += part;
    }
    return summary;
}

}  // namespace

std::optional<EvidenceItem> HistoryDerivation::derive(const std::vector<EvidenceItem>&, const Subject&,
                                                      const CheckContext& context) const {
    EvidenceItem item{.key = EvidenceKey::history,
                      .status = EvidenceStatus::info,
                      .weight = EvidenceWeight::medium,
                      .summary = "First time seen",
                      .raw = std::nullopt,
                      .method = "history",
                      .durationMs = 0,
                      .facts = {}};
    const auto& history = context.history;
    if (!history || (history->timesSeen == 0 && history->sameFileTimes == 0)) return item;

    item.summary = summaryOf(*history);
    const bool flagged = history->sameFileLastVerdict == VerdictKind::suspicious ||
                         history->sameFileLastVerdict == VerdictKind::malicious;
    if (flagged || history->sameFileLastDecision == UserDecision::denied) item.status = EvidenceStatus::warn;
    return item;
}

}  // namespace veyra
