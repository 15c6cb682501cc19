/*
 * Pins the exact title and sentence that HeadlineComposer builds from a hard-score result, an
 * optional subject, a permission prompt, a locale, an optional history summary and a fixed current
 * time. The table-driven cases compare the whole Headline, including its "deterministic" source,
 * across English, Hebrew and a locale that falls back to English. One test scores signer evidence
 * through HardScoreEngine and round-trips the result through JSON before composing. The last two
 * tests check the history clause on its own and how it is joined after the reason's sentence.
 * Every call passes the same kNow, so relative times such as "just now" or "1 day ago" never
 * depend on the clock.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VeyraCore/Scoring/HardScoreEngine.hpp"
#include "VeyraCore/Scoring/HeadlineComposer.hpp"

using namespace veyra;
using namespace std::chrono_literals;

namespace {

using Params = std::map<std::string, std::string>;

// Fixed reference instant shared by every test; history dates are written as offsets from it. The
// parse result is dereferenced unchecked, so the literal must stay valid ISO 8601.
const Date kNow = *parseISO8601("2026-03-10T12:00:00Z");

// Builds a ScoreReason from a code and its parameters; the parameters fill placeholders in the
// composed sentence, so {"n","2"} becomes the leading "2" of the collision sentence.
ScoreReason r(std::string code, Params params = {}) { return ScoreReason{.code = std::move(code), .params = std::move(params)}; }

// Both flags default to false; the cases show that a true system flag makes a green result read
// "Part of macOS" even when the official-source flag is also true.
HardScoreResult result(HardScore score, std::vector<ScoreReason> reasons, bool system = false, bool official = false) {
    return HardScoreResult{
        .score = score, .reasons = std::move(reasons), .isSystemComponent = system, .matchesOfficialSource = official};
}

// Subject used by most cases; its displayName is the name system-component sentences use when a
// subject is passed.
Subject tool() {
    return Subject{.path = "/Applications/Tool.app",
                   .displayName = "Tool",
                   .resolver = ResolverOutcome{.strategy = "installed_app", .confidence = Confidence::medium}};
}

// Camera prompt shared by all tests; its requesterName takes the subject's place in sentences
// composed without a subject, as in the system-component case that expects the requester's name.
PermissionPrompt prompt() {
    return PermissionPrompt{.title = "\u201Czoom.us\u201D would like to access the camera.",
                            .requesterName = "zoom.us",
                            .service = PermissionService::camera,
                            .requestPhrase = "would like to access the camera",
                            .locale = "en"};
}

}  // namespace

// The sentence comes from the first reason only: trailing reasons such as "unsigned",
// "signer.unknown" or "history.denied" never change it, and the title follows the score unless the
// leading reason selects its own.
TEST(HeadlineComposer, TitleAndSentenceFromTheFirstReason) {
    // withSubject chooses between tool() and no subject; the locales include region-suffixed
    // forms, so "he_IL" must give the Hebrew texts and "fr_FR" the English ones.
    struct Case {
        const char* name;
        HardScoreResult result;
        bool withSubject;
        const char* locale;
        const char* title;
        const char* sentence;
    };
    // Red gives "Do not allow" unless the reason is dialog.fake, amber gives "Worth a look" unless
    // the reason is unresolved, and green picks "Part of macOS", "Safe to allow" or "Probably
    // fine" from the flags. A result with no reasons still gets a fixed sentence for its score.
    const Case cases[] = {
        {"collision", result(HardScore::amber, {r("resolver.collision", {{"n", "2"}}), r("unsigned")}), true, "en",
         "Worth a look",
         "2 different programs on this Mac use this name. Until the system says which one is asking, the evidence "
         "may be about the wrong one."},
        {"collision in Hebrew", result(HardScore::amber, {r("resolver.collision", {{"n", "2"}})}), true, "he",
         "כדאי לבדוק",
         "2 תוכנות שונות במק הזה משתמשות בשם הזה. עד שהמערכת תאמר מי מהן מבקשת, הראיות עלולות להיות על התוכנה "
         "הלא נכונה."},
        {"impersonated name wins over the subject's",
         result(HardScore::red, {r("impersonation", {{"name", "Zoom"}})}), true, "en", "Do not allow",
         "It uses the name \u201CZoom\u201D but is not signed by that publisher."},
        {"impersonation in Hebrew", result(HardScore::red, {r("impersonation", {{"name", "Zoom"}})}), true, "he_IL",
         "אל תאשר", "משתמש בשם \u05F4Zoom\u05F4 אבל לא חתום על ידי המפרסם הזה."},
        {"virustotal in Hebrew", result(HardScore::red, {r("virustotal.flagged", {{"count", "5"}})}), true, "he",
         "אל תאשר", "5 מנועי אנטי\u05BEוירוס מזהים את הקובץ."},
        {"red without reasons", result(HardScore::red, {}), true, "en", "Do not allow",
         "The code signature is broken: the file was modified after it was signed."},
        {"fake dialog", result(HardScore::red, {r("dialog.fake", {{"owner", "Evil"}, {"signer", ", signed by Evil Inc"}})}),
         true, "en", "Not a system dialog",
         "This window is not a macOS permission dialog. It was drawn by Evil, signed by Evil Inc."},
        {"unresolved names the requester", result(HardScore::amber, {r("unresolved"), r("signer.unknown")}), false,
         "en", "Not identified", "No file with this name was found. You can pick it manually."},
        {"unresolved in Hebrew", result(HardScore::amber, {r("unresolved")}), false, "he", "לא זוהה",
         "לא נמצא קובץ בשם הזה. אפשר לבחור אותו ידנית."},
        {"Gatekeeper in Hebrew", result(HardScore::amber, {r("gatekeeper.rejected", {{"publisher", "Zoom"}})}), true,
         "he", "כדאי לבדוק", "\u200FGatekeeper של macOS מסרב להריץ את התוכנה; ייתכן שהחתימה שלה בוטלה."},
        {"amber without reasons", result(HardScore::amber, {}), true, "en", "Worth a look",
         "The signature could not be examined."},
        {"system component", result(HardScore::green, {r("signed.apple")}, true), true, "en", "Part of macOS",
         "Tool is a component of macOS, signed by Apple."},
        {"system component in Hebrew", result(HardScore::green, {r("signed.apple")}, true), true, "he",
         "חלק מ\u05BEmacOS", "Tool הוא רכיב של macOS, חתום על ידי Apple."},
        {"system component without a subject", result(HardScore::green, {r("signed.apple")}, true), false, "en",
         "Part of macOS", "zoom.us is a component of macOS, signed by Apple."},
        {"system component wins over the official source",
         result(HardScore::green, {r("signed.apple"), r("manifest.match", {{"publisher", "Apple"}, {"source", ""}})},
                true, true),
         true, "en", "Part of macOS", "Tool is a component of macOS, signed by Apple."},
        {"official source", result(HardScore::green, {r("manifest.match", {{"publisher", "Zoom"}, {"source", ""}})},
                                   false, true),
         true, "en", "Safe to allow", "Signed by Zoom and identical to the official release."},
        {"official source in Hebrew",
         result(HardScore::green, {r("manifest.match", {{"publisher", "Zoom"}, {"source", ""}})}, false, true), true,
         "he", "בטוח לאשר", "חתום על ידי Zoom וזהה לשחרור הרשמי."},
        {"notarized", result(HardScore::green, {r("signed.notarized", {{"publisher", "Zoom"}}), r("history.denied")}),
         true, "en", "Probably fine", "Signed by Zoom and notarized by Apple. Not compared to an official source."},
        {"green without reasons", result(HardScore::green, {}), true, "en", "Probably fine",
         "Signed by {publisher} and notarized by Apple. Not compared to an official source."},
        {"a locale without texts is English", result(HardScore::green, {r("signed.appStore", {{"publisher", "Acme"}})}),
         true, "fr_FR", "Probably fine", "Installed from the App Store and signed by Apple for Acme."},
    };
    // headline is called on a const object, so it is a const member and one composer serves every
    // case.
    const HeadlineComposer composer;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Wrapping tool() in an explicit optional gives the conditional a common type with
        // std::nullopt.
        const std::optional<Subject> subject = c.withSubject ? std::optional(tool()) : std::nullopt;
        // History is nullopt here, so only the reason's sentence is expected, never a history
        // clause after it.
        EXPECT_EQ(composer.headline(c.result, subject, prompt(), c.locale, std::nullopt, kNow),
                  (Headline{.title = c.title, .sentence = c.sentence, .source = "deterministic"}));
    }
}

// A developer-signed program whose publisher is not in the known list keeps its caution when Apple notarized it, and
// the caution's sentence then does not say it is not notarized. Scored strictly with an unknown download, so that
// the caution leads and its sentence is the headline's; the result also goes through its stored form, as a record
// read back is shown. A reason stored without the mark (as every one was before it) reads as it always did.
TEST(HeadlineComposer, APublisherNotInTheKnownListIsSaidNotNotarizedOnlyWhenItIsNot) {
    // Facts of a valid developer signature from a publisher outside the known list, downloaded
    // from an unknown source; strict scoring of these must make publisher.unknown the leading
    // reason.
    const std::map<std::string, std::string> signedByExample = {
        {"signer.kind", "developerID"}, {"signature.valid", "true"}, {"signer.name", "Example Corp"},
        {"signer.teamID", "EXAMPLE123"}, {"download.source", "unknown"}};
    // The notarized variant differs only by this one fact, so any change in the sentence comes
    // from that mark alone.
    auto notarized = signedByExample;
    notarized.emplace("notarized", "true");
    const struct {
        const char* name;
        std::map<std::string, std::string> facts;
        const char* locale;
        const char* sentence;
    } cases[] = {
        {"notarized", notarized, "en", "Signed by Example Corp, a publisher not in the known list."},
        {"notarized, in Hebrew", notarized, "he", "חתום על ידי Example Corp, מפרסם שאינו ברשימה המוכרת."},
        {"not notarized", signedByExample, "en",
         "Signed by Example Corp, a publisher not in the known list, and not notarized."},
        {"not notarized, in Hebrew", signedByExample, "he",
         "חתום על ידי Example Corp, מפרסם שאינו ברשימה המוכרת, ולא אושר על ידי Apple."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The item is scored by HardScoreEngine rather than built by hand, so the reason and any
        // notarization mark it carries come from the engine.
        const EvidenceItem item{.key = EvidenceKey(EvidenceKey::signerIdentity), .facts = c.facts};
        const auto scored = HardScoreEngine{.strictness = Strictness::strict}.score({item}, tool(), prompt(),
                                                                                   std::nullopt, {});
        EXPECT_FALSE(scored.reasons.empty());
        // EXPECT_FALSE records a failure but does not stop the test, so this continue keeps
        // front() off an empty vector.
        if (scored.reasons.empty()) continue;
        EXPECT_EQ(scored.reasons.front().code, "publisher.unknown");
        // Writes the result to JSON text and parses it back; both the scored and the stored result
        // must give the same sentence, so the mark has to survive the stored form.
        const auto stored = HardScoreResult::fromJSON(JSONValue::parse(scored.toJSON().write(JSONWriteOptions{})));
        for (const auto& result : {scored, stored}) {
            EXPECT_EQ(HeadlineComposer().headline(result, tool(), prompt(), c.locale, std::nullopt, kNow).sentence,
                      c.sentence);
        }
    }
    // Built by hand with only the publisher parameter and no notarization mark; such a reason must
    // keep the full not-notarized wording.
    const auto savedBefore = result(HardScore::amber, {r("publisher.unknown", {{"publisher", "Example Corp"}})});
    EXPECT_EQ(HeadlineComposer().headline(savedBefore, tool(), prompt(), "en", std::nullopt, kNow).sentence,
              "Signed by Example Corp, a publisher not in the known list, and not notarized.");
}

// historyClause is static and takes the summary, locale and now directly; it returns nullopt when
// there is nothing to say, and same-file checks take priority over checks of the publisher's other
// programs.
TEST(HeadlineComposer, HistoryClause) {
    struct Case {
        const char* name;
        HistorySummary summary;
        const char* english;  // nullptr: no clause
        const char* hebrew;
    };
    // Units are truncated, not rounded: 3 h 59 min reads "3 hours", 25 h reads "1 day" and 20 days
    // "2 weeks". 119 s is still "just now" but 120 s is "2 minutes", and a date after now also
    // reads "just now". A count of 1 reads "once" and an unknown decision adds no sentence.
    // Without same-file checks, timesSeen 1 names another program of the publisher, while larger
    // counts give the count form; with no publisher name, or nothing seen at all, there is no
    // clause.
    const Case cases[] = {
        {"same file once, just now, flagged and denied",
         HistorySummary{.timesSeen = 1, .sameFileTimes = 1, .sameFileLastSeen = kNow - 30s,
                        .sameFileLastVerdict = VerdictKind::malicious, .sameFileLastDecision = UserDecision::denied},
         "Checked once before, just now: a warning. You denied it then.",
         "נבדק פעם אחת בעבר, לפני רגע: אזהרה. דחית אותו אז."},
        {"an unknown decision adds nothing",
         HistorySummary{.sameFileTimes = 1, .sameFileLastSeen = kNow - 30s,
                        .sameFileLastVerdict = VerdictKind::suspicious, .sameFileLastDecision = UserDecision::unknown},
         "Checked once before, just now: a warning.", "נבדק פעם אחת בעבר, לפני רגע: אזהרה."},
        {"same file many times, allowed",
         HistorySummary{.timesSeen = 3, .sameFileTimes = 3, .sameFileLastSeen = kNow - 3h - 59min,
                        .sameFileLastVerdict = VerdictKind::probablyLegitimate,
                        .sameFileLastDecision = UserDecision::allowed},
         "Checked 3 times before, last 3 hours ago: fine. You allowed it then.",
         "נבדק 3 פעמים בעבר, לאחרונה לפני 3 שעות: בסדר. אישרת אותו אז."},
        {"exactly two minutes is no longer just now",
         HistorySummary{.sameFileTimes = 2, .sameFileLastSeen = kNow - 120s},
         "Checked 2 times before, last 2 minutes ago: no verdict.",
         "נבדק 2 פעמים בעבר, לאחרונה לפני שתי דקות: בלי פסק דין."},
        {"a little under two minutes is just now",
         HistorySummary{.sameFileTimes = 1, .sameFileLastSeen = kNow - 119s,
                        .sameFileLastVerdict = VerdictKind::legitimate},
         "Checked once before, just now: fine.", "נבדק פעם אחת בעבר, לפני רגע: בסדר."},
        {"a date after now is just now",
         HistorySummary{.sameFileTimes = 1, .sameFileLastSeen = kNow + 1h, .sameFileLastVerdict = VerdictKind::unknown},
         "Checked once before, just now: no verdict.", "נבדק פעם אחת בעבר, לפני רגע: בלי פסק דין."},
        {"no date gives an empty when", HistorySummary{.sameFileTimes = 1},
         "Checked once before, : no verdict.", "נבדק פעם אחת בעבר, : בלי פסק דין."},
        {"the same file comes before the publisher",
         HistorySummary{.timesSeen = 5, .lastSeen = kNow - 48h, .sameFileTimes = 1, .sameFileLastSeen = kNow - 25h,
                        .sameFileLastVerdict = VerdictKind::legitimate, .publisherName = "Zoom"},
         "Checked once before, 1 day ago: fine.", "נבדק פעם אחת בעבר, לפני יום 1: בסדר."},
        {"another program of the publisher once",
         HistorySummary{.timesSeen = 1, .lastSeen = kNow - 48h, .lastVerdict = VerdictKind::malicious,
                        .publisherName = "Zoom"},
         "Another program from Zoom was checked 2 days ago.", "תוכנה אחרת של Zoom נבדקה לפני יומיים."},
        {"programs of the publisher many times",
         HistorySummary{.timesSeen = 4, .lastSeen = kNow - 20 * 24h, .publisherName = "Zoom"},
         "4 earlier checks of programs from Zoom, last 2 weeks ago.",
         "4 בדיקות קודמות של תוכנות מ\u05BEZoom, האחרונה לפני שבועיים."},
        {"publisher seen moments ago", HistorySummary{.timesSeen = 2, .lastSeen = kNow - 5s, .publisherName = "Zoom"},
         "2 earlier checks of programs from Zoom, last just now.",
         "2 בדיקות קודמות של תוכנות מ\u05BEZoom, האחרונה לפני רגע."},
        {"no publisher name, no clause", HistorySummary{.timesSeen = 3, .lastSeen = kNow - 48h}, nullptr, nullptr},
        {"nothing seen, no clause",
         HistorySummary{.sameFileLastDecision = UserDecision::denied, .publisherName = "Zoom"}, nullptr, nullptr},
    };
    // Each case is checked in both locales; a nullptr English expectation requires both results to
    // be nullopt.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto english = HeadlineComposer::historyClause(c.summary, "en", kNow);
        const auto hebrew = HeadlineComposer::historyClause(c.summary, "he", kNow);
        if (c.english == nullptr) {
            EXPECT_EQ(english, std::nullopt);
            EXPECT_EQ(hebrew, std::nullopt);
        } else {
            EXPECT_EQ(english, std::optional<std::string>(c.english));
            EXPECT_EQ(hebrew, std::optional<std::string>(c.hebrew));
        }
    }
}

// The history clause follows the reason's sentence after a single space, in both English and
// Hebrew.
TEST(HeadlineComposer, HistorySentenceFollowsTheReason) {
    const HeadlineComposer composer;
    const auto amber = result(HardScore::amber, {r("unsigned")});
    // Same summary as the first HistoryClause case, so the appended text must equal that case's
    // clause.
    const HistorySummary flagged{.timesSeen = 1,
                                 .sameFileTimes = 1,
                                 .sameFileLastSeen = kNow - 30s,
                                 .sameFileLastVerdict = VerdictKind::malicious,
                                 .sameFileLastDecision = UserDecision::denied};

    EXPECT_EQ(composer.headline(amber, tool(), prompt(), "en", flagged, kNow).sentence,
              "The file is not signed, so nobody vouches for it. Checked once before, just now: a warning. You "
              "denied it then.");
    EXPECT_EQ(composer.headline(amber, tool(), prompt(), "he", flagged, kNow).sentence,
              "הקובץ לא חתום, כך שאף אחד לא ערב לו. נבדק פעם אחת בעבר, לפני רגע: אזהרה. דחית אותו אז.");

    // Nothing to say about the history: no trailing space.
    const HistorySummary quiet{.timesSeen = 3, .lastSeen = kNow - 1h};
    // quiet counts the publisher's programs but has no publisher name and no same-file checks, so
    // historyClause gives nullopt and the sentence stays as the reason made it.
    EXPECT_EQ(composer.headline(amber, tool(), prompt(), "en", quiet, kNow).sentence,
              "The file is not signed, so nobody vouches for it.");
    // Without a summary there is no history sentence at all.
    EXPECT_EQ(composer.headline(amber, tool(), prompt(), "en", std::nullopt, kNow).sentence,
              "The file is not signed, so nobody vouches for it.");
}
