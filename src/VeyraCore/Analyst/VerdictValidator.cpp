/*
 * Checks an analyst's verdict against the hard score. On red, a verdict or recommendation that
 * favours the subject is rejected. Amber and green adjust contradictory recommendations, and green
 * rejects a malicious verdict paired with allow. Evidence citations are then checked against the
 * scan's keys, and the suggested questions are trimmed.
 */
#include "VeyraCore/Analyst/VerdictValidator.hpp"

#include <algorithm>

namespace veyra {

namespace {

constexpr int64_t kAmberConfidenceCap = 75;
constexpr std::size_t kMaxSuggestedQuestions = 3;

bool callsItLegitimate(VerdictKind kind) {
    return kind == VerdictKind::legitimate || kind == VerdictKind::probablyLegitimate;
}

}  // namespace

VerdictValidation VerdictValidator::validate(const Verdict& verdict, const HardScoreResult& hardScore,
                                             const std::set<std::string>& evidenceKeys) const {
    Verdict result = verdict;
    // Confidence is clamped to 0–100 first, so 130 becomes 100 and -5 becomes 0 before any cap
    // below applies.
    result.confidence = std::clamp<int64_t>(verdict.confidence, 0, 100);

    switch (hardScore.score) {
        case HardScore::red:
            if (callsItLegitimate(result.verdict))
                return VerdictValidation::rejected("the model called a hard-red subject " + rawValue(result.verdict));
            if (result.recommendation == Recommendation::allow)
                return VerdictValidation::rejected("the model recommended allowing a hard-red subject");
            break;
        case HardScore::amber:
            if (callsItLegitimate(result.verdict)) {
                // Without a positive that survived, nothing is more than probably legitimate.
                result.verdict = VerdictKind::probablyLegitimate;
                // For example, a legitimate verdict at 90 becomes probably legitimate at 75; one
                // at 60 keeps 60.
                result.confidence = std::min(result.confidence, kAmberConfidenceCap);
                result.recommendation = Recommendation::investigate;
            } else if (result.recommendation == Recommendation::allow) {
                result.recommendation = Recommendation::investigate;
            }
            break;
        case HardScore::green:
            // Green softens a deny on a favourable verdict, or an allow on an unknown one, to
            // investigate; only malicious with allow is rejected.
            if (callsItLegitimate(result.verdict) && result.recommendation == Recommendation::deny) {
                result.recommendation = Recommendation::investigate;
            } else if (result.verdict == VerdictKind::malicious && result.recommendation == Recommendation::allow) {
                return VerdictValidation::rejected("the model called the subject malicious but recommended allowing it");
            } else if (result.verdict == VerdictKind::unknown && result.recommendation == Recommendation::allow) {
                result.recommendation = Recommendation::investigate;
            }
            break;
    }

    // A citation of evidence the scan does not have is the analyst's own inference.
    for (auto& reason : result.reasons) {
        if (reason.kind != ReasonKind::evidence) continue;
        // An evidence reason keeps its kind only if its reference names a key of this scan;
        // otherwise both its kind and its reference change.
        if (reason.ref && evidenceKeys.contains(*reason.ref)) continue;
        reason.kind = ReasonKind::inference;
        reason.ref.reset();
    }

    // Keeps the first three questions in their given order.
    if (result.suggestedQuestions.size() > kMaxSuggestedQuestions)
        result.suggestedQuestions.resize(kMaxSuggestedQuestions);

    return VerdictValidation::accepted(std::move(result));
}

}  // namespace veyra
