/*
 * Tests IdentityConfirmation, which reconciles a finished ScanRecord with how macOS attributed the
 * permission request. names decides whether an AttributedIdentity points at the record's Subject.
 * apply returns one of three outcomes: unconfirmed, Confirmed with a rescored record, or Corrected
 * with a new Subject built by subject. applyUnconfirmed marks a record for which no attribution
 * exists. Rescoring replaces or appends identity and running_code items, recomputes the hard score
 * and the deterministic headline, and passes any verdict back through the validator, which may
 * adjust or drop it. The fixtures build one green, notarised, known-publisher record that each
 * case alters.
 */
#include <gtest/gtest.h>

#include "VeyraCore/Scan/IdentityConfirmation.hpp"
#include "VeyraCore/Support/Date.hpp"
#include "support/AppBundle.hpp"
#include "support/TempDir.hpp"

using namespace veyra;
using Strings = std::vector<std::string>;

namespace {

// One fixed instant serves as detection, start, finish and current time, so history and date-based
// output stay the same on every run.
const Date kNow = *parseISO8601("2026-12-14T12:00:00Z");
// A bundle shipped with the test fixtures; the expectations below read identifier
// com.example.sample, display name Sample Meetings and a version from it.
const std::string kSampleApp = std::string(VEYRA_FIXTURES) + "/bundles/Sample.app";

// Every fixture item is a passing, high-weight item with a duration of 7 ms; only the key and
// facts vary between cases.
EvidenceItem item(std::string key, std::map<std::string, std::string> facts) {
    return EvidenceItem{.key = std::move(key), .status = EvidenceStatus::pass, .weight = EvidenceWeight::high,
                        .summary = "ok", .durationMs = 7, .facts = std::move(facts)};
}

// The subject every record starts from: an executable inside a bundle under /Applications, with
// pid 812, a bundle identifier and a high-confidence basename resolution. The names cases compare
// attributed paths and identifiers against its path, bundlePath and bundleID.
Subject zoom() {
    return Subject::make({.path = "/Applications/Zoom.app/Contents/MacOS/zoom.us",
                          .pid = 812,
                          .bundleID = "us.zoom.xos",
                          .displayName = "zoom.us",
                          .bundlePath = "/Applications/Zoom.app",
                          .resolver = ResolverOutcome{.strategy = "running_process_basename",
                                                      .confidence = Confidence::high}});
}

// Camera by default. greenRecord passes other services through, and the keychain case shows a
// service for which applyUnconfirmed changes nothing.
PermissionPrompt prompt(PermissionService service = PermissionService::camera) {
    return PermissionPrompt{.title = "\u201Czoom.us\u201D would like to access the camera.",
                            .requesterName = "zoom.us",
                            .service = service,
                            .requestPhrase = "access the camera",
                            .locale = "en",
                            .detectedAt = kNow};
}

// A legitimate, allow verdict at confidence 90. The cases check whether it survives rescoring
// unchanged, is adjusted by the validator, or is dropped.
Verdict allowing() {
    return Verdict{.verdict = VerdictKind::legitimate, .confidence = 90, .headline = "Fine.", .whatItIs = "Zoom.",
                   .whyItAsks = "Calls.", .fit = Fit::matches, .recommendation = Recommendation::allow,
                   .ifDenied = "No video.", .technicalNotes = ""};
}

// A finished, green scan of a notarised program of a known publisher, with an analyst's allowing verdict.
ScanRecord greenRecord(PermissionService service = PermissionService::camera) {
    // The record starts with a random id; the confirmed case checks that this id survives
    // rescoring.
    ScanRecord record{.id = UUID::random(), .startedAt = kNow, .prompt = prompt(service)};
    record.subject = zoom();
    record.evidence = {
        item("codesign.identity", {{"signer.kind", "developerID"}, {"signer.teamID", "BJ4HAAB9B3"},
                                   {"signer.name", "Zoom Video Communications, Inc."}}),
        item("codesign.verify", {{"signature.valid", "true"}}),
        item("spctl", {{"notarized", "true"}}),
        item("publisher", {{"publisher.name", "Zoom"}, {"publisher.trust", "normal"}}),
    };
    record.hardScore = HardScoreResult{.score = HardScore::green,
                                       .reasons = {ScoreReason{.code = "signed.notarized", .ref = "spctl",
                                                               .params = {{"publisher", "Zoom"}}}}};
    // The sentence "old" differs from anything rescoring writes, so the tests can tell when the
    // headline was recomposed.
    record.deterministicHeadline = Headline{.title = "Probably fine", .sentence = "old", .source = "deterministic"};
    record.verdict = allowing();
    // Engine and inputTokens are checked to pass through rescoring unchanged, even when the
    // verdict is dropped.
    record.engine = "claude-api";
    record.model = "claude-opus-5";
    record.inputTokens = 1000;
    record.costUSD = 0.2;
    record.finishedAt = kNow;
    return record;
}

// Evidence keys in record order, so tests can assert where new items were inserted or appended.
Strings keys(const ScanRecord& record) {
    Strings result;
    for (const auto& evidence : record.evidence) result.push_back(evidence.key.rawValue);
    return result;
}

// Codes of the hard-score reasons, in order; hardScore is dereferenced, so this is called only on
// records that have a score.
Strings codes(const ScanRecord& record) {
    Strings result;
    for (const auto& reason : record.hardScore->reasons) result.push_back(reason.code);
    return result;
}

// The headline sentence that rescoring is expected to write for a signed, notarised program of a
// known publisher.
const char* kNotarizedSentence = "Signed by Zoom and notarized by Apple. Not compared to an official source.";

// Defaults: no running-code facts, standard strictness, English, no history, and the fixed time.
IdentityConfirmation::Outcome confirm(const ScanRecord& record, std::optional<AttributedIdentity> attributed,
                                    std::optional<RunningCodeFacts> running = std::nullopt,
                                    Strictness strictness = Strictness::standard,
                                    std::optional<HistorySummary> history = std::nullopt) {
    return IdentityConfirmation::apply(record, attributed, running, strictness, "en", history, kNow);
}

}  // namespace

