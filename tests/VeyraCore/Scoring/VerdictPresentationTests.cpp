/*
 * Pins VerdictPresentation, the title, symbol name and colour name shown for a result, for each
 * VerdictKind, for hard-score results and for the two states that have no result yet. Only the
 * title is localised: the Hebrew expectations copy the English ones and replace just the title.
 * forHardScore reads the score, the leading reason code and the result's flags to choose a
 * presentation.
 */
#include <gtest/gtest.h>

#include "VeyraCore/Scoring/VerdictPresentation.hpp"

using namespace veyra;

TEST(VerdictPresentation, ForVerdictKinds) {
    struct Case { VerdictKind kind; VerdictPresentation english; const char* hebrewTitle; };
    const Case cases[] = {
        {VerdictKind::legitimate, {"Safe to allow", "checkmark.seal.fill", "green"}, "בטוח לאשר"},
        {VerdictKind::probablyLegitimate, {"Probably fine", "checkmark.circle", "green"}, "כנראה בסדר"},
        {VerdictKind::suspicious, {"Worth a look", "exclamationmark.triangle.fill", "orange"}, "כדאי לבדוק"},
        {VerdictKind::malicious, {"Do not allow", "xmark.shield.fill", "red"}, "אל תאשר"},
        {VerdictKind::unknown, {"Not identified", "questionmark.app.dashed", "secondary"}, "לא זוהה"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.kind));
        EXPECT_EQ(VerdictPresentation::forVerdict(c.kind, "en"), c.english);
        // Copies the English presentation so the Hebrew check proves that symbol and colour do not
        // change with the locale.
        VerdictPresentation hebrew = c.english;
        hebrew.title = c.hebrewTitle;
        EXPECT_EQ(VerdictPresentation::forVerdict(c.kind, "he"), hebrew);
    }
}

// Red reads "Do not allow" unless the reason is dialog.fake, and amber "Worth a look" unless it is
// unresolved. Green is chosen by flag: the system component first, even with an official-source
// match, then the official source, while a trusted publisher alone stays "Probably fine".
TEST(VerdictPresentation, ForHardScores) {
    // Makes a one-reason vector from a code, with empty parameters.
    const auto reason = [](const char* code) { return std::vector{ScoreReason{.code = code}}; };
    struct Case { const char* name; HardScoreResult result; VerdictPresentation expected; };
    const Case cases[] = {
        {"fake dialog", {.score = HardScore::red, .reasons = reason("dialog.fake")},
         {"Not a system dialog", "xmark.shield.fill", "red"}},
        {"red", {.score = HardScore::red, .reasons = reason("signature.broken")},
         {"Do not allow", "xmark.shield.fill", "red"}},
        {"red without reasons", {.score = HardScore::red}, {"Do not allow", "xmark.shield.fill", "red"}},
        {"unresolved", {.score = HardScore::amber, .reasons = reason("unresolved")},
         {"Not identified", "questionmark.app.dashed", "secondary"}},
        {"amber", {.score = HardScore::amber, .reasons = reason("history.flagged")},
         {"Worth a look", "exclamationmark.triangle.fill", "orange"}},
        {"system component",
         {.score = HardScore::green, .reasons = reason("signed.apple"), .isSystemComponent = true,
          .matchesOfficialSource = true},
         {"Part of macOS", "apple.logo", "secondary"}},
        {"official source", {.score = HardScore::green, .reasons = reason("manifest.match"), .matchesOfficialSource = true},
         {"Safe to allow", "checkmark.seal.fill", "green"}},
        {"trusted publisher is only probably fine",
         {.score = HardScore::green, .reasons = reason("publisher.trusted"), .isTrustedPublisher = true},
         {"Probably fine", "checkmark.circle", "green"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VerdictPresentation::forHardScore(c.result, "en_US"), c.expected);
    }
    // The unresolved override must also give the localised title, not just the English one.
    EXPECT_EQ(VerdictPresentation::forHardScore({.score = HardScore::amber, .reasons = reason("unresolved")}, "he").title,
              "לא זוהה");
}

TEST(VerdictPresentation, StatesWithoutAResult) {
    // scanning and thinking are static presentations with empty titles; only their symbol and
    // colour tell them apart.
    EXPECT_EQ(VerdictPresentation::scanning, (VerdictPresentation{"", "magnifyingglass", "secondary"}));
    EXPECT_EQ(VerdictPresentation::thinking, (VerdictPresentation{"", "sparkles", "accent"}));
}
