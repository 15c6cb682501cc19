/*
 * Checks the lines EventReport writes for each kind of scan event: the elapsed-time column, each
 * kind's label and layout, the verdict block, optional colour codes, the escaping of outside text,
 * and the date of a cached verdict. reported() builds one report with a fixed start and a clock
 * that always returns start plus elapsed. It feeds in the events in order and returns everything
 * written. It also fails the test if any write is not exactly one line. Writes records output
 * under a mutex, taking the lock on each write and each read.
 */
#include "veyra-cli/EventReport.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "support/FakePlatform.hpp"

namespace veyra::cli {
namespace {

using namespace std::chrono_literals;

// Every time column and cached date is measured from this instant.
const Date kStart = test::FakePlatform::kNow;

// A resolved subject with strategy installed_app and medium confidence, which the subject line
// shows in brackets. The name and path can be overridden for the escaping test.
Subject zoom(std::string name = "zoom.us", std::string path = "/Applications/zoom.us.app") {
    return Subject::make({.path = std::move(path),
                          .displayName = std::move(name),
                          .resolver = ResolverOutcome{.strategy = "installed_app", .confidence = Confidence::medium}});
}

EvidenceItem item(std::string key, EvidenceStatus status, std::string summary) {
    // Only key, status and summary are set, the three fields an evidence line prints.
    return EvidenceItem{.key = std::move(key), .status = status, .summary = std::move(summary)};
}

Verdict verdict() {
    // Two reasons of different kinds, one with a ref and one without, to cover both bullet styles.
    // The technicalNotes text must never reach the output.
    return Verdict{.verdict = VerdictKind::probablyLegitimate,
                   .confidence = 72,
                   .headline = "It is the video-call app it says it is.",
                   .whatItIs = "Zoom's desktop client.",
                   .whyItAsks = "Video calls need the camera.",
                   .fit = Fit::matches,
                   .recommendation = Recommendation::allow,
                   .reasons = {VerdictReason{.kind = ReasonKind::evidence, .ref = "codesign.identity",
                                             .text = "Signed by Zoom."},
                               VerdictReason{.kind = ReasonKind::inference, .ref = std::nullopt,
                                             .text = "Asks at the start of a call."}},
                   .ifDenied = "Others will not see you in calls.",
                   .suggestedQuestions = {"Why now?", "Is this the App Store build?"},
                   .technicalNotes = "never shown"};
}

// A fixed id, shown lowercase in the done line. A zero cost prints only the done line, while a
// non-zero cost adds a cost line with the token counts and model before it.
ScanRecord finished(double cost, std::optional<std::string> model) {
    ScanRecord record;
    record.id = *UUID::parse("6F1D2C3B-4A59-4876-9A0B-C1D2E3F40516");
    record.costUSD = cost;
    record.inputTokens = 1200;
    record.outputTokens = 340;
    record.model = std::move(model);
    return record;
}

// What the report wrote: each write as it came.
class Writes {
public:
    Output output() {
        // Copies each write under the lock, so text() and oneLinePerWrite() never see a half-added
        // entry.
        return Output([this](std::string_view text) {
            std::lock_guard lock(mutex_);
            writes_.emplace_back(text);
        });
    }
    std::string text() const {
        std::lock_guard lock(mutex_);
        std::string all;
        for (const auto& write : writes_) all += write;
        return all;
    }
    // True when every write is exactly one whole line.
    bool oneLinePerWrite() const {
        std::lock_guard lock(mutex_);
        for (const auto& write : writes_)
            if (write.empty() || write.back() != '\n' || write.find('\n') != write.size() - 1) return false;
        return true;
    }

private:
    // mutable so the const readers can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> writes_;
};

// The lines of the events, `elapsed` after the start.
std::string reported(const std::vector<ScanEvent>& events, bool color = false,
                     std::chrono::milliseconds elapsed = 420ms, const std::string& locale = "en_US",
                     const std::string& timeZone = "UTC") {
    Writes writes;
    // The clock lambda captures elapsed by value, so every line of one report carries the same
    // time column.
    const EventReport report(writes.output(), kStart, [elapsed] { return kStart + elapsed; }, color, locale,
                             timeZone);
    for (const auto& event : events) report(event);
    EXPECT_TRUE(writes.oneLinePerWrite()) << writes.text();
    return writes.text();
}

// The time is right-aligned in six characters with two decimals, then two spaces. For example, 420
// ms gives "  0.42s" and 123,456 ms rounds to "123.46s", filling all six characters.
TEST(EventReportTests, TheTimeColumnIsSixCharactersWithTwoDecimals) {
    const auto done = ScanEvent::finished(finished(0, std::nullopt));
    const std::vector<std::pair<std::chrono::milliseconds, std::string>> cases = {
        {0ms, "  0.00s  "}, {420ms, "  0.42s  "}, {12'050ms, " 12.05s  "}, {123'456ms, "123.46s  "}};
    for (const auto& [elapsed, column] : cases)
        EXPECT_EQ(reported({done}, false, elapsed), column + "done     6f1d2c3b-4a59-4876-9a0b-c1d2e3f40516\n");
}

TEST(EventReportTests, EachEventWithoutColour) {
    const auto one = SubjectCandidate{.path = "/Applications/zoom.us.app", .strategy = "installed_app",
                                      .confidence = Confidence::medium};
    const auto other = SubjectCandidate{.path = "/opt/zoom/zoom", .strategy = "running_process_basename",
                                        .confidence = Confidence::high};
    // A record started a day before the start, for the cached line's date.
    ScanRecord earlier;
    earlier.startedAt = kStart - 24h;
    // Expected lines: a second candidate adds an indented count line listing every path. Each
    // evidence status has its own glyph. Keys take an 18-character column, so
    // "running_code.matchesDisk" becomes "running_code.match". Text and usage events print
    // nothing. Costs show four decimals, with an empty model after the last "·" when none is set.
    const struct {
        ScanEvent event;
        std::string lines;
    } cases[] = {
        {ScanEvent::resolved(zoom(), {one}),
         "  0.42s  subject  zoom.us \u00B7 /Applications/zoom.us.app  [installed_app, medium]\n"},
        {ScanEvent::resolved(zoom(), {one, other}),
         "  0.42s  subject  zoom.us \u00B7 /Applications/zoom.us.app  [installed_app, medium]\n"
         "        2 candidates: /Applications/zoom.us.app, /opt/zoom/zoom\n"},
        {ScanEvent::resolved(std::nullopt, {}), "  0.42s  subject  not identified\n"},
        {ScanEvent::evidence(item("sha256", EvidenceStatus::pass, "3f2a")), "  0.42s  \u2714 sha256             3f2a\n"},
        {ScanEvent::evidence(item("quarantine", EvidenceStatus::warn, "downloaded")),
         "  0.42s  \u25B2 quarantine         downloaded\n"},
        {ScanEvent::evidence(item("codesign.verify", EvidenceStatus::fail, "broken")),
         "  0.42s  \u2718 codesign.verify    broken\n"},
        {ScanEvent::evidence(item("timestamps", EvidenceStatus::info, "old")), "  0.42s  \u00B7 timestamps         old\n"},
        {ScanEvent::evidence(item("history", EvidenceStatus::neutral, "new")), "  0.42s  \u25CB history            new\n"},
        {ScanEvent::evidence(item("virustotal", EvidenceStatus::skipped, "no key")),
         "  0.42s  \u2013 virustotal         no key\n"},
        {ScanEvent::evidence(item("spctl", EvidenceStatus::error, "not executable")),
         "  0.42s  ! spctl              not executable\n"},
        // Exactly 18 characters, and longer ones cut to 18.
        {ScanEvent::evidence(item("official_manifest.", EvidenceStatus::pass, "x")),
         "  0.42s  \u2714 official_manifest. x\n"},
        {ScanEvent::evidence(item("running_code.matchesDisk", EvidenceStatus::pass, "x")),
         "  0.42s  \u2714 running_code.match x\n"},
        {ScanEvent::hardScore(HardScoreResult{.score = HardScore::red}, Headline{.title = "Do not allow",
                                                                                   .sentence = "Revoked."}),
         "  0.42s  RED   Do not allow \u2014 Revoked.\n"},
        {ScanEvent::hardScore(HardScoreResult{.score = HardScore::amber}, Headline{.title = "Worth a look",
                                                                                     .sentence = "Not signed."}),
         "  0.42s  AMBER Worth a look \u2014 Not signed.\n"},
        {ScanEvent::hardScore(HardScoreResult{.score = HardScore::green}, Headline{.title = "Probably fine",
                                                                                     .sentence = "Notarised."}),
         "  0.42s  GREEN Probably fine \u2014 Notarised.\n"},
        {ScanEvent::cached(earlier), "  0.42s  cache    verdict from Jan 14, 2027, 8:00\u202FAM\n"},
        {ScanEvent::analysis(AnalysisEvent::started("claude-opus-5")), "  0.42s  model    claude-opus-5\n"},
        {ScanEvent::analysis(AnalysisEvent::partialHeadline("It is the video")), "  0.42s  headline It is the video\n"},
        {ScanEvent::analysis(AnalysisEvent::toolCall("lookup_publisher", JSONValue::object({{"team", "X"}}))),
         "  0.42s  tool     lookup_publisher\u2026\n"},
        {ScanEvent::analysis(AnalysisEvent::toolResult("lookup_publisher", "Zoom, normal trust")),
         "  0.42s  tool     lookup_publisher: Zoom, normal trust\n"},
        {ScanEvent::analysis(AnalysisEvent::text("thinking")), ""},
        {ScanEvent::analysis(AnalysisEvent::usage(10, 20)), ""},
        {ScanEvent::verdictRejected("the model called a hard-red subject legitimate"),
         "  0.42s  rejected the model contradicted hard evidence: the model called a hard-red subject legitimate\n"},
        {ScanEvent::analysisSkipped("AI off \u00B7 evidence only"), "  0.42s  model    skipped: AI off \u00B7 evidence only\n"},
        {ScanEvent::analysisFailed("timed out"), "  0.42s  model    failed: timed out\n"},
        {ScanEvent::finished(finished(0, "claude-opus-5")), "  0.42s  done     6f1d2c3b-4a59-4876-9a0b-c1d2e3f40516\n"},
        {ScanEvent::finished(finished(0.01234, std::nullopt)),
         "  0.42s  cost     $0.0123 \u00B7 1200 in / 340 out \u00B7 \n"
         "  0.42s  done     6f1d2c3b-4a59-4876-9a0b-c1d2e3f40516\n"},
    };
    // The raw kind value names the failing case in the message.
    for (const auto& c : cases) EXPECT_EQ(reported({c.event}), c.lines) << rawValue(c.event.kind());
}

TEST(EventReportTests, TheVerdictBlockShowsReasonsAndQuestionsButNotTheNotes) {
    // The block opens with a blank line. The first line gives a title for the kind, the confidence
    // as a percentage, the recommendation and the fit. Below it, indented eight spaces, come the
    // headline and the what/why/deny fields. Evidence reasons get "•" with their ref in brackets,
    // inferences get "∘", and questions get "?".
    EXPECT_EQ(reported({ScanEvent::verdict(verdict())}),
              "\n"
              "  0.42s  Probably fine \u00B7 72% \u00B7 allow \u00B7 fit: matches\n"
              "        It is the video-call app it says it is.\n"
              "        what:  Zoom's desktop client.\n"
              "        why:   Video calls need the camera.\n"
              "        deny:  Others will not see you in calls.\n"
              "        \u2022 Signed by Zoom. [codesign.identity]\n"
              "        \u2218 Asks at the start of a call.\n"
              "        ? Why now?\n"
              "        ? Is this the App Store build?\n");

    // The title is English whatever the scan's language; the others by their kind.
    const std::pair<VerdictKind, std::string> titles[] = {{VerdictKind::legitimate, "Safe to allow"},
                                                          {VerdictKind::suspicious, "Worth a look"},
                                                          {VerdictKind::malicious, "Do not allow"},
                                                          {VerdictKind::unknown, "Not identified"}};
    for (const auto& [kind, title] : titles) {
        auto other = verdict();
        other.verdict = kind;
        other.reasons.clear();
        other.suggestedQuestions.clear();
        // Ten characters cover the leading newline plus the nine-character time column, so the
        // comparison stops right after the title.
        EXPECT_EQ(reported({ScanEvent::verdict(other)}).substr(0, 10 + title.size()), "\n  0.42s  " + title);
    }
}

TEST(EventReportTests, ColourMarksLabelsScoresAndFailures) {
    // Escape sequences for dim, bold, red, green, amber and reset, written out here so the
    // expected text states them byte for byte.
    const std::string dim = "\x1b[2m", bold = "\x1b[1m", red = "\x1b[31m", green = "\x1b[32m", amber = "\x1b[33m",
                      reset = "\x1b[0m";
    // Labels are dim, a pass glyph or GREEN score is green, a warn glyph is amber, and the score's
    // title is bold. rejected and a failed model line are red. Each coloured span is closed by a
    // reset, and column padding stays outside the colour.
    EXPECT_EQ(reported({ScanEvent::resolved(zoom(), {}),
                        ScanEvent::evidence(item("sha256", EvidenceStatus::pass, "3f2a")),
                        ScanEvent::evidence(item("quarantine", EvidenceStatus::warn, "downloaded")),
                        ScanEvent::hardScore(HardScoreResult{.score = HardScore::green},
                                             Headline{.title = "Probably fine", .sentence = "Notarised."}),
                        ScanEvent::analysis(AnalysisEvent::toolCall("lookup_publisher", JSONValue())),
                        ScanEvent::verdictRejected("no"), ScanEvent::analysisFailed("timed out"),
                        ScanEvent::finished(finished(0.5, "m"))},
                       true),
              "  0.42s  " + dim + "subject" + reset + "  zoom.us \u00B7 /Applications/zoom.us.app  [installed_app, medium]\n" +
              "  0.42s  " + green + "\u2714" + reset + " sha256             3f2a\n" +
              "  0.42s  " + amber + "\u25B2" + reset + " quarantine         downloaded\n" +
              "  0.42s  " + green + "GREEN" + reset + " " + bold + "Probably fine" + reset + " \u2014 Notarised.\n" +
              "  0.42s  " + dim + "tool" + reset + "     lookup_publisher\u2026\n" +
              "  0.42s  " + red + "rejected" + reset + " the model contradicted hard evidence: no\n" +
              "  0.42s  " + red + "model" + reset + "    failed: timed out\n" +
              "  0.42s  " + dim + "cost" + reset + "     $0.5000 \u00B7 1200 in / 340 out \u00B7 m\n" +
              "  0.42s  " + dim + "done" + reset + "     6f1d2c3b-4a59-4876-9a0b-c1d2e3f40516\n");

    auto red_ = verdict();
    red_.reasons.clear();
    red_.suggestedQuestions.clear();
    // In the verdict block only the title is bold and the field labels dim; the headline and
    // values stay plain.
    EXPECT_EQ(reported({ScanEvent::verdict(red_)}, true),
              "\n"
              "  0.42s  " + bold + "Probably fine" + reset + " \u00B7 72% \u00B7 allow \u00B7 fit: matches\n" +
              "        It is the video-call app it says it is.\n" +
              "        " + dim + "what:" + reset + "  Zoom's desktop client.\n" +
              "        " + dim + "why:" + reset + "   Video calls need the camera.\n" +
              "        " + dim + "deny:" + reset + "  Others will not see you in calls.\n");
}

TEST(EventReportTests, OutsideTextIsEscapedAndColumnsKeepTheirPlace) {
    // A program names itself so that its line would clear the screen, turn round or claim a pass.
    const std::string hostile = "Zo\x1b[2Jom\u202Esu.gpj";
    const std::string shown = "Zo\\u{1B}[2Jom\\u{202E}su.gpj";
    auto rejected = verdict();
    rejected.headline = "fine\r  0.00s  \u2714 codesign.verify    valid";
    rejected.reasons = {VerdictReason{.kind = ReasonKind::evidence, .ref = "x\x1b]0;t\x07", .text = hostile}};
    rejected.suggestedQuestions = {"\u2067why?"};
    EXPECT_EQ(reported({ScanEvent::resolved(zoom(hostile, "/tmp/" + hostile), {}),
                        ScanEvent::evidence(item("k\x1b" "e", EvidenceStatus::pass, hostile)),
                        ScanEvent::evidence(item("\u202E", EvidenceStatus::pass, "aligned")),
                        ScanEvent::evidence(item("\u00E9t\u00E9", EvidenceStatus::pass, "aligned")),
                        ScanEvent::hardScore(HardScoreResult{.score = HardScore::amber},
                                             Headline{.title = hostile, .sentence = "\x1b[8m"}),
                        ScanEvent::analysis(AnalysisEvent::started("m\x1b")),
                        ScanEvent::analysis(AnalysisEvent::toolResult("t\x1b", "s\n")),
                        ScanEvent::analysisFailed("f\u202E"), ScanEvent::verdict(rejected)}),
              "  0.42s  subject  " + shown + " \u00B7 /tmp/" + shown + "  [installed_app, medium]\n" +
              "  0.42s  \u2714 k\\u{1B}e           " + shown + "\n" +
              "  0.42s  \u2714 \\u{202E}           aligned\n" +
              "  0.42s  \u2714 \u00E9t\u00E9                aligned\n" +
              "  0.42s  AMBER " + shown + " \u2014 \\u{1B}[8m\n" +
              "  0.42s  model    m\\u{1B}\n" +
              "  0.42s  tool     t\\u{1B}: s\\u{A}\n" +
              "  0.42s  model    failed: f\\u{202E}\n" +
              "\n" +
              "  0.42s  Probably fine \u00B7 72% \u00B7 allow \u00B7 fit: matches\n" +
              "        fine\\u{D}  0.00s  \u2714 codesign.verify    valid\n" +
              "        what:  Zoom's desktop client.\n" +
              "        why:   Video calls need the camera.\n" +
              "        deny:  Others will not see you in calls.\n" +
              "        \u2022 " + shown + " [x\\u{1B}]0;t\\u{7}]\n" +
              "        ? \\u{2067}why?\n");
}

TEST(EventReportTests, TheCachedDateFollowsTheFormattingLocaleAndTimeZone) {
    // The same record starting at kStart gives a date in the given locale and zone. In en_GB the
    // day comes before the month and the clock is 24-hour, with no AM/PM.
    ScanRecord earlier;
    earlier.startedAt = kStart;
    EXPECT_EQ(reported({ScanEvent::cached(earlier)}, false, 420ms, "en_GB", "Asia/Jerusalem"),
              "  0.42s  cache    verdict from 15 Jan 2027, 10:00\n");
}

}  // namespace
}  // namespace veyra::cli
