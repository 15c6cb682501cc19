/*
 * Tests that evidence items, their keys and the status, weight, signer-kind and fact vocabularies
 * encode to and decode from JSON exactly as expected. Each test builds values with designated
 * initializers or with the skipped and error factories. It then checks encodeRecord text,
 * decodeRecord round trips, equality and std::hash. The reading tests feed malformed text and
 * expect DecodingError, which shows that decoding rejects wrong case, wrong types and missing
 * required members.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "VeyraCore/Models/EvidenceItem.hpp"
#include "VeyraCore/Models/Fact.hpp"
#include "VeyraCore/Models/SignerKind.hpp"

using namespace veyra;

namespace {

// Fills every member, including raw, method, a non-zero duration and two facts, so a round trip
// exercises the optional and collection members rather than their defaults.
EvidenceItem sampleItem() {
    return EvidenceItem{.key = EvidenceKey::signerIdentity,
                        .status = EvidenceStatus::pass,
                        .weight = EvidenceWeight::critical,
                        .summary = "Developer ID: Jane (ABCDE12345)",
                        .raw = "Authority=Developer ID Application",
                        .method = "codesign -dvvv /Applications/Foo.app",
                        .durationMs = 9007199254740993,  // beyond a double's exact range
                        .facts = {{Fact::signerKind, "developerID"}, {Fact::signerTeamID, "ABCDE12345"}}};
}

}  // namespace

TEST(EvidenceKey, IsTheBareTextInJSON) {
    // The empty string and text with a space and a slash show that a key accepts any text, not
    // only catalogued names, and is written as a plain JSON string.
    for (const char* text : {"", "codesign.identity", "made up/key"}) {
        const EvidenceKey key(text);
        EXPECT_EQ(key.toJSON(), JSONValue(text));
        EXPECT_EQ(EvidenceKey::fromJSON(key.toJSON()), key);
        EXPECT_EQ(key.description(), text);
    }
    // An object form is rejected, so a key is read only from a bare string.
    EXPECT_THROW(EvidenceKey::fromJSON(JSONValue::object({{"rawValue", "x"}})), DecodingError);
    // A constant's raw text can differ from its name, as downloadOrigin reads "quarantine", so
    // JSON carries raw values, not identifiers.
    EXPECT_EQ(EvidenceKey(EvidenceKey::downloadOrigin).rawValue, "quarantine");
    EXPECT_EQ(EvidenceKey("running_code"), EvidenceKey::runningCode);
}

TEST(EvidenceItem, SkippedItemHasExactJSON) {
    const auto item = EvidenceItem::skipped(EvidenceKey::persistence, EvidenceWeight::medium, "not running");
    EXPECT_EQ(item.status, EvidenceStatus::skipped);
    EXPECT_EQ(item.id(), EvidenceKey("persistence"));
    // The expected text has sorted keys, leaves out raw and method when they are absent, and
    // writes facts as an empty object rather than omitting it.
    EXPECT_EQ(
        encodeRecord(item),
        R"({"durationMs":0,"facts":{},"key":"persistence","status":"skipped","summary":"not running","weight":"medium"})");
}

TEST(EvidenceItem, ErrorItemKeepsMessageAndDuration) {
    const auto item = EvidenceItem::error("sha256", EvidenceWeight::low, "did not finish in time", 4001);
    EXPECT_EQ(item.status, EvidenceStatus::error);
    EXPECT_EQ(item.summary, "did not finish in time");
    EXPECT_EQ(item.durationMs, 4001);
    // The error factory sets no raw text and no facts; only the summary and the duration come from
    // its arguments.
    EXPECT_FALSE(item.raw);
    EXPECT_TRUE(item.facts.empty());
}

TEST(EvidenceItem, RoundTripsWithExactIntegers) {
    const auto item = sampleItem();
    const auto text = encodeRecord(item);
    // The duration is 2^53 + 1, which no double holds exactly, so finding its digits in the text
    // shows that integers are written without passing through floating point.
    EXPECT_NE(text.find(R"("durationMs":9007199254740993)"), std::string::npos) << text;
    EXPECT_EQ(decodeRecord<EvidenceItem>(text), item);
    // Pretty printing and escaped slashes change only the layout of the text, so the decoded item
    // must still equal the original.
    EXPECT_EQ(decodeRecord<EvidenceItem>(encodeRecord(item, {.pretty = true, .escapeSlashes = true})), item);
}

TEST(EvidenceItem, OptionalTextsMissingNullOrEmpty) {
    // A null raw and an unknown extra member are both accepted, and the missing method reads the
    // same as an absent one.
    const auto absent = decodeRecord<EvidenceItem>(
        R"({"key":"k","status":"info","weight":"base","summary":"s","durationMs":0,"facts":{},"raw":null,"extra":1})");
    const EvidenceItem built{
        .key = "k", .status = EvidenceStatus::info, .weight = EvidenceWeight::base, .summary = "s"};
    EXPECT_EQ(absent, built);
    auto withEmptyRaw = absent;
    withEmptyRaw.raw = "";
    // An empty raw string is a value distinct from no raw at all, for equality, hashing and the
    // round trip alike.
    EXPECT_NE(withEmptyRaw, absent);
    EXPECT_NE(std::hash<EvidenceItem>{}(withEmptyRaw), std::hash<EvidenceItem>{}(absent));
    EXPECT_EQ(decodeRecord<EvidenceItem>(encodeRecord(withEmptyRaw)), withEmptyRaw);
}

TEST(EvidenceItem, StrictReading) {
    const std::string base = R"("key":"k","weight":"base","summary":"s","durationMs":0,"facts":{})";
    // Each entry breaks one rule: status in the wrong case, status missing, an unknown weight,
    // durationMs or facts missing, a fractional duration, and a fact whose value is a number
    // rather than text.
    const std::vector<std::string> bad = {
        "{" + base + R"(,"status":"PASS"})",
        "{" + base + R"(,"status":"Pass"})",
        "{" + base + "}",
        R"({"key":"k","status":"pass","weight":"Heavy","summary":"s","durationMs":0,"facts":{}})",
        R"({"key":"k","status":"pass","weight":"base","summary":"s","facts":{}})",
        R"({"key":"k","status":"pass","weight":"base","summary":"s","durationMs":0})",
        R"({"key":"k","status":"pass","weight":"base","summary":"s","durationMs":1.5,"facts":{}})",
        R"({"key":"k","status":"pass","weight":"base","summary":"s","durationMs":0,"facts":{"a":1}})",
    };
    for (const auto& text : bad) EXPECT_THROW(decodeRecord<EvidenceItem>(text), DecodingError) << text;
}

TEST(EvidenceItem, DifferInOneFact) {
    auto a = sampleItem();
    auto b = a;
    b.facts[Fact::signerTeamID] = "ZZZZZ99999";
    EXPECT_NE(a, b);
    // The set is built from three items, but a repeats, so a size of two shows that hash and
    // equality agree that one changed fact makes a distinct item.
    std::unordered_set<EvidenceItem> set{a, b, a};
    EXPECT_EQ(set.size(), 2u);
}

TEST(Vocabulary, RawValuesMatchExactly) {
    EXPECT_EQ(parseSignerKind("apple"), SignerKind::apple);
    EXPECT_EQ(parseSignerKind("Apple"), std::nullopt);
    EXPECT_EQ(parseSignerKind("unsigned"), SignerKind::unsigned_);
    EXPECT_EQ(rawValue(SignerKind::unsigned_), "unsigned");
    EXPECT_EQ(rawValue(SignerKind::developerID), "developerID");
    EXPECT_EQ(parseEvidenceStatus("neutral"), EvidenceStatus::neutral);
    EXPECT_EQ(parseEvidenceStatus("PASS"), std::nullopt);
    EXPECT_EQ(parseEvidenceWeight("decisive"), EvidenceWeight::decisive);
    // A leading space is not trimmed; raw values are matched character for character.
    EXPECT_EQ(parseEvidenceWeight(" base"), std::nullopt);
}

TEST(Fact, CatalogueHoldsThirtyDistinctNames) {
    std::unordered_set<std::string> names(Fact::all.begin(), Fact::all.end());
    // Putting the catalogue into a set catches a repeated name, because the size would then fall
    // below thirty.
    EXPECT_EQ(names.size(), 30u);
    EXPECT_STREQ(Fact::all.front(), "signer.kind");
    EXPECT_STREQ(Fact::all.back(), "declarations.usageDescriptions");
    EXPECT_STREQ(Fact::runningMatchesDisk, "running.matchesDisk");
    EXPECT_STREQ(Fact::persistent, "persistence.present");
}
