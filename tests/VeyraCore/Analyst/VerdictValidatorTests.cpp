/*
 * Tests the validator that checks a model's verdict against the subject's hard score and the
 * evidence references the bundle supplies, and either rejects it with a reason or returns a
 * corrected copy. A red score rejects any legitimate kind and any allow. Amber turns legitimate
 * into probably legitimate, caps those kinds at 75 confidence, and makes allow, and deny for those
 * kinds, into investigate. Green rejects only malicious with allow, and softens deny for
 * legitimate kinds and allow for unknown into investigate. Every colour clamps confidence to 0
 * through 100, drops evidence citations not in the list to inferences, and keeps at most three
 * suggested questions.
 */
#include <gtest/gtest.h>

#include <optional>

#include "VeyraCore/Analyst/VerdictValidator.hpp"

using namespace veyra;

namespace {

// The other fields hold fixed text, so each test can check that they pass through unchanged.
Verdict makeVerdict(VerdictKind kind, Recommendation recommendation, int64_t confidence) {
    return Verdict{
        .verdict = kind,
        .confidence = confidence,
        .headline = "Zoom is asking for the camera.",
        .whatItIs = "A video-conferencing app.",
        .whyItAsks = "To show you in calls.",
        .fit = Fit::matches,
        .recommendation = recommendation,
        .reasons = {},
        .ifDenied = "Others will not see you.",
        .suggestedQuestions = {},
        .technicalNotes = "Developer ID signed.",
    };
}

// Only the score is set, and the other result members keep their defaults.
HardScoreResult scored(HardScore score) { return HardScoreResult{.score = score}; }

struct Expected {
    VerdictKind kind;
    Recommendation recommendation;
    int64_t confidence;
};

// With accepted absent the validator must reject, with exactly the rejection text; accepted cases
// leave the text empty.
struct Case {
    HardScore score;
    VerdictKind kind;
    Recommendation recommendation;
    int64_t confidence;
    std::optional<Expected> accepted;  // absent: rejected
    const char* rejection = "";
};

using K = VerdictKind;
using R = Recommendation;

}  // namespace

// A red legitimate verdict with allow is reported for its kind, not for the allow, so the kind
// rule wins. Amber's cap touches only the legitimate kinds, so malicious at 90 and suspicious at
// 95 keep their confidence.
TEST(VerdictValidator, RulesByColour) {
    const Case cases[] = {
        // Red: never legitimate, never allowed.
        {HardScore::red, K::legitimate, R::allow, 90, {}, "the model called a hard-red subject legitimate"},
        {HardScore::red, K::probablyLegitimate, R::deny, 90, {},
         "the model called a hard-red subject probably_legitimate"},
        {HardScore::red, K::suspicious, R::allow, 50, {}, "the model recommended allowing a hard-red subject"},
        {HardScore::red, K::unknown, R::allow, 50, {}, "the model recommended allowing a hard-red subject"},
        {HardScore::red, K::malicious, R::deny, 140, Expected{K::malicious, R::deny, 100}},
        {HardScore::red, K::suspicious, R::investigate, 80, Expected{K::suspicious, R::investigate, 80}},
        {HardScore::red, K::unknown, R::deny, -5, Expected{K::unknown, R::deny, 0}},
        // Amber: legitimate is toned down and capped at 75; allowing becomes investigating.
        {HardScore::amber, K::legitimate, R::allow, 90, Expected{K::probablyLegitimate, R::investigate, 75}},
        {HardScore::amber, K::legitimate, R::deny, 40, Expected{K::probablyLegitimate, R::investigate, 40}},
        {HardScore::amber, K::legitimate, R::investigate, 120, Expected{K::probablyLegitimate, R::investigate, 75}},
        {HardScore::amber, K::probablyLegitimate, R::investigate, 60,
         Expected{K::probablyLegitimate, R::investigate, 60}},
        {HardScore::amber, K::probablyLegitimate, R::allow, 80, Expected{K::probablyLegitimate, R::investigate, 75}},
        {HardScore::amber, K::probablyLegitimate, R::deny, -5, Expected{K::probablyLegitimate, R::investigate, 0}},
        {HardScore::amber, K::malicious, R::allow, 90, Expected{K::malicious, R::investigate, 90}},
        {HardScore::amber, K::unknown, R::allow, 10, Expected{K::unknown, R::investigate, 10}},
        {HardScore::amber, K::suspicious, R::deny, 95, Expected{K::suspicious, R::deny, 95}},
        {HardScore::amber, K::malicious, R::investigate, 100, Expected{K::malicious, R::investigate, 100}},
        // Green: only malicious-but-allow is rejected.
        {HardScore::green, K::legitimate, R::deny, 90, Expected{K::legitimate, R::investigate, 90}},
        {HardScore::green, K::probablyLegitimate, R::deny, 70, Expected{K::probablyLegitimate, R::investigate, 70}},
        {HardScore::green, K::legitimate, R::allow, 101, Expected{K::legitimate, R::allow, 100}},
        {HardScore::green, K::malicious, R::allow, 90, {},
         "the model called the subject malicious but recommended allowing it"},
        {HardScore::green, K::malicious, R::deny, 90, Expected{K::malicious, R::deny, 90}},
        {HardScore::green, K::suspicious, R::allow, 60, Expected{K::suspicious, R::allow, 60}},
        {HardScore::green, K::unknown, R::allow, 30, Expected{K::unknown, R::investigate, 30}},
        {HardScore::green, K::unknown, R::deny, -5, Expected{K::unknown, R::deny, 0}},
    };
    const VerdictValidator validator;
    for (const auto& c : cases) {
        // Each case is labelled by the raw values of its score, kind and recommendation.
        SCOPED_TRACE(rawValue(c.score) + " " + rawValue(c.kind) + " " + rawValue(c.recommendation));
        const Verdict verdict = makeVerdict(c.kind, c.recommendation, c.confidence);
        // One evidence reference is passed, but these verdicts cite none, so the reference rule
        // plays no part here.
        const auto outcome = validator.validate(verdict, scored(c.score), {"codesign.identity"});
        if (!c.accepted) {
            EXPECT_EQ(outcome, VerdictValidation::rejected(c.rejection));
            continue;
        }
        Verdict expected = verdict;  // every other field passes through unchanged
        expected.verdict = c.accepted->kind;
        expected.recommendation = c.accepted->recommendation;
        expected.confidence = c.accepted->confidence;
        EXPECT_EQ(outcome, VerdictValidation::accepted(expected));
    }
}

