/*
 * Exercises Regex::compile and its options, the groups a RegexMatch reports, the left-to-right
 * scan of allMatches under a step limit, and the case-folding comparisons. A pattern that fails to
 * compile and a search ended by the step limit both come back as empty results, never as errors.
 */
#include "VeyraCore/Support/Regex.hpp"
#include "VeyraCore/Support/CaseFolding.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace veyra {
namespace {

TEST(RegexTests, CaseInsensitiveMatchKeepsTheTextsOwnLetters) {
    // Curly or straight quotes surround lazy groups, and the final period is optional; the
    // lowercase words of the pattern must match uppercase text while the groups keep the text's
    // own letters.
    const auto regex = Regex::compile("^[“\"](.+?)[”\"] would like to (.+?)\\.?$", {.caseInsensitive = true});
    ASSERT_TRUE(regex);
    const auto match = regex->firstMatch("“EXAMPLE” WOULD LIKE TO ACCESS THE CAMERA.");
    ASSERT_TRUE(match);
    EXPECT_EQ(match->rangeCount(), 3u);
    EXPECT_EQ(match->group(1), "EXAMPLE");
    EXPECT_EQ(match->group(2), "ACCESS THE CAMERA");
    EXPECT_FALSE(Regex::compile("^abc$")->firstMatch("ABC"));
}

TEST(RegexTests, GroupsThatTookNoPartAndGroupsBeyondTheMatchAreAbsent) {
    // In "xb" only the second alternative matches, so group 1 took no part and is nullopt rather
    // than an empty string; group 3 lies beyond the pattern's two groups.
    const auto match = Regex::compile("(a)|(b)")->firstMatch("xb");
    ASSERT_TRUE(match);
    EXPECT_EQ(match->group(0), "b");
    EXPECT_EQ(match->group(1), std::nullopt);
    EXPECT_EQ(match->group(2), "b");
    EXPECT_EQ(match->group(3), std::nullopt);
}

TEST(RegexTests, APatternThatDoesNotCompileGivesNothing) {
    EXPECT_FALSE(Regex::compile("(unclosed"));
    EXPECT_FALSE(Regex::compile("[z-a]"));
}

TEST(RegexTests, DollarAnchorsTheWholeTextAndDotStopsAtLineEnds) {
    const auto regex = Regex::compile("^a(.+)$");
    // The dot cannot take the "\n" and "$" does not match just before it, so no match can start at
    // the first "a".
    EXPECT_FALSE(regex->firstMatch("ab\ncd"));
    EXPECT_EQ(regex->firstMatch("abcd")->group(1), "bcd");
}

TEST(RegexTests, HostileTextThatHitsTheTimeLimitCountsAsNoMatch) {
    // The nested quantifier backtracks heavily on sixty "a"s followed by "!"; five steps end the
    // search, and the ten-second bound shows it was cut short.
    const auto regex = Regex::compile("^(a+)+$", {.timeLimitSteps = 5});
    const std::string hostile = std::string(60, 'a') + "!";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(regex->firstMatch(hostile));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(RegexTests, AllMatchesGoLeftToRightWithoutOverlapping) {
    const auto groupOne = [](const std::vector<RegexMatch>& matches) {
        std::vector<std::optional<std::string>> groups;
        for (const auto& match : matches) groups.push_back(match.group(1));
        return groups;
    };
    using Groups = std::vector<std::optional<std::string>>;
    // Five "a"s give matches at offsets 0 and 2, because each search resumes after the previous
    // match; the last "a" is left over.
    EXPECT_EQ(groupOne(Regex::compile("(aa)")->allMatches("aaaaa")), (Groups{"aa", "aa"}));
    // "y" matches the second alternative, so group 1 is absent, while "x=" matches with group 1
    // empty: the two results stay distinct.
    EXPECT_EQ(groupOne(Regex::compile("x=(\\d*)|(y)")->allMatches("x=1 y x= x=23")), (Groups{"1", std::nullopt, "", "23"}));
    EXPECT_EQ(Regex::compile("b*")->allMatches("abb").size(), 3u);  // "" before a, "bb", "" at the end
    // "é" spans two bytes, so the group must take whole characters.
    EXPECT_EQ(groupOne(Regex::compile("(é+)")->allMatches("aéé b é")), (Groups{"éé", "é"}));
    EXPECT_TRUE(Regex::compile("z")->allMatches("abc").empty());
}

TEST(RegexTests, TheTimeLimitEndsAllMatchesEarlyWithTheMatchesFoundSoFar) {
    // Every "a…a!x" costs the engine a few steps before its "x" matches; the limit covers the whole search.
    const auto regex = Regex::compile("(a+)+c|(x)", {.timeLimitSteps = 3});
    std::string text;
    for (int i = 0; i < 40; ++i) text += "aaaaaaaaaaa!x";
    const auto start = std::chrono::steady_clock::now();
    const auto matches = regex->allMatches(text);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_GE(matches.size(), 1u);
    EXPECT_LT(matches.size(), 40u);
    for (const auto& match : matches) EXPECT_EQ(match.group(0), "x");
    // Without the limit all forty are found, so the shortfall above comes from the limit alone.
    EXPECT_EQ(Regex::compile("(a+)+c|(x)")->allMatches(text).size(), 40u);
}

TEST(CaseFoldingTests, EqualityIgnoresLetterCaseOnly) {
    EXPECT_TRUE(equalsIgnoringCase("Safari", "SAFARI"));
    // Full case folding maps "ß" to "ss", so strings of different byte lengths can compare equal;
    // trailing spaces and accents are never folded away.
    EXPECT_TRUE(equalsIgnoringCase("Straße", "STRASSE"));
    EXPECT_FALSE(equalsIgnoringCase("Safari", "Safari "));
    EXPECT_FALSE(equalsIgnoringCase("Safari", "Safaří"));
}

TEST(CaseFoldingTests, ContainmentIgnoresLetterCaseOnly) {
    EXPECT_TRUE(containsIgnoringCase("Firefox Developer Edition", "firefox"));
    EXPECT_TRUE(containsIgnoringCase("DIE STRASSE", "straße"));
    EXPECT_TRUE(containsIgnoringCase("anything", ""));
    EXPECT_FALSE(containsIgnoringCase("Fire fox", "Firefox"));
    EXPECT_FALSE(containsIgnoringCase("Fox", "Firefox"));
}

}  // namespace
}  // namespace veyra
