#include "support/SampleRecords.hpp"

#include <gtest/gtest.h>

namespace veyra::test {

Date at(std::string_view iso8601Text) {
    const auto date = parseISO8601(iso8601Text);
    EXPECT_TRUE(date) << iso8601Text;
    return date.value_or(Date{});
}

EvidenceItem evidenceItem(std::string key, std::map<std::string, std::string> facts) {
    return EvidenceItem{.key = std::move(key),
                        .status = EvidenceStatus::info,
                        .weight = EvidenceWeight::medium,
                        .summary = "found",
                        .durationMs = 12,
                        .facts = std::move(facts)};
}

ScanRecord sampleRecord(Date startedAt) {
    return ScanRecord{
        .id = UUID::random(),
        .startedAt = startedAt,
        .prompt = PermissionPrompt{.title = "\"Zoom\" would like to access the camera.",
                                   .requesterName = "Zoom",
                                   .service = PermissionService::camera,
                                   .requestPhrase = "access the camera",
                                   .locale = "en",
                                   .detectedAt = startedAt},
        .userDecision = UserDecision::unknown,
    };
}

Verdict sampleVerdict(VerdictKind kind, std::string headline) {
    return Verdict{.verdict = kind,
                   .confidence = 80,
                   .headline = std::move(headline),
                   .whatItIs = "A video meeting app.",
                   .whyItAsks = "Meetings use the camera.",
                   .fit = Fit::matches,
                   .recommendation = Recommendation::allow,
                   .reasons = {VerdictReason{.kind = ReasonKind::evidence, .ref = "codesign.identity", .text = "Signed."}},
                   .ifDenied = "Others will not see you.",
                   .suggestedQuestions = {"Is it safe?"},
                   .technicalNotes = "Notarized."};
}

}  // namespace veyra::test