// A cited evidence reference missing from the list becomes an inference and loses its reference.
// Evidence with no reference also becomes an inference, while an inference keeps even a reference
// that is not in the list.
TEST(VerdictValidator, UnsupportedEvidenceCitationsBecomeInferences) {
    Verdict verdict = makeVerdict(K::legitimate, R::allow, 90);
    verdict.reasons = {
        VerdictReason{.kind = ReasonKind::evidence, .ref = "codesign.identity", .text = "Signed by Zoom."},
        VerdictReason{.kind = ReasonKind::evidence, .ref = "virustotal", .text = "No engine flags it."},
        VerdictReason{.kind = ReasonKind::evidence, .text = "Notarized."},
        VerdictReason{.kind = ReasonKind::inference, .ref = "made.up", .text = "Video apps need cameras."},
    };
    const VerdictValidator validator;

    const auto outcome = validator.validate(verdict, scored(HardScore::green), {"codesign.identity", "spctl"});
    ASSERT_TRUE(outcome.isAccepted());
    EXPECT_EQ(outcome.acceptedVerdict()->reasons,
              (std::vector<VerdictReason>{
                  VerdictReason{.kind = ReasonKind::evidence, .ref = "codesign.identity", .text = "Signed by Zoom."},
                  VerdictReason{.kind = ReasonKind::inference, .text = "No engine flags it."},
                  VerdictReason{.kind = ReasonKind::inference, .text = "Notarized."},
                  VerdictReason{.kind = ReasonKind::inference, .ref = "made.up", .text = "Video apps need cameras."},
              }));

    // With an empty list every evidence reason is downgraded, so the one listed reference in the
    // previous check is also dropped.
    const auto withoutEvidence = validator.validate(verdict, scored(HardScore::green), {});
    ASSERT_TRUE(withoutEvidence.isAccepted());
    for (const auto& reason : withoutEvidence.acceptedVerdict()->reasons)
        EXPECT_EQ(reason.kind, ReasonKind::inference) << reason.text;
    EXPECT_EQ(withoutEvidence.acceptedVerdict()->reasons.front().ref, std::nullopt);
}

// The first three questions are kept in order and fewer are left as they are. An amber suspicious
// verdict with investigate passes every colour rule, so only the question limit acts.
TEST(VerdictValidator, AtMostThreeSuggestedQuestions) {
    const std::vector<std::string> five = {"One?", "Two?", "Three?", "Four?", "Five?"};
    const std::vector<std::string> three = {"One?", "Two?", "Three?"};
    const std::vector<std::string> two = {"One?", "Two?"};
    struct QuestionCase { std::vector<std::string> given, kept; };
    const QuestionCase cases[] = {{five, three}, {three, three}, {two, two}, {{}, {}}};
    for (const auto& c : cases) {
        Verdict verdict = makeVerdict(K::suspicious, R::investigate, 50);
        verdict.suggestedQuestions = c.given;
        const auto outcome = VerdictValidator{}.validate(verdict, scored(HardScore::amber), {});
        EXPECT_TRUE(outcome.isAccepted());
        // Skipping a rejected outcome avoids dereferencing the null accepted verdict.
        if (!outcome.isAccepted()) continue;
        EXPECT_EQ(outcome.acceptedVerdict()->suggestedQuestions, c.kept);
    }
}

TEST(VerdictValidator, RejectionCarriesOnlyItsReason) {
    const auto outcome =
        VerdictValidator{}.validate(makeVerdict(K::legitimate, R::allow, 99), scored(HardScore::red), {});
    EXPECT_FALSE(outcome.isAccepted());
    EXPECT_EQ(outcome.acceptedVerdict(), nullptr);
    ASSERT_NE(outcome.rejectionReason(), nullptr);
    EXPECT_EQ(*outcome.rejectionReason(), "the model called a hard-red subject legitimate");
    // Outcomes compare by the whole reason text, so a shortened reason does not match.
    EXPECT_NE(outcome, VerdictValidation::rejected("the model called a hard-red subject"));
}
