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

ScanRecord fullRecord() {
    ScanRecord record = sampleRecord(at("2025-03-01T14:05:09Z"));
    record.finishedAt = at("2025-03-01T14:05:40Z");
    record.prompt.body = "Allow it?";
    record.subject = Subject{.path = "/Applications/zoom.us.app",
                             .pid = 4242,
                             .bundleID = "us.zoom.xos",
                             .displayName = "zoom.us",
                             .version = "6.1",
                             .bundlePath = "/Applications/zoom.us.app",
                             .resolver = ResolverOutcome{.strategy = "running_app_name", .confidence = Confidence::high}};
    record.candidates = {SubjectCandidate{.path = "/Applications/Zoom Rooms.app", .strategy = "installed_app",
                                          .confidence = Confidence::low}};
    record.evidence = {evidenceItem("sha256", {{"sha256", "ab12"}}),
                       evidenceItem("codesign.identity", {{"signer.teamID", "BJ4HAAB9B3"}})};
    record.evidence[0].raw = "ab12  /Applications/zoom.us.app/Contents/MacOS/zoom.us";
    record.hardScore = HardScoreResult{.score = HardScore::green,
                                       .reasons = {ScoreReason{.code = "signed.notarized", .ref = "spctl",
                                                               .params = {{"publisher", "Zoom"}}}}};
    record.deterministicHeadline = Headline{.title = "Probably fine", .sentence = "Notarized.", .source = "deterministic"};
    record.verdict = sampleVerdict(VerdictKind::legitimate);
    record.verdictRejected = "an earlier answer was rejected";
    record.engine = "claude-api";
    record.model = "claude-opus-5";
    record.userDecision = UserDecision::allowed;
    record.decisionSource = "system log";
    record.inputTokens = 9'000'000'000'123;
    record.outputTokens = 512;
    record.costUSD = 0.0375;
    record.messages = {ChatMessage{.id = UUID::random(), .role = ChatMessage::Role::user, .text = "Why?",
                                   .createdAt = at("2025-03-01T14:06:00Z")},
                       ChatMessage{.id = UUID::random(), .role = ChatMessage::Role::assistant, .text = "Because.",
                                   .createdAt = at("2025-03-01T14:06:05Z"), .toolCalls = {"lookup_publisher"}}};
    record.analystSession = AnalystSession{.engine = "claude-api", .model = "claude-opus-5",
                                           .payload = JSONValue::object({{"messages", JSONValue::array({1, "a"})}})};
    record.fromCache = true;
    return record;
}

}  // namespace veyra::test
