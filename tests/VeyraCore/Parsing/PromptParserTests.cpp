/*
 * Checks how PromptParser reads permission dialog titles into ParsedPrompt values. A parameterized
 * suite pairs each title with the requester, phrase, service, optional target, locale and pattern
 * index that the built-in patterns should give for it. The plain tests then cover several more
 * behaviours: titles no pattern reads, the order in which keyword rows pick a service, and a
 * caller-supplied pattern list with unusable entries. They also check that makePrompt keeps the
 * title as given, that patterns round-trip through JSON, and the shape of the keyword table.
 */
#include "VeyraCore/Parsing/PromptParser.hpp"

#include <gtest/gtest.h>

namespace veyra {
namespace {

using S = PermissionService;

// One row of the suite: a title and every field parse should give for it, where pattern is the
// expected patternIndex.
struct TitleCase {
    std::string title;
    std::string requester;
    std::string phrase;
    PermissionService service;
    // Empty for every pattern without a target group; only the "control" title fills it.
    std::optional<std::string> target;
    std::string locale;
    int pattern;
};

// A failing case shows its title, not the bytes of the case.
void PrintTo(const TitleCase& c, std::ostream* out) { *out << ::testing::PrintToString(c.title); }

class BuiltinTitles : public ::testing::TestWithParam<TitleCase> {};

TEST_P(BuiltinTitles, AreReadByTheFirstPatternThatMatches) {
    const auto& c = GetParam();
    // A fresh parser over the built-in list for each case, so patternIndex is a position in that
    // list.
    const auto parsed = PromptParser(PromptParser::builtinPatterns()).parse(c.title);
    // Stops the case before the optional is dereferenced below.
    ASSERT_TRUE(parsed) << c.title;
    EXPECT_EQ(*parsed, (ParsedPrompt{.requester = c.requester,
                                     .phrase = c.phrase,
                                     .service = c.service,
                                     .target = c.target,
                                     .locale = c.locale,
                                     .patternIndex = c.pattern}));
}

// The French and German titles both fall to pattern 9, which reads any quoted requester. It gives
// locale "und" and service other, and its phrase keeps everything after the quotes, final period
// included.
INSTANTIATE_TEST_SUITE_P(
    PromptParserTitles, BuiltinTitles,
    ::testing::Values(
        TitleCase{"“Example” wants access to control “Finder”.", "Example", "Finder", S::appleEvents, "Finder", "en", 0},
        TitleCase{"“Example” would like to access the camera.", "Example", "access the camera", S::camera, {}, "en", 1},
        TitleCase{"\"Zoom\" wants to use your microphone", "Zoom", "use your microphone", S::microphone, {}, "en", 2},
        TitleCase{"“Notes” would like access to your contacts.", "Notes", "your contacts", S::contacts, {}, "en", 3},
        TitleCase{"“Mail” wants access to files in your Documents folder.", "Mail", "files in your Documents folder",
                  S::documentsFolder, {}, "en", 4},
        TitleCase{"“Recorder” is requesting to bypass the system private window picker and directly access your "
                  "screen and audio.",
                  "Recorder",
                  "to bypass the system private window picker and directly access your screen and audio",
                  S::screenCapture, {}, "en", 5},
        TitleCase{"Allow “Example” to find devices on local networks?", "Example", "find devices on local networks",
                  S::localNetwork, {}, "en", 6},
        TitleCase{"Example Helper wants to use your confidential information stored in “login” in your keychain.",
                  "Example Helper", "use your confidential information stored in “login” in your keychain",
                  S::keychain, {}, "en", 7},
        TitleCase{"Example wants to make changes.", "Example", "make changes", S::adminRights, {}, "en", 8},
        TitleCase{"« Exemple » souhaite accéder à la caméra.", "Exemple", "souhaite accéder à la caméra.", S::other,
                  {}, "und", 9},
        TitleCase{"„Beispiel“ möchte auf Ihre Kontakte zugreifen.", "Beispiel", "möchte auf Ihre Kontakte zugreifen.",
                  S::other, {}, "und", 9},
        // Matching ignores case; the texts keep their capitals and the keyword is found in the lower-cased phrase.
        TitleCase{"“EXAMPLE” WOULD LIKE TO ACCESS THE CAMERA.", "EXAMPLE", "ACCESS THE CAMERA", S::camera, {}, "en", 1},
        // A no-break space counts as a space; blank lines around the title are ignored.
        TitleCase{"\n\n  “Example”\u00A0would like to access the camera.\n", "Example", "access the camera", S::camera,
                  {}, "en", 1},
        // Blanks inside the quotes are trimmed from the requester.
        TitleCase{"“ Example\u2003” would like to record this computer’s screen.", "Example",
                  "record this computer’s screen", S::screenCapture, {}, "en", 1}),
    [](const ::testing::TestParamInfo<TitleCase>& info) {
        // The index keeps names unique where rows share a pattern, e.g. the German row is
        // "pattern9_10" and the upper-case one "pattern1_11".
        return "pattern" + std::to_string(info.param.pattern) + "_" + std::to_string(info.index);
    });

TEST(PromptParserTests, TitlesNoPatternReadGiveNothing) {
    const PromptParser parser(PromptParser::builtinPatterns());
    EXPECT_FALSE(parser.parse("Example needs your attention"));
    EXPECT_FALSE(parser.parse(""));
    // Blank lines around a title are trimmed, but a line break inside it stops every pattern.
    EXPECT_FALSE(parser.parse("“Example” would like to\naccess the camera."));
    // makePrompt gives nothing wherever parse gives nothing.
    EXPECT_FALSE(parser.makePrompt("Example needs your attention", std::nullopt, Date{}));
}

// service() takes the first row, in table order, with a keyword found in the phrase. Case is
// ignored, so "PHOTO LIBRARY" still finds photos, and no hit or an empty phrase gives other.
TEST(PromptParserTests, KeywordRowsAreTriedInTableOrder) {
    const std::vector<std::pair<std::string, PermissionService>> cases = {
        {"control the camera", S::appleEvents},          // "control" (row 10) before "camera" (row 11)
        {"control this computer", S::accessibility},     // row 8 before row 10
        {"record your screen and audio with the microphone", S::screenCapture},
        {"access your PHOTO LIBRARY", S::photos},
        {"find devices on local networks", S::localNetwork},
        {"do something unusual", S::other},
        {"", S::other},
    };
    for (const auto& [phrase, service] : cases) EXPECT_EQ(PromptParser::service(phrase), service) << phrase;
}

TEST(PromptParserTests, PatternsAreTriedInTheParsersOwnOrderAndBadOnesAreSkipped) {
    // The unbalanced regex cannot compile and is skipped. The second pattern matches "Tool asks"
    // but has no group 2 for the phrase, so it cannot supply one. The fourth also matches but is
    // never reached.
    const PromptParser parser({
        PromptPattern{.locale = "en", .regex = "(unclosed", .requesterGroup = 1, .phraseGroup = 2},
        PromptPattern{.locale = "en", .regex = "^(\\w+) asks$", .requesterGroup = 1, .phraseGroup = 2},
        PromptPattern{.locale = "xx", .regex = "^(\\w+) (asks)(?: for (\\w+))?$", .requesterGroup = 1,
                      .phraseGroup = 2, .targetGroup = 3},
        PromptPattern{.locale = "yy", .regex = "^(\\w+) (asks)$", .requesterGroup = 1, .phraseGroup = 2,
                      .service = S::bluetooth},
    });
    // Pattern 1 has no phrase group, so pattern 2 wins; its target group took no part.
    const auto parsed = parser.parse("Tool asks");
    ASSERT_TRUE(parsed);
    // Indices count every pattern given, the skipped one too.
    EXPECT_EQ(parsed->patternIndex, 2);
    EXPECT_EQ(parsed->locale, "xx");
    EXPECT_EQ(parsed->target, std::nullopt);
    // The optional third group takes part here, so the target is "Help".
    EXPECT_EQ(parser.parse("Tool asks for Help")->target, "Help");
}

TEST(PromptParserTests, MakePromptKeepsTheTitleAsGiven) {
    // A fixed time, so detectedAt can be compared exactly.
    const auto when = Date(std::chrono::seconds(1'800'000'000));
    // Padded with spaces: matching trims them, yet the prompt stores this exact string.
    const std::string title = " “Example” would like to access the camera. ";
    const auto prompt = PromptParser(PromptParser::builtinPatterns()).makePrompt(title, "Body text", when);
    ASSERT_TRUE(prompt);
    EXPECT_EQ(*prompt, (PermissionPrompt{.title = title,
                                         .body = "Body text",
                                         .requesterName = "Example",
                                         .service = S::camera,
                                         .requestPhrase = "access the camera",
                                         .target = std::nullopt,
                                         .locale = "en",
                                         .detectedAt = when}));
}

TEST(PromptParserTests, PatternsTravelAsJSONWithOptionalMembersLeftOut) {
    const auto& builtin = PromptParser::builtinPatterns();
    // Ten patterns, indices 0 to 9 as used by the suite above.
    ASSERT_EQ(builtin.size(), 10u);
    for (const auto& pattern : builtin) EXPECT_EQ(PromptPattern::fromJSON(pattern.toJSON()), pattern);
    const auto json = builtin[0].toJSON();
    // Keys come out sorted. targetGroup and service appear only on patterns that set them, as the
    // next line shows for pattern 1.
    EXPECT_EQ(json.data(), R"({"locale":"en","phraseGroup":2,"regex":"^[“\"](.+?)[”\"] wants access to control [“\"](.+?)[”\"]\\.?$","requesterGroup":1,"service":"AppleEvents","targetGroup":2})");
    EXPECT_EQ(builtin[1].toJSON().data(), R"({"locale":"en","phraseGroup":2,"regex":"^[“\"](.+?)[”\"] would like to (.+?)\\.?$","requesterGroup":1})");
    // A service name not spelt as the coded names are, like "AppleEvents" above, is rejected.
    EXPECT_THROW(PromptPattern::fromJSON(JSONValue::parse(R"({"locale":"en","regex":"x","requesterGroup":1,"phraseGroup":2,"service":"camera"})")),
                 DecodingError);
    // A pattern without phraseGroup cannot be decoded.
    EXPECT_THROW(PromptPattern::fromJSON(JSONValue::parse(R"({"locale":"en","regex":"x","requesterGroup":1})")),
                 DecodingError);
}

TEST(PromptParserTests, KeywordTableHasOneRowPerServiceButOther) {
    const auto& rows = PromptParser::serviceKeywords();
    // other has no row, since it is only the result when no row matches.
    ASSERT_EQ(rows.size(), 22u);
    // The keyword uses a typographic apostrophe, as in the last title of the suite.
    EXPECT_EQ(rows[6].keywords[1], "record this computer’s screen");
    for (const auto& row : rows) EXPECT_NE(row.service, S::other);
}

}  // namespace
}  // namespace veyra
