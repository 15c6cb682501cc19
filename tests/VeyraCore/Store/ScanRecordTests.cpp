/*
 * Checks how a ScanRecord is written to and read back from the pretty-printed JSON of a scan file,
 * what it derives from its own fields, and how it merges with another scan. Tests build records
 * with the shared sample helpers and turn them into text or a JSONValue. Two small helpers edit
 * that JSON to give records that lack a key or carry one bad value. Reading goes through
 * decodeRecord on text or ScanRecord::fromJSON on a parsed value, and the round-trip test expects
 * both to agree. The filled tests fix which fields come from the other scan and which stay as they
 * are.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "VeyraCore/Store/ScanRecord.hpp"
#include "support/SampleRecords.hpp"

using namespace veyra;
using veyra::test::at;
using veyra::test::evidenceItem;
using veyra::test::fullRecord;
using veyra::test::sampleRecord;
using veyra::test::sampleVerdict;

namespace {

// A fixed id lets the written text be compared whole; the dereference needs this string to parse,
// or no test can start.
const UUID kID = *UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

// The record as a scan file holds it.
std::string fileText(const ScanRecord& record) { return encodeRecord(record, TextOptions{.pretty = true}); }

// Takes the object by value, so each call edits a copy and the JSON the loops reuse stays whole;
// ifObject is dereferenced unchecked, so the value must be an object.
JSONValue without(JSONValue object, const std::string& key) {
    object.ifObject()->erase(key);
    return object;
}

// Works like without, copying first and then replacing or adding one member, so a single bad value
// can be planted while every other key stays valid.
JSONValue withMember(JSONValue object, const std::string& key, JSONValue value) {
    (*object.ifObject())[key] = std::move(value);
    return object;
}

}  // namespace

// Keys come out sorted, and the empty lists, zero counts and false flag are still written, while
// unset optional members do not appear at all.
TEST(ScanRecord, NewRecordIsWrittenAsItsElevenKeys) {
    ScanRecord record = sampleRecord(at("2025-03-01T14:05:09Z"));
    record.id = kID;
    EXPECT_EQ(fileText(record),
              "{\n"
              "  \"candidates\" : [],\n"
              "  \"costUSD\" : 0,\n"
              "  \"evidence\" : [],\n"
              "  \"fromCache\" : false,\n"
              "  \"id\" : \"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\",\n"
              "  \"inputTokens\" : 0,\n"
              "  \"messages\" : [],\n"
              "  \"outputTokens\" : 0,\n"
              "  \"prompt\" : {\n"
              "    \"detectedAt\" : \"2025-03-01T14:05:09Z\",\n"
              "    \"locale\" : \"en\",\n"
              "    \"requestPhrase\" : \"access the camera\",\n"
              "    \"requesterName\" : \"Zoom\",\n"
              "    \"service\" : \"Camera\",\n"
              "    \"title\" : \"\\\"Zoom\\\" would like to access the camera.\"\n"
              "  },\n"
              "  \"startedAt\" : \"2025-03-01T14:05:09Z\",\n"
              "  \"userDecision\" : \"unknown\"\n"
              "}");
}

// The full record fills all 21 keys, and a token count past 32 bits must come back as the same
// exact integer.
TEST(ScanRecord, FullRecordRoundTripsThroughItsFile) {
    const ScanRecord record = fullRecord();
    const std::string text = fileText(record);
    const JSONValue json = JSONValue::parse(text);
    EXPECT_EQ(json.ifObject()->size(), 21u);
    EXPECT_EQ(*json["id"]->ifString(), record.id.uuidString());
    EXPECT_EQ(*(*(*json["messages"])[0])["id"]->ifString(), record.messages[0].id.uuidString());
    EXPECT_EQ(*json["finishedAt"]->ifString(), "2025-03-01T14:05:40Z");
    EXPECT_EQ(json["inputTokens"]->exactInteger(), 9'000'000'000'123);
    EXPECT_NE(text.find("\"/Applications/zoom.us.app\""), std::string::npos) << "slashes are not escaped";
    EXPECT_NE(text.find("\"why_it_asks\""), std::string::npos);

    // Reading the text and reading the parsed JSON must give equal records with equal hashes, and
    // writing the result again must give the same text, so nothing is lost or reordered on the
    // way.
    const auto read = decodeRecord<ScanRecord>(text);
    EXPECT_EQ(read, record);
    EXPECT_EQ(ScanRecord::fromJSON(json), read) << "reading a kept value and a given-up one agree";
    EXPECT_EQ(read.hash(), record.hash());
    EXPECT_EQ(fileText(read), text);
}

// Each of the eleven keys written for a new record is required, and removing any one throws
// DecodingError.
TEST(ScanRecord, ReadingNeedsTheElevenKeysAndTakesNullAsAbsent) {
    const JSONValue full = fullRecord().toJSON();
    for (const char* key : {"id", "startedAt", "prompt", "candidates", "evidence", "userDecision", "inputTokens",
                            "outputTokens", "costUSD", "messages", "fromCache"})
        EXPECT_THROW(ScanRecord::fromJSON(without(full, key)), DecodingError) << key;

    // For the optional keys, an explicit null reads the same as an absent key, and a record read
    // without the key writes it back without it rather than as null.
    for (const char* key : {"finishedAt", "subject", "hardScore", "deterministicHeadline", "verdict", "verdictRejected",
                            "engine", "model", "decisionSource", "analystSession"}) {
        JSONValue nulled = full;
        (*nulled.ifObject())[key] = nullptr;
        EXPECT_FALSE(ScanRecord::fromJSON(without(full, key)).toJSON().ifObject()->contains(key)) << key;
        EXPECT_EQ(ScanRecord::fromJSON(nulled), ScanRecord::fromJSON(without(full, key))) << key;
    }

    // An id in lowercase parses to the same UUID, and an unknown key is ignored instead of failing
    // the read.
    JSONValue lowerCase = full;
    (*lowerCase.ifObject())["id"] = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";
    (*lowerCase.ifObject())["unknownKey"] = 1;
    EXPECT_EQ(ScanRecord::fromJSON(lowerCase).id, kID);
}

// Each case plants one bad value, at the top level or inside the first message or evidence item,
// in otherwise valid JSON; any one of them must make fromJSON throw, so no partial record is ever
// returned.
TEST(ScanRecord, OneBadValueAnywhereFailsTheWholeRecord) {
    const JSONValue full = fullRecord().toJSON();
    const auto with = [&](const std::string& key, JSONValue value) { return withMember(full, key, std::move(value)); };
    // These refer into full; without and withMember copy them before changing anything, so full
    // stays intact for the other cases.
    const JSONValue& message = *(*full["messages"])[0];
    const JSONValue& item = *(*full["evidence"])[0];
    const struct {
        const char* what;
        JSONValue json;
    } cases[] = {
        {"id not a UUID", with("id", "E621E1F8-C36C-495A-93FC")},
        {"decision in capitals", with("userDecision", "Allowed")},
        {"time without zone", with("startedAt", "2025-03-01T14:05:09")},
        {"tokens as text", with("inputTokens", "5")},
        {"tokens with a fraction", with("outputTokens", 1.5)},
        {"unknown role", with("messages", JSONValue::array({withMember(message, "role", "system")}))},
        {"message without tool calls", with("messages", JSONValue::array({without(message, "toolCalls")}))},
        {"evidence status in capitals", with("evidence", JSONValue::array({withMember(item, "status", "PASS")}))},
    };
    for (const auto& c : cases) EXPECT_THROW(ScanRecord::fromJSON(c.json), DecodingError) << c.what;
}

// Times are written to whole seconds: 14:05:09.750 reads back as 14:05:09, so a round trip is
// exact only for whole-second times.
TEST(ScanRecord, TimesLoseTheirFractionWhenWritten) {
    ScanRecord record = sampleRecord(at("2025-03-01T14:05:09Z") + std::chrono::milliseconds(750));
    const auto read = decodeRecord<ScanRecord>(fileText(record));
    EXPECT_EQ(read.startedAt, at("2025-03-01T14:05:09Z"));
    EXPECT_NE(read, record);
}

// Infinity and NaN have no JSON form, so encoding throws EncodingError rather than writing text
// that could not be read back.
TEST(ScanRecord, CostThatIsNotFiniteCannotBeWritten) {
    ScanRecord record = sampleRecord();
    for (double cost : {std::numeric_limits<double>::infinity(), std::nan("")}) {
        record.costUSD = cost;
        EXPECT_THROW(fileText(record), EncodingError);
    }
}

// sha256 and teamID look only at the first evidence item with the matching key. In the first list,
// the first sha256 item has no facts and the first codesign.identity item has only signer.name, so
// both stay empty even though later items have the facts. In the second list, the first item gives
// "ab12", not "cd34".
TEST(ScanRecord, FileHashAndTeamComeFromTheFirstItemOfTheirKey) {
    ScanRecord record = sampleRecord();
    EXPECT_FALSE(record.sha256());
    EXPECT_FALSE(record.teamID());

    record.evidence = {evidenceItem("codesign.identity", {{"signer.name", "Zoom"}}),
                       evidenceItem("sha256", {}), evidenceItem("sha256", {{"sha256", "ab12"}}),
                       evidenceItem("codesign.identity", {{"signer.teamID", "BJ4HAAB9B3"}})};
    EXPECT_FALSE(record.sha256());
    EXPECT_FALSE(record.teamID());

    record.evidence = {evidenceItem("sha256", {{"sha256", "ab12"}}), evidenceItem("sha256", {{"sha256", "cd34"}}),
                       evidenceItem("codesign.identity", {{"signer.teamID", "BJ4HAAB9B3"}})};
    EXPECT_EQ(record.sha256(), "ab12");
    EXPECT_EQ(record.teamID(), "BJ4HAAB9B3");
}

// With no verdict, the deterministic headline is used. Once a verdict exists it wins: its title is
// chosen by its kind in the prompt's locale, it keeps its own sentence, and its source is the
// engine when one is set and "model" otherwise.
TEST(ScanRecord, BestHeadlineIsTheVerdictsInThePromptsLanguage) {
    ScanRecord record = sampleRecord();
    EXPECT_EQ(record.bestHeadline(), std::nullopt);

    const Headline deterministic{.title = "Worth a look", .sentence = "Nobody signed it.", .source = "deterministic"};
    record.deterministicHeadline = deterministic;
    EXPECT_EQ(record.bestHeadline(), deterministic);

    record.verdict = sampleVerdict(VerdictKind::legitimate, "The real Zoom.");
    EXPECT_EQ(record.bestHeadline(), (Headline{.title = "Safe to allow", .sentence = "The real Zoom.", .source = "model"}));

    record.engine = "claude-code";
    record.prompt.locale = "he";
    record.verdict->verdict = VerdictKind::suspicious;
    EXPECT_EQ(record.bestHeadline(),
              (Headline{.title = "כדאי לבדוק", .sentence = "The real Zoom.", .source = "claude-code"}));
}

// Here other keeps its own id, unlike the next tests, which copy self's id into it, and self comes
// back unchanged even though other has everything self lacks.
TEST(ScanRecordFilled, AnotherScanChangesNothing) {
    const ScanRecord self = sampleRecord();
    ScanRecord other = fullRecord();
    EXPECT_EQ(self.filled(other), self);
}

// Evidence keeps the first item of each key, self's before other's. Self's "mine" beats other's
// sha256, the first spctl item ("true") is taken and the second dropped, and location is added,
// giving three items. Self has no verdict, so other's verdict comes with its rejection, engine,
// model, tokens, cost and cache flag. Self's unknown decision takes other's denied together with
// other's absent source, replacing self's "mine". The start time, prompt, subject and hardScore
// stay self's.
TEST(ScanRecordFilled, CompletesWhatSelfLacks) {
    ScanRecord self = sampleRecord();
    self.evidence = {evidenceItem("sha256", {{"sha256", "mine"}})};
    self.messages = fullRecord().messages;
    self.messages.resize(1);
    ScanRecord other = fullRecord();
    other.id = self.id;
    other.evidence = {evidenceItem("sha256", {{"sha256", "theirs"}}), evidenceItem("spctl", {{"notarized", "true"}}),
                      evidenceItem("spctl", {{"notarized", "false"}}), evidenceItem("location")};
    other.userDecision = UserDecision::denied;
    other.decisionSource.reset();
    self.decisionSource = "mine";

    const ScanRecord result = self.filled(other);
    ASSERT_EQ(result.evidence.size(), 3u);
    EXPECT_EQ(result.evidence[0].facts.at("sha256"), "mine");
    EXPECT_EQ(result.evidence[1].facts.at("notarized"), "true");
    EXPECT_EQ(result.evidence[2].key.rawValue, "location");
    EXPECT_EQ(result.verdict, other.verdict);
    EXPECT_EQ(result.verdictRejected, other.verdictRejected);
    EXPECT_EQ(result.engine, other.engine);
    EXPECT_EQ(result.model, other.model);
    EXPECT_EQ(result.inputTokens, other.inputTokens);
    EXPECT_EQ(result.outputTokens, other.outputTokens);
    EXPECT_EQ(result.costUSD, other.costUSD);
    EXPECT_EQ(result.fromCache, other.fromCache);
    EXPECT_EQ(result.analystSession, other.analystSession);
    EXPECT_EQ(result.messages, other.messages);
    EXPECT_EQ(result.userDecision, UserDecision::denied);
    EXPECT_EQ(result.decisionSource, std::nullopt) << "the decision's source comes with it, absent or not";
    EXPECT_EQ(result.finishedAt, other.finishedAt);
    EXPECT_EQ(result.startedAt, self.startedAt);
    EXPECT_EQ(result.prompt, self.prompt);
    EXPECT_EQ(result.subject, self.subject);
    EXPECT_EQ(result.hardScore, self.hardScore);
}

// Self already has a verdict, a decision, a finish time, a session and messages as long as
// other's, so each stays. The verdict's companions also stay self's unset or zero values instead
// of coming from other, so the fields of two analyses are never mixed.
TEST(ScanRecordFilled, KeepsWhatSelfAlreadyHas) {
    ScanRecord self = sampleRecord();
    self.verdict = sampleVerdict(VerdictKind::suspicious);
    self.userDecision = UserDecision::allowed;
    self.finishedAt = at("2025-03-01T14:10:00Z");
    self.analystSession = AnalystSession{.engine = "local", .model = "llama3", .payload = nullptr};
    self.messages = fullRecord().messages;
    ScanRecord other = fullRecord();
    other.id = self.id;
    other.userDecision = UserDecision::denied;

    const ScanRecord result = self.filled(other);
    EXPECT_EQ(result.verdict, self.verdict);
    EXPECT_EQ(result.verdictRejected, std::nullopt);
    EXPECT_EQ(result.engine, std::nullopt);
    EXPECT_EQ(result.model, std::nullopt);
    EXPECT_EQ(result.inputTokens, 0);
    EXPECT_EQ(result.outputTokens, 0);
    EXPECT_EQ(result.costUSD, 0);
    EXPECT_FALSE(result.fromCache);
    EXPECT_EQ(result.analystSession, self.analystSession);
    EXPECT_EQ(result.messages, self.messages) << "equally long conversations keep self's";
    EXPECT_EQ(result.userDecision, UserDecision::allowed);
    EXPECT_EQ(result.decisionSource, std::nullopt);
    EXPECT_EQ(result.finishedAt, self.finishedAt);
}
