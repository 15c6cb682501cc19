#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "VeyraCore/Models/EvidenceItem.hpp"
#include "VeyraCore/Models/HardScoreResult.hpp"
#include "VeyraCore/Models/HistorySummary.hpp"
#include "VeyraCore/Models/PermissionPrompt.hpp"
#include "VeyraCore/Models/Subject.hpp"
#include "VeyraCore/Models/SubjectCandidate.hpp"
#include "VeyraCore/Settings/Strictness.hpp"

namespace veyra {

// The deterministic judge of a scan: from the facts of the evidence items, the subject, the prompt, the history
// of the same file and the resolver's candidates it gives red, amber or green with coded reasons. It reads only
// facts (never statuses, weights or summaries), keeps no state and never fails.
struct HardScoreEngine {
    Strictness strictness = Strictness::standard;

    // The facts of all items in list order; the first item that carries a fact name wins.
    static std::map<std::string, std::string> mergedFacts(const std::vector<EvidenceItem>& evidence);

    HardScoreResult score(const std::vector<EvidenceItem>& evidence, const std::optional<Subject>& subject,
                          const PermissionPrompt& prompt, const std::optional<HistorySummary>& history,
                          const std::vector<SubjectCandidate>& candidates) const;
};

}  // namespace veyra
