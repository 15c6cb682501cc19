/*
 * Tests the verdict record, read from JSON with snake_case keys, along with its reasons, the
 * headline and the user-decision vocabulary. A verdict needs all eleven coding keys, ignores
 * unknown keys, and writes exactly those eleven back in sorted order. Enumerations match only by
 * exact raw value, and a reason's optional ref is left out when absent.
 */
#include <gtest/gtest.h>

#include "VeyraCore/Models/Headline.hpp"
#include "VeyraCore/Models/Verdict.hpp"
#include "VeyraCore/Store/UserDecision.hpp"

using namespace veyra;

namespace {

// The extra member must be ignored on reading, while the empty array and the empty text are valid
// values.
const char* kVerdictJSON = R"({
  "verdict": "probably_legitimate",
  "confidence": 80,
  "headline": "Zoom wants the camera for calls",
  "what_it_is": "A video-call app",
  "why_it_asks": "To show you in meetings",
  "fit": "matches",
  "recommendation": "allow",
  "reasons": [{"kind": "evidence", "ref": "spctl", "text": "Notarized"}, {"kind": "inference", "text": "Fits"}],
  "if_denied": "Others will not see you",
  "suggested_questions": [],
  "technical_notes": "",
  "extra": true
})";

JSONValue verdictJSON() { return JSONValue::parse(kVerdictJSON); }

}  // namespace

TEST(Verdict, ReadsSnakeCaseAndWritesExactlyElevenKeys) {
    const auto verdict = Verdict::fromJSON(verdictJSON());
    EXPECT_EQ(verdict.verdict, VerdictKind::probablyLegitimate);
    EXPECT_EQ(verdict.confidence, 80);
    ASSERT_EQ(verdict.reasons.size(), 2u);
    EXPECT_EQ(verdict.reasons[0].ref, "spctl");
    EXPECT_EQ(verdict.reasons[1].ref, std::nullopt);

    const auto written = verdict.toJSON();
    std::vector<std::string> keys;
    // Keys are collected in the written object's iteration order, which must equal the sorted raw
    // coding keys.
    for (const auto& [key, member] : *written.ifObject()) keys.push_back(key);
    std::vector<std::string> expected;
    for (auto key : allVerdictCodingKeys()) expected.push_back(rawValue(key));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(*written["verdict"], JSONValue("probably_legitimate"));
    EXPECT_EQ(encodeRecord(verdict.reasons[1]), R"({"kind":"inference","text":"Fits"})");
    EXPECT_EQ(decodeRecord<Verdict>(encodeRecord(verdict, {.pretty = true})), verdict);
}

TEST(Verdict, EveryKeyIsRequiredAndEnumerationsAreExact) {
    // For each key, both removal and an explicit null must fail, so no member is optional, not
    // even ones that may be empty, such as technical_notes.
    for (auto key : allVerdictCodingKeys()) {
        auto missing = verdictJSON();
        missing.ifObject()->erase(rawValue(key));
        EXPECT_THROW(Verdict::fromJSON(missing), DecodingError) << rawValue(key);
        auto null = verdictJSON();
        (*null.ifObject())[rawValue(key)] = nullptr;
        EXPECT_THROW(Verdict::fromJSON(null), DecodingError) << rawValue(key);
    }
    const std::vector<std::pair<std::string, JSONValue>> bad = {
        {"verdict", "probablyLegitimate"},
        {"fit", "Matches"},
        {"recommendation", "ALLOW"},
        {"confidence", "80"},
        {"confidence", 80.5},
        {"suggested_questions", JSONValue::array({1})},
        {"reasons", JSONValue::array({JSONValue::object({{"kind", "Evidence"}, {"text", "x"}})})},
    };
    for (const auto& [key, value] : bad) {
        auto json = verdictJSON();
        (*json.ifObject())[key] = value;
        EXPECT_THROW(Verdict::fromJSON(json), DecodingError) << key << " " << value.string();
    }
}

TEST(Verdict, CodingKeysInFieldOrder) {
    // Fixed positions 3 and 10 show that the key list follows field order, not alphabetical order.
    EXPECT_EQ(rawValue(allVerdictCodingKeys()[3]), "what_it_is");
    EXPECT_EQ(rawValue(allVerdictCodingKeys()[10]), "technical_notes");
    EXPECT_EQ(parseVerdictCodingKey("suggested_questions"), VerdictCodingKey::suggestedQuestions);
    EXPECT_EQ(allVerdictKinds()[1], VerdictKind::probablyLegitimate);
}

TEST(Verdict, ReasonRefPresenceCounts) {
    const VerdictReason withRef{.kind = ReasonKind::evidence, .ref = "sha256", .text = "t"};
    auto withoutRef = withRef;
    withoutRef.ref.reset();
    EXPECT_NE(withRef, withoutRef);
    // A null ref decodes the same as no ref at all.
    EXPECT_EQ(decodeRecord<VerdictReason>(R"({"kind":"evidence","ref":null,"text":"t"})"), withoutRef);
}

TEST(Headline, AllKeysRequired) {
    const Headline headline{.title = "Probably fine", .sentence = "Signed by Zoom.", .source = "deterministic"};
    EXPECT_EQ(encodeRecord(headline),
              R"({"sentence":"Signed by Zoom.","source":"deterministic","title":"Probably fine"})");
    EXPECT_EQ(decodeRecord<Headline>(encodeRecord(headline)), headline);
    // A missing source makes decoding fail, since every headline key is required.
    EXPECT_THROW(decodeRecord<Headline>(R"({"title":"t","sentence":"s"})"), DecodingError);
}

TEST(UserDecision, RawValues) {
    EXPECT_EQ(parseUserDecision("allowed"), UserDecision::allowed);
    EXPECT_EQ(parseUserDecision("Allowed"), std::nullopt);
    EXPECT_EQ(rawValue(UserDecision::unknown), "unknown");
    EXPECT_EQ(parseFit("mismatch"), Fit::mismatch);
    EXPECT_EQ(parseRecommendation("investigate"), Recommendation::investigate);
    EXPECT_EQ(parseReasonKind("inference"), ReasonKind::inference);
}
