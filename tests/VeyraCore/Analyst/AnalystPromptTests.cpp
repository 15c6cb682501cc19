/*
 * Checks AnalystPrompt's fixed texts and its verdict parsing against fixture files. It covers the
 * system prompt and chat addendum word for word with their character counts, the schema
 * instruction and the single shared verdict schema, and the evidence user message. It also covers
 * how bytes that are not UTF-8 are replaced, what happens to numbers that cannot be printed, and
 * which JSON object readVerdict takes from an answer and how it fails.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "VeyraCore/Analyst/AnalystError.hpp"
#include "VeyraCore/Analyst/AnalystPrompt.hpp"
#include "support/AnalystFixtures.hpp"
#include "support/SampleRecords.hpp"

using namespace veyra;
using namespace veyra::test;

namespace {

// Counts code points by counting every byte that is not a UTF-8 continuation byte (10xxxxxx). For
// example, "a" followed by a combining accent counts as 2.
std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    for (unsigned char byte : text) count += (byte & 0xC0) != 0x80;
    return count;
}

}  // namespace

TEST(AnalystPrompt, TextsAreExact) {
    EXPECT_EQ(AnalystPrompt::systemPrompt, fixtureText("analyst/system-prompt.txt"));
    EXPECT_EQ(AnalystPrompt::chatSystemAddendum(), fixtureText("analyst/chat-addendum.txt"));
    // The counts are in code points, not bytes. They guard the lengths apart from the fixture
    // files.
    EXPECT_EQ(characterCount(AnalystPrompt::systemPrompt), 1631u);
    EXPECT_EQ(characterCount(AnalystPrompt::chatSystemAddendum()), 631u);
    EXPECT_NE(AnalystPrompt::systemPrompt.find("hard_score computed from rules.\n\nRules you must follow:\n1. "),
              std::string_view::npos);
    EXPECT_TRUE(AnalystPrompt::systemPrompt.ends_with("might ask next."));
    // The addendum must stay on one line.
    EXPECT_EQ(AnalystPrompt::chatSystemAddendum().find('\n'), std::string::npos);
}

TEST(AnalystPrompt, SchemaInstructionIsTheLineAndThePrintedSchema) {
    const auto instruction = AnalystPrompt::schemaInstruction();
    EXPECT_EQ(instruction, fixtureText("analyst/schema-instruction.txt"));
    EXPECT_TRUE(instruction.ends_with("}"));
    // The schema is one value, made once.
    EXPECT_EQ(&AnalystPrompt::verdictSchema(), &AnalystPrompt::verdictSchema());
    EXPECT_EQ(*AnalystPrompt::verdictSchema()["required"],
              JSONValue::array({"verdict", "confidence", "headline", "what_it_is", "why_it_asks", "fit",
                                "recommendation", "reasons", "if_denied", "suggested_questions", "technical_notes"}));
}

TEST(AnalystPrompt, EvidenceMessageCarriesThePrettyBundleWithDatesAsSeconds) {
    EXPECT_EQ(AnalystPrompt::userMessage(sampleBundle()), fixtureText("analyst/evidence-message.txt"));
}

TEST(AnalystPrompt, AnEmptyAnswerLanguageLeavesTheLineEmpty) {
    const auto message = AnalystPrompt::userMessage(sampleBundle("/Applications/x", ""));
    // With an empty answer language, the line keeps its label and trailing space and has nothing
    // after them.
    EXPECT_TRUE(message.ends_with("}\n\nanswer_language: \nRespond with the verdict JSON.")) << message;
}

// A file name may hold any bytes; one byte that is not UTF-8 must not blank the evidence for the model.
TEST(AnalystPrompt, BytesThatAreNotUTF8BecomeReplacementCharacters) {
    const auto message = AnalystPrompt::userMessage(sampleBundle("/tmp/evil\xFF/zoom.us"));
    EXPECT_NE(message.find("\"path\" : \"/tmp/evil\xEF\xBF\xBD/zoom.us\""), std::string::npos) << message;
    EXPECT_NE(message.find("\"codesign.identity\""), std::string::npos);
    EXPECT_NE(message.find("BJ4HAAB9B3"), std::string::npos);
    // In the expected output, each of the key's two stray bytes becomes its own replacement
    // character, while the value's two trailing bytes become a single one.
    EXPECT_EQ(AnalystPrompt::printedJSON(JSONValue::object({{"a\xC0\x80", "b\xE2\x82"}})),
              "{\"a\xEF\xBF\xBD\xEF\xBF\xBD\":\"b\xEF\xBF\xBD\"}");
}

TEST(AnalystPrompt, AValueThatCannotBePrintedIsNull) {
    // NaN cannot be printed as JSON. printedJSONOrNull turns that failure into the text null,
    // while printedJSON throws EncodingError, as the infinity case shows.
    EXPECT_EQ(AnalystPrompt::printedJSONOrNull(JSONValue::object({{"n", JSONValue(std::nan(""))}})), "null");
    EXPECT_THROW(AnalystPrompt::printedJSON(JSONValue(std::numeric_limits<double>::infinity())), EncodingError);
}

TEST(AnalystPrompt, ReadsTheFirstObjectOfAnAnswer) {
    const auto verdictText = sampleVerdictJSON();
    const auto expected = sampleVerdict(VerdictKind::probablyLegitimate);
    EXPECT_EQ(AnalystPrompt::readVerdict(verdictText), expected);
    // Prose and a code fence around the object are skipped.
    EXPECT_EQ(AnalystPrompt::readVerdict("Here you go:\n```json\n" + verdictText + "\n```\nAnything else?"), expected);
    auto second = sampleVerdict(VerdictKind::malicious);
    // When two objects follow each other, only the first is read.
    EXPECT_EQ(AnalystPrompt::readVerdict(verdictText + " and " + second.toJSON().data()), expected);

    // "ref" null or missing is a reason without a reference.
    for (const char* ref : {"\"ref\":null,", ""}) {
        // The reasons array is replaced with one inference reason whose ref is either null or
        // missing; both must read as one reason with ref nullopt.
        auto object = sampleVerdict(VerdictKind::unknown).toJSON();
        object.ifObject()->insert_or_assign(
            "reasons", JSONValue::parse(std::string("[{\"kind\":\"inference\",") + ref + "\"text\":\"a guess\"}]"));
        const auto verdict = AnalystPrompt::readVerdict(object.data());
        EXPECT_EQ(verdict.reasons.size(), 1u);
        // Skips the case once the size check has already failed, so reasons[0] is never read out
        // of range.
        if (verdict.reasons.empty()) continue;
        EXPECT_EQ(verdict.reasons[0].ref, std::nullopt);
    }
}

TEST(AnalystPrompt, AnswersWithoutAVerdictFailWithTheirReason) {
    auto missingNotes = sampleVerdict(VerdictKind::unknown).toJSON();
    missingNotes.ifObject()->erase("technical_notes");
    auto unknownWord = sampleVerdict(VerdictKind::unknown).toJSON();
    unknownWord.ifObject()->insert_or_assign("verdict", "fine");
    struct Case {
        std::string answer;
        std::string prefix;
    };
    // The first "{" opens the candidate object, so an unclosed brace hides even a valid verdict
    // after it ("no JSON object"). A complete braced text that does not parse or does not match
    // the schema gets the schema prefix instead.
    const Case cases[] = {
        {"I cannot tell.", "invalid response: no JSON object in answer"},
        {"{\"verdict\": \"legitimate\"", "invalid response: no JSON object in answer"},
        {"{ unclosed " + sampleVerdictJSON(), "invalid response: no JSON object in answer"},
        {missingNotes.data(), "invalid response: verdict did not match schema: "},
        {unknownWord.data(), "invalid response: verdict did not match schema: "},
        {"{not json}", "invalid response: verdict did not match schema: "},
    };
    for (const auto& c : cases) {
        try {
            AnalystPrompt::readVerdict(c.answer);
            ADD_FAILURE() << "read a verdict from " << c.answer;
        } catch (const AnalystError& error) {
            EXPECT_EQ(error.kind(), AnalystError::Kind::invalidResponse);
            EXPECT_TRUE(error.description().starts_with(c.prefix)) << error.description();
            // After the schema prefix a detail must follow, so the reason is never empty.
            if (c.prefix.ends_with(": ")) {
                EXPECT_GT(error.description().size(), c.prefix.size());
            }
        }
    }
}