// An attribution names the subject when any given path, binary or responsible, equals the
// subject's path or lies inside its bundle folder. Paths compare case-sensitively and by whole
// folder names, so a sibling folder whose name merely extends the bundle's does not count. The
// identifier matches bundleID ignoring case, or counts as a path when it is one, but it decides
// only when no path is given. A path outside the bundle outweighs a matching identifier.
TEST(IdentityConfirmation, AttributedPathsDecideAndTheIdentifierOnlyWithoutThem) {
    struct Case {
        const char* name;
        AttributedIdentity attributed;
        bool names;
    };
    const Case cases[] = {
        {"identifier in another letter case", {.pid = 1, .identifier = "US.ZOOM.xos"}, true},
        {"another identifier", {.pid = 1, .identifier = "us.zoom.helper"}, false},
        {"identifier that is the subject's path", {.pid = 1, .identifier = "/Applications/Zoom.app/Contents/MacOS/zoom.us"}, true},
        {"identifier that is a path inside the bundle", {.pid = 1, .identifier = "/Applications/Zoom.app/Contents/Frameworks/x"}, true},
        {"binary path is the subject's path", {.pid = 1, .binaryPath = "/Applications/Zoom.app/Contents/MacOS/zoom.us"}, true},
        {"binary path inside the bundle", {.pid = 1, .binaryPath = "/Applications/Zoom.app/Contents/Frameworks/ZoomHelper"}, true},
        {"responsible path is the bundle", {.pid = 1, .responsiblePath = "/Applications/Zoom.app"}, true},
        {"a sibling folder with a longer name", {.pid = 1, .binaryPath = "/Applications/Zoom.app2/Contents/MacOS/zoom.us"}, false},
        {"a path in another letter case", {.pid = 1, .binaryPath = "/applications/zoom.app/Contents/MacOS/zoom.us"}, false},
        // A look-alike may declare the real identifier; where it runs from gives it away.
        {"the real identifier from another place",
         {.pid = 1, .binaryPath = "/tmp/zoom.us", .identifier = "us.zoom.xos"}, false},
        {"the real identifier with a responsible path elsewhere",
         {.pid = 1, .responsiblePath = "/Users/ann/Downloads/Zoom.app", .identifier = "us.zoom.xos"}, false},
        {"an identifier that names the bundle as a path, with a path elsewhere",
         {.pid = 1, .binaryPath = "/tmp/zoom.us", .identifier = "/Applications/Zoom.app"}, false},
        {"one of two paths inside the bundle",
         {.pid = 1, .binaryPath = "/usr/libexec/helper", .responsiblePath = "/Applications/Zoom.app"}, true},
        {"nothing but a pid", {.pid = 812}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(IdentityConfirmation::names(zoom(), c.attributed), c.names) << c.name;

    // Without bundleID or bundlePath, only the subject's own path could match, so neither the
    // identifier nor the bundle folder given as a binary path does.
    auto withoutBundle = zoom();
    withoutBundle.bundleID.reset();
    withoutBundle.bundlePath.reset();
    EXPECT_FALSE(IdentityConfirmation::names(withoutBundle, {.pid = 1, .identifier = "us.zoom.xos"}));
    EXPECT_FALSE(IdentityConfirmation::names(withoutBundle, {.pid = 1, .binaryPath = "/Applications/Zoom.app"}));
}

TEST(IdentityConfirmation, NoAttributionConfirmsNothing) {
    // An absent attribution gives unconfirmed, as does one with no matching path or identifier and
    // no path from which to build a new subject.
    EXPECT_EQ(confirm(greenRecord(), std::nullopt), IdentityConfirmation::Outcome::unconfirmed());
    // Neither a path nor an identifier of the subject, and no path to scan instead.
    EXPECT_EQ(confirm(greenRecord(), AttributedIdentity{.pid = 9, .identifier = "com.other"}),
              IdentityConfirmation::Outcome::unconfirmed());
}

TEST(IdentityConfirmation, AConfirmedAttributionReplacesTheIdentityItemAndScoresAgain) {
    auto record = greenRecord();
    // An older warn identity item sits at index 1. The confirmed item must replace it in place
    // rather than be appended, while running_code goes to the end.
    record.evidence.insert(record.evidence.begin() + 1,
                           EvidenceItem{.key = "identity", .status = EvidenceStatus::warn, .summary = "older"});
    const AttributedIdentity attributed{.pid = 812,
                                        .binaryPath = "/Applications/Zoom.app/Contents/MacOS/zoom.us",
                                        .identifier = "us.zoom.xos"};
    // A valid signature with a matching on-disk cdhash gives a passing running_code item at
    // critical weight, which keeps the score green.
    const RunningCodeFacts running{.valid = true, .matchesDisk = true, .cdhash = "ab12", .diskCdhash = "ab12",
                                   .path = "/Applications/Zoom.app/Contents/MacOS/zoom.us"};
    // The history counts for the score but the new headline carries no sentence about it.
    const HistorySummary history{.timesSeen = 1, .lastSeen = kNow, .lastVerdict = VerdictKind::legitimate,
                                 .sameFileTimes = 1, .sameFileLastSeen = kNow,
                                 .sameFileLastVerdict = VerdictKind::legitimate};

    const auto outcome = confirm(record, attributed, running, Strictness::standard, history);
    const auto* confirmed = outcome.as<IdentityConfirmation::Outcome::Confirmed>();
    ASSERT_NE(confirmed, nullptr);
    const auto& updated = confirmed->record;

    EXPECT_EQ(keys(updated), (Strings{"codesign.identity", "identity", "codesign.verify", "spctl", "publisher",
                                      "running_code"}));
    // The raw text lists every attributed field, with "-" for the missing responsible path, and
    // the summary names the binary path and the pid.
    EXPECT_EQ(updated.evidence[1],
              (EvidenceItem{.key = "identity",
                            .status = EvidenceStatus::pass,
                            .weight = EvidenceWeight::high,
                            .summary = "macOS attributes this request to /Applications/Zoom.app/Contents/MacOS/zoom.us (pid 812)",
                            .raw = "responsible pid: 812\nidentifier: us.zoom.xos\n"
                                   "binary: /Applications/Zoom.app/Contents/MacOS/zoom.us\nresponsible path: -",
                            .method = "system log of the request (tccd)",
                            .durationMs = 0,
                            .facts = {{"identity.confirmed", "true"}, {"identity.pid", "812"}}}));
    EXPECT_EQ(updated.evidence[5],
              (EvidenceItem{.key = "running_code",
                            .status = EvidenceStatus::pass,
                            .weight = EvidenceWeight::critical,
                            .summary = "the running process is valid and is the file on disk",
                            .raw = "pid: 812\nrunning path: /Applications/Zoom.app/Contents/MacOS/zoom.us\n"
                                   "running cdhash: ab12\non-disk cdhash: ab12",
                            .method = "SecCodeCheckValidity, SecCodeCopySigningInformation",
                            .durationMs = 0,
                            .facts = {{"running.valid", "true"}, {"running.matchesDisk", "true"}}}));
    EXPECT_EQ(updated.hardScore->score, HardScore::green);
    EXPECT_EQ(codes(updated), (Strings{"signed.notarized"}));
    // The headline title stays, but the sentence "old" is rewritten from the new reasons.
    EXPECT_EQ(updated.deterministicHeadline,
              (Headline{.title = "Probably fine", .sentence = kNotarizedSentence, .source = "deterministic"}));
    EXPECT_EQ(updated.verdict, allowing());
    EXPECT_EQ(updated.verdictRejected, std::nullopt);
    // The record keeps its id: confirmation edits the existing scan rather than starting a new
    // one.
    EXPECT_EQ(updated.id, record.id);
}

// An invalid signature, or a cdhash that differs from the disk, gives a failing running_code item
// and a red score whose only reason is that item's code. Red drops the allowing verdict and sets
// verdictRejected, while the engine and token counts remain.
TEST(IdentityConfirmation, RunningCodeThatIsNotTheCheckedFileMakesTheScoreRedAndDropsAnAllowingVerdict) {
    const AttributedIdentity attributed{.pid = 812, .responsiblePath = "/Applications/Zoom.app"};
    struct Case {
        RunningCodeFacts running;
        std::string summary;
        std::string code;
    };
    const Case cases[] = {
        {{.valid = false, .matchesDisk = true}, "the running process fails code-signature validation", "running.invalid"},
        {{.valid = true, .matchesDisk = false, .cdhash = "ff00"}, "the running process is not the file on disk that was checked",
         "running.mismatch"},
    };
    for (const auto& c : cases) {
        const auto outcome = confirm(greenRecord(), attributed, c.running);
        const auto& updated = outcome.as<IdentityConfirmation::Outcome::Confirmed>()->record;
        // The record had no identity item to replace, so it is appended at index 4 after the four
        // fixture items, and running_code follows it as the last item.
        const auto& running = updated.evidence.back();
        EXPECT_EQ(running.key, EvidenceKey("running_code"));
        EXPECT_EQ(running.status, EvidenceStatus::fail);
        EXPECT_EQ(running.summary, c.summary);
        EXPECT_EQ(updated.hardScore->score, HardScore::red);
        EXPECT_EQ(codes(updated), (Strings{c.code}));
        EXPECT_EQ(updated.deterministicHeadline->title, "Do not allow");
        EXPECT_EQ(updated.verdict, std::nullopt);
        EXPECT_EQ(updated.verdictRejected, "hard evidence changed after the verdict");
        EXPECT_EQ(updated.engine, "claude-api");
        EXPECT_EQ(updated.inputTokens, 1000);
        // Attributed to the responsible program: named in the identity item.
        EXPECT_EQ(updated.evidence[4].summary, "macOS attributes this request to /Applications/Zoom.app (pid 812)");
    }

    // A red score keeps a verdict that neither calls the program legitimate nor says to allow it.
    auto cautious = greenRecord();
    // A suspicious verdict recommending deny is consistent with red, so it is kept unchanged.
    cautious.verdict->verdict = VerdictKind::suspicious;
    cautious.verdict->recommendation = Recommendation::deny;
    const auto outcome = confirm(cautious, attributed, RunningCodeFacts{.valid = false, .matchesDisk = true});
    EXPECT_EQ(outcome.as<IdentityConfirmation::Outcome::Confirmed>()->record.verdict, cautious.verdict);
}

TEST(IdentityConfirmation, AVerdictThatSurvivesIsHeldToTheNewScoreByTheValidator) {
    // Not notarized: green for a known publisher in standard mode, amber once scored again in strict mode.
    auto record = greenRecord();
    // evidence[2] is the spctl item; marking it as not notarised is what turns strict rescoring
    // amber.
    record.evidence[2].facts = {{"notarized", "false"}};
    // Confidence 95 and a reason citing virustotal, an item the record lacks, let the test observe
    // the validator's changes.
    record.verdict->confidence = 95;
    record.verdict->reasons = {VerdictReason{.kind = ReasonKind::evidence, .ref = "spctl", .text = "Checked."},
                               VerdictReason{.kind = ReasonKind::evidence, .ref = "virustotal", .text = "Clean."}};
    const AttributedIdentity attributed{.pid = 812, .identifier = "us.zoom.xos"};

    // On amber the validator lowers legitimate to probablyLegitimate, takes confidence from 95 to
    // 75 and turns allow into investigate. A reason that cites an absent item becomes an inference
    // without ref, while the spctl reason stays evidence.
    const auto amber = confirm(record, attributed, std::nullopt, Strictness::strict);
    const auto& rescored = amber.as<IdentityConfirmation::Outcome::Confirmed>()->record;
    EXPECT_EQ(rescored.hardScore->score, HardScore::amber);
    ASSERT_TRUE(rescored.verdict);
    EXPECT_EQ(rescored.verdict->verdict, VerdictKind::probablyLegitimate);
    EXPECT_EQ(rescored.verdict->confidence, 75);
    EXPECT_EQ(rescored.verdict->recommendation, Recommendation::investigate);
    EXPECT_EQ(rescored.verdict->reasons,
              (std::vector<VerdictReason>{
                  VerdictReason{.kind = ReasonKind::evidence, .ref = "spctl", .text = "Checked."},
                  VerdictReason{.kind = ReasonKind::inference, .ref = std::nullopt, .text = "Clean."}}));
    EXPECT_EQ(rescored.verdictRejected, std::nullopt);

    // On the green score it keeps, a verdict the validator rejects is dropped all the same.
    auto contradictory = greenRecord();
    // A malicious verdict contradicts a green score, so the validator rejects it on both the
    // confirmed path and the unconfirmed path.
    contradictory.verdict->verdict = VerdictKind::malicious;
    const auto green = confirm(contradictory, attributed);
    const auto& kept = green.as<IdentityConfirmation::Outcome::Confirmed>()->record;
    EXPECT_EQ(kept.hardScore->score, HardScore::green);
    EXPECT_EQ(kept.verdict, std::nullopt);
    EXPECT_EQ(kept.verdictRejected, "hard evidence changed after the verdict");
    const auto unconfirmed =
        IdentityConfirmation::applyUnconfirmed(contradictory, Strictness::standard, "en", std::nullopt, kNow);
    EXPECT_EQ(unconfirmed.hardScore->score, HardScore::green);
    EXPECT_EQ(unconfirmed.verdict, std::nullopt);
    EXPECT_EQ(unconfirmed.verdictRejected, "hard evidence changed after the verdict");
}

TEST(IdentityConfirmation, InconclusiveRunningCodeAddsNoItem) {
    const AttributedIdentity attributed{.pid = 812, .identifier = "us.zoom.xos"};
    // Running-code facts that are neither a confirmed match nor a definite mismatch add no
    // running_code item: here, invalid with no matchesDisk given, or carrying an error. The
    // identity item is appended last and the score stays green.
    const RunningCodeFacts inconclusive[] = {
        {.valid = false},
        {.valid = false, .matchesDisk = false, .error = "no such process"},
    };
    for (const auto& running : inconclusive) {
        const auto outcome = confirm(greenRecord(), attributed, running);
        const auto& updated = outcome.as<IdentityConfirmation::Outcome::Confirmed>()->record;
        EXPECT_EQ(keys(updated), (Strings{"codesign.identity", "codesign.verify", "spctl", "publisher", "identity"}));
        // No path attributed: the subject's own path is named.
        EXPECT_EQ(updated.evidence.back().summary,
                  "macOS attributes this request to /Applications/Zoom.app/Contents/MacOS/zoom.us (pid 812)");
        // The missing binary prints as "?", while the missing responsible path prints as "-".
        EXPECT_EQ(updated.evidence.back().raw,
                  "responsible pid: 812\nidentifier: us.zoom.xos\nbinary: ?\nresponsible path: -");
        EXPECT_EQ(updated.hardScore->score, HardScore::green);
    }
}

TEST(IdentityConfirmation, AnAttributionOfAnotherProgramGivesThatProgramAsTheSubject) {
    // Not in a bundle: its own name, no version, no bundle; a path is no bundle identifier.
    auto outcome = confirm(greenRecord(), AttributedIdentity{.pid = 4242, .binaryPath = "/tmp/x/zoom.us",
                                                           .identifier = "/tmp/x/zoom.us"});
    // Corrected subjects carry strategy system_attribution at high confidence.
    EXPECT_EQ(outcome, IdentityConfirmation::Outcome::corrected(Subject{
                           .path = "/tmp/x/zoom.us",
                           .pid = 4242,
                           .bundleID = std::nullopt,
                           .displayName = "zoom.us",
                           .version = std::nullopt,
                           .bundlePath = std::nullopt,
                           .resolver = {.strategy = "system_attribution", .confidence = Confidence::high}}));

    // A look-alike that declares the real program's identifier is still another program.
    outcome = confirm(greenRecord(), AttributedIdentity{.pid = 4243, .binaryPath = "/Users/ann/Downloads/zoom.us",
                                                      .identifier = "us.zoom.xos"});
    const auto* corrected = outcome.as<IdentityConfirmation::Outcome::Corrected>();
    ASSERT_NE(corrected, nullptr);
    EXPECT_EQ(corrected->subject.path, "/Users/ann/Downloads/zoom.us");
    // Outside a bundle, a declared identifier that is not a path is still kept as bundleID.
    EXPECT_EQ(corrected->subject.bundleID, "us.zoom.xos");

    // Inside a bundle: the bundle's facts.
    outcome = confirm(greenRecord(), AttributedIdentity{.pid = 77, .responsiblePath = kSampleApp + "/Contents/MacOS/sample",
                                                      .identifier = "com.declared"});
    EXPECT_EQ(outcome, IdentityConfirmation::Outcome::corrected(Subject{
                           .path = kSampleApp + "/Contents/MacOS/sample",
                           .pid = 77,
                           .bundleID = "com.example.sample",
                           .displayName = "Sample Meetings",
                           .version = "6.4.2",
                           .bundlePath = kSampleApp,
                           .resolver = {.strategy = "system_attribution", .confidence = Confidence::high}}));

    // A record without subject is never confirmed.
    auto unresolved = greenRecord();
    unresolved.subject.reset();
    outcome = confirm(unresolved, AttributedIdentity{.pid = 5, .binaryPath = "/opt/tool"});
    ASSERT_NE(outcome.as<IdentityConfirmation::Outcome::Corrected>(), nullptr);
    EXPECT_EQ(outcome.as<IdentityConfirmation::Outcome::Corrected>()->subject.displayName, "tool");
}

// A program in a bundle whose Info.plist cannot be read, or names no name, is known by the bundle and its folder's
// name, as macOS knows it, never by the program's file.
TEST(IdentityConfirmation, AnAttributedProgramInABundleWhoseInfoPlistCannotBeReadKeepsItsBundle) {
    test::TempDir dir;
    dir.write("zoom.us.app/Contents/MacOS/ZoomHelper", "program");
    test::AppBundle{.identifier = "us.zoom.xos", .executable = "ZoomHelper"}.writeTo(dir, "Nameless/zoom.us.app");
    // The first bundle has no Info.plist at all; the second has one with an identifier and an
    // executable but no name. Both take the name "zoom.us" and the bundle path from their folder,
    // and the identifier us.zoom.xos, with no version.
    for (const auto& bundle : {dir.str() + "/zoom.us.app", dir.str() + "/Nameless/zoom.us.app"}) {
        const auto program = bundle + "/Contents/MacOS/ZoomHelper";
        EXPECT_EQ(IdentityConfirmation::subject(
                      AttributedIdentity{.pid = 90, .binaryPath = program, .identifier = "us.zoom.xos"}, program),
                  (Subject{.path = program,
                           .pid = 90,
                           .bundleID = "us.zoom.xos",
                           .displayName = "zoom.us",
                           .version = std::nullopt,
                           .bundlePath = bundle,
                           .resolver = {.strategy = "system_attribution", .confidence = Confidence::high}}))
            << bundle;
    }
}

// With no attribution, a warn identity item is appended and identity.unconfirmed joins the
// reasons. In standard mode the score stays green and both the verdict and the headline sentence
// survive. In strict mode the score drops to amber with identity.unconfirmed as its only reason,
// and the allowing verdict is rejected.
TEST(IdentityConfirmation, WithoutAnAttributionTheScoreCautionsAndStrictModeDropsAnAllowingVerdict) {
    const auto record = greenRecord();

    const auto standard = IdentityConfirmation::applyUnconfirmed(record, Strictness::standard, "en", std::nullopt, kNow);
    ASSERT_EQ(standard.evidence.size(), 5u);
    EXPECT_EQ(standard.evidence[4],
              (EvidenceItem{.key = "identity",
                            .status = EvidenceStatus::warn,
                            .weight = EvidenceWeight::high,
                            .summary = "macOS has no record of this request; Veyra cannot confirm the prompt is genuine",
                            .raw = std::nullopt,
                            .method = "system log of the request (tccd)",
                            .durationMs = 0,
                            .facts = {{"identity.confirmed", "false"}}}));
    EXPECT_EQ(standard.hardScore->score, HardScore::green);
    EXPECT_EQ(codes(standard), (Strings{"signed.notarized", "identity.unconfirmed"}));
    EXPECT_EQ(standard.verdict, allowing());
    EXPECT_EQ(standard.deterministicHeadline->sentence, kNotarizedSentence);

    const auto strict = IdentityConfirmation::applyUnconfirmed(record, Strictness::strict, "en", std::nullopt, kNow);
    EXPECT_EQ(strict.hardScore->score, HardScore::amber);
    EXPECT_EQ(codes(strict), (Strings{"identity.unconfirmed"}));
    EXPECT_EQ(strict.deterministicHeadline->title, "Worth a look");
    EXPECT_EQ(strict.verdict, std::nullopt);
    EXPECT_EQ(strict.verdictRejected, "hard evidence changed after the verdict");
}

// applyUnconfirmed returns the record unchanged in three cases: a keychain prompt, a record
// without a subject, and a record that already holds a confirmed identity item. A second call
// after confirmation therefore changes nothing.
TEST(IdentityConfirmation, NothingToMarkLeavesTheRecordAsItIs) {
    const auto keychain = greenRecord(PermissionService::keychain);
    EXPECT_EQ(IdentityConfirmation::applyUnconfirmed(keychain, Strictness::strict, "en", std::nullopt, kNow), keychain);

    auto unresolved = greenRecord();
    unresolved.subject.reset();
    EXPECT_EQ(IdentityConfirmation::applyUnconfirmed(unresolved, Strictness::strict, "en", std::nullopt, kNow),
              unresolved);

    const auto confirmed = confirm(greenRecord(), AttributedIdentity{.pid = 812, .identifier = "us.zoom.xos"});
    const auto& record = confirmed.as<IdentityConfirmation::Outcome::Confirmed>()->record;
    EXPECT_EQ(IdentityConfirmation::applyUnconfirmed(record, Strictness::strict, "en", std::nullopt, kNow), record);
}

// The headline written again after the attribution confirms the subject says of a notarized program whose publisher
// is not in the known list what the scan's own headline says: not that it is not notarized. Scored strictly with an
// unknown download, so that the publisher's caution leads.
TEST(IdentityConfirmation, TheRecomposedHeadlineSaysANotarizedProgramOfAnUnknownPublisherIsNotarized) {
    auto record = greenRecord();
    // An unlisted signer and a download of unknown source give strict rescoring two reasons, with
    // publisher.unknown first, so the publisher's caution leads the headline.
    record.evidence = {
        item("codesign.identity", {{"signer.kind", "developerID"}, {"signer.teamID", "EXAMPLE123"},
                                   {"signer.name", "Example Corp"}}),
        item("codesign.verify", {{"signature.valid", "true"}}),
        item("spctl", {{"notarized", "true"}}),
        item("quarantine", {{"download.source", "unknown"}}),
    };
    const AttributedIdentity attributed{.pid = 812, .identifier = "us.zoom.xos"};
    // The same expected headline in English and in a second locale checks that the locale reaches
    // the recomposed text.
    const struct {
        const char* locale;
        Headline headline;
    } cases[] = {
        {"en", {.title = "Worth a look", .sentence = "Signed by Example Corp, a publisher not in the known list.",
                .source = "deterministic"}},
        {"he", {.title = "כדאי לבדוק", .sentence = "חתום על ידי Example Corp, מפרסם שאינו ברשימה המוכרת.",
                .source = "deterministic"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        const auto outcome =
            IdentityConfirmation::apply(record, attributed, std::nullopt, Strictness::strict, c.locale, std::nullopt, kNow);
        const auto* confirmed = outcome.as<IdentityConfirmation::Outcome::Confirmed>();
        EXPECT_NE(confirmed, nullptr);
        if (confirmed == nullptr) continue;
        EXPECT_EQ(codes(confirmed->record), (Strings{"publisher.unknown", "download.unknown"}));
        EXPECT_EQ(confirmed->record.deterministicHeadline, c.headline);
    }
}
