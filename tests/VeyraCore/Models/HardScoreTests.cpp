/*
 * Tests the hard-score result and its reasons: exact JSON text, round trips, strict decoding of
 * the score and the flags, and when canSkipModel reports true. greenNotarized supplies a green
 * result with two reasons whose refs encode as the raw text of their evidence keys.
 */
#include <gtest/gtest.h>

#include "VeyraCore/Models/HardScoreResult.hpp"

using namespace veyra;

namespace {

HardScoreResult greenNotarized() {
    return HardScoreResult{
        .score = HardScore::green,
        .reasons = {ScoreReason{
                        .code = "signed.notarized", .ref = EvidenceKey::gatekeeper, .params = {{"publisher", "Zoom"}}},
                    ScoreReason{
                        .code = "download.unknown", .ref = EvidenceKey::downloadOrigin, .params = {{"source", ""}}}},
    };
}

}  // namespace

TEST(ScoreReason, RefIsOmittedWhenAbsentAndNullReadsAsAbsent) {
    const ScoreReason reason{.code = "resolver.low"};
    // With no ref the key is left out entirely, while params is still written as an empty object;
    // the following checks show that params is required on reading.
    EXPECT_EQ(encodeRecord(reason), R"({"code":"resolver.low","params":{}})");
    EXPECT_EQ(decodeRecord<ScoreReason>(encodeRecord(reason)), reason);
    EXPECT_EQ(decodeRecord<ScoreReason>(R"({"code":"resolver.low","params":{},"ref":null})"), reason);
    EXPECT_THROW(decodeRecord<ScoreReason>(R"({"code":"resolver.low"})"), DecodingError);
    EXPECT_EQ(decodeRecord<ScoreReason>(R"({"code":"adhoc","params":{},"ref":"codesign.identity"})").ref,
              EvidenceKey::signerIdentity);
}

TEST(HardScoreResult, ExactJSONAndRoundTrip) {
    const auto result = greenNotarized();
    EXPECT_EQ(encodeRecord(result),
              R"({"isSystemComponent":false,"isTrustedPublisher":false,"matchesOfficialSource":false,"reasons":[)"
              R"({"code":"signed.notarized","params":{"publisher":"Zoom"},"ref":"spctl"},)"
              R"({"code":"download.unknown","params":{"source":""},"ref":"quarantine"}],"score":"green"})");
    EXPECT_EQ(decodeRecord<HardScoreResult>(encodeRecord(result)), result);
}

TEST(HardScoreResult, StrictReading) {
    auto json = greenNotarized().toJSON();
    auto missingFlag = json;
    missingFlag.ifObject()->erase("matchesOfficialSource");
    EXPECT_THROW(HardScoreResult::fromJSON(missingFlag), DecodingError);
    for (const char* score : {"Green", "GREEN", "blue"}) {
        auto bad = json;
        (*bad.ifObject())["score"] = score;
        EXPECT_THROW(HardScoreResult::fromJSON(bad), DecodingError) << score;
    }
    EXPECT_EQ(parseHardScore("Red"), std::nullopt);
    EXPECT_EQ(parseHardScore("amber"), HardScore::amber);
}

TEST(HardScoreResult, CanSkipModel) {
    auto result = greenNotarized();
    // A green score alone is not enough; the trusted-publisher flag or the system-component flag
    // must also be set.
    EXPECT_FALSE(result.canSkipModel());
    result.reasons.insert(result.reasons.begin(),
                          ScoreReason{.code = "publisher.trusted", .ref = EvidenceKey::publisher, .params = {}});
    result.isTrustedPublisher = true;
    EXPECT_TRUE(result.canSkipModel());
    // The system-component flag lets a green result skip the model even when it has no reasons.
    EXPECT_TRUE((HardScoreResult{.score = HardScore::green, .isSystemComponent = true}.canSkipModel()));
}

TEST(HardScoreResult, ReasonOrderCounts) {
    auto a = greenNotarized();
    auto b = a;
    // Swapping the two reasons must change both equality and the hash, so reasons are compared as
    // an ordered list.
    std::swap(b.reasons[0], b.reasons[1]);
    EXPECT_NE(a, b);
    EXPECT_NE(std::hash<HardScoreResult>{}(a), std::hash<HardScoreResult>{}(b));
}
