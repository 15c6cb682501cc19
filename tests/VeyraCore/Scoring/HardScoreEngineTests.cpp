/*
 * Tests HardScoreEngine from a table. Each Case gives the facts of one evidence item together with
 * the subject, prompt service, strictness, resolver candidates and history. Rules scores every
 * case and compares the whole HardScoreResult: the score, the reasons in order, and the three
 * flags. A second test checks that the table's reasons cover exactly the listed set of codes. The
 * remaining tests pin down how the text of virustotal.detections is parsed and which item
 * mergedFacts takes a fact from when several items carry it.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "VeyraCore/Scoring/HardScoreEngine.hpp"

using namespace veyra;

namespace {

using Facts = std::map<std::string, std::string>;
using Params = std::map<std::string, std::string>;

// Builds an expected reason. A null ref leaves reason.ref unset, which is how reasons tied to no
// evidence key, such as unresolved and resolver.low, are written.
ScoreReason r(std::string code, const char* ref = nullptr, Params params = {}) {
    ScoreReason reason{.code = std::move(code), .params = std::move(params)};
    if (ref != nullptr) reason.ref = EvidenceKey(ref);
    return reason;
}

// The path's parent folder is a Downloads folder. The suspicious-location case expects that
// folder, not the full path, as its location parameter.
Subject tool() {
    return Subject{
        .path = "/Users/ann/Downloads/Tool.app",
        .displayName = "Tool",
        .resolver = ResolverOutcome{.strategy = "running_app_name", .confidence = Confidence::high},
    };
}

// Only the service varies: the title and request phrase stay those of a camera prompt even for
// keychain or admin-rights rows. The identity rows therefore show that the engine decides by the
// service and not by the text.
PermissionPrompt promptFor(PermissionService service) {
    return PermissionPrompt{
        .title = "\u201Czoom.us\u201D would like to access the camera.",
        .requesterName = "zoom.us",
        .service = service,
        .requestPhrase = "would like to access the camera",
        .locale = "en",
    };
}

SubjectCandidate candidate(std::string path, Confidence confidence) {
    return SubjectCandidate{.path = std::move(path), .strategy = "running_app_name", .confidence = confidence};
}

// Two distinct paths, both at high confidence. This is the pair the collision rows expect to see
// reported with n = 2.
const std::vector<SubjectCandidate> kTwoHighPaths = {
    candidate("/Applications/Tool.app", Confidence::high),
    candidate("/Users/ann/Downloads/Tool.app", Confidence::high),
};

// timesSeen and sameFileTimes both take times. A count of 0 stands for a file never scanned
// before, and the last table row shows that it yields no history reason even with a malicious
// verdict on record.
HistorySummary sameFile(int64_t times, std::optional<VerdictKind> verdict, std::optional<UserDecision> decision) {
    return HistorySummary{.timesSeen = times,
                          .sameFileTimes = times,
                          .sameFileLastVerdict = verdict,
                          .sameFileLastDecision = decision};
}

// The expected values of the result's three flags, all false unless a row sets them.
struct Flags {
    bool systemComponent = false;
    bool trustedPublisher = false;
    bool officialSource = false;
};

// The defaults give a camera prompt under standard strictness, with a subject, no candidates and
// no history. The rows in cases() rely on this field order, because they fill fields by position.
struct Case {
    const char* name;
    // Facts of the single evidence item that the row is scored from.
    Facts facts;
    HardScore score;
    // Expected in exactly the order the engine must emit them; for instance, a flagged-history
    // reason comes before unresolved, and a denied-history reason comes last.
    std::vector<ScoreReason> reasons;
    Flags flags = {};
    Strictness strictness = Strictness::standard;
    // False scores the row with no subject. The table shows this adds an unresolved reason and
    // leaves the location parameter empty.
    bool withSubject = true;
    PermissionService service = PermissionService::camera;
    // Distinct high-confidence paths count toward a collision. A repeated path counts once, and
    // medium-confidence paths do not count.
    std::vector<SubjectCandidate> candidates = {};
    std::optional<HistorySummary> history = std::nullopt;
};

// A developer ID signer with a valid signature, notarization and a publisher name. Most positive
// rows start from this base and edit it with with() and without().
const Facts kNotarizedZoom = {{"signer.kind", "developerID"}, {"signature.valid", "true"}, {"notarized", "true"},
                              {"publisher.name", "Zoom"}};

// Later values replace earlier ones. For example, with(kNotarizedZoom, {{"notarized", "false"}})
// keeps the other three facts and only flips notarized.
Facts with(Facts base, const Facts& more) {
    for (const auto& [name, value] : more) base.insert_or_assign(name, value);
    return base;
}

// Erasing a name that is absent leaves the map unchanged.
Facts without(Facts base, const std::string& name) {
    base.erase(name);
    return base;
}

// Every case of the engine's rules, each one scored from a single item carrying its facts.
std::vector<Case> cases() {
    using enum HardScore;
    // Rows for Apple-signed code that come out green expect isSystemComponent, so they pass this
    // flag set.
    const Flags system{.systemComponent = true};
    // Read together, the rows show the following. Any blocking reason makes the score red and
    // drops every positive reason, so the all-blocking row lists only the blocking reasons, in a
    // fixed order. Two high-confidence paths make the score amber and drop the positives, even for
    // Apple code, unless identity.confirmed is true. Strict mode turns a known but un-notarized
    // publisher, an unknown download, or an unconfirmed camera identity into amber, while a
    // trusted publisher or an official-source match keeps such rows green.
    return {
        // Nothing known.
        {"no evidence and no subject", {}, amber, {r("unresolved"), r("signer.unknown", "codesign.identity")},
         {}, Strictness::standard, false},
        {"no evidence with a subject", {}, amber, {r("signer.unknown", "codesign.identity")}},
        {"app store without a validity fact falls back", {{"signer.kind", "appStore"}, {"signer.name", "Acme"}},
         amber, {r("notarized.unknown", "spctl", {{"publisher", "Acme"}})}},
        {"an unknown signer kind text", {{"signer.kind", "Apple"}}, amber, {r("signer.unknown", "codesign.identity")}},

        // Blocking reasons.
        {"broken signature beats a trusted publisher",
         {{"signer.kind", "developerID"}, {"signature.valid", "false"}, {"publisher.trust", "trusted"},
          {"publisher.name", "Zoom"}},
         red, {r("signature.broken", "codesign.verify")}},
        {"revoked certificate names the team", {{"signature.revoked", "true"}, {"signer.teamID", "BJ4HAAB9B3"}}, red,
         {r("signature.revoked", "revocation", {{"publisher", "BJ4HAAB9B3"}})}},
        {"running code invalid and not the file on disk",
         {{"signer.kind", "apple"}, {"running.valid", "false"}, {"running.matchesDisk", "false"}}, red,
         {r("running.invalid", "running_code"), r("running.mismatch", "running_code")}},
        {"impersonation without a name uses the requester", {{"impersonation", "true"}}, red,
         {r("impersonation", "impersonation", {{"name", "zoom.us"}})}},
        {"impersonation with the imitated name", {{"impersonation", "true"}, {"impersonation.name", "Zoom"}}, red,
         {r("impersonation", "impersonation", {{"name", "Zoom"}})}},
        {"blocked publisher named by the publisher fact first",
         {{"publisher.trust", "blocked"}, {"publisher.name", "Evil Inc"}, {"signer.name", "Evil Signer"}}, red,
         {r("publisher.blocked", "publisher", {{"publisher", "Evil Inc"}})}},
        {"every blocking reason, in order",
         {{"signature.valid", "false"}, {"signature.revoked", "true"}, {"running.valid", "false"},
          {"running.matchesDisk", "false"}, {"impersonation", "true"}, {"impersonation.name", "Zoom"},
          {"virustotal.detections", "12"}, {"publisher.trust", "blocked"}, {"signer.name", "Shady"},
          {"manifest.match", "true"}, {"signer.kind", "apple"}},
         red,
         {r("signature.broken", "codesign.verify"), r("signature.revoked", "revocation", {{"publisher", "Shady"}}),
          r("running.invalid", "running_code"), r("running.mismatch", "running_code"),
          r("impersonation", "impersonation", {{"name", "Zoom"}}),
          r("virustotal.flagged", "virustotal", {{"count", "12"}}),
          r("publisher.blocked", "publisher", {{"publisher", "Shady"}})}},

        // Resolution.
        {"two high paths collide even for Apple code", {{"signer.kind", "apple"}, {"manifest.match", "true"}}, amber,
         {r("resolver.collision", "identity", {{"n", "2"}})}, {}, Strictness::standard, true,
         PermissionService::camera, kTwoHighPaths},
        {"a confirmed identity settles a collision", {{"signer.kind", "apple"}, {"identity.confirmed", "true"}}, green,
         {r("signed.apple", "codesign.identity")}, system, Strictness::standard, true, PermissionService::camera,
         kTwoHighPaths},
        {"one high path twice and a medium one is no collision", {{"signer.kind", "apple"}}, green,
         {r("signed.apple", "codesign.identity")}, system, Strictness::standard, true, PermissionService::camera,
         {candidate("/Applications/Tool.app", Confidence::high), candidate("/Applications/Tool.app", Confidence::high),
          candidate("/opt/Tool.app", Confidence::medium)}},
        {"a collision without a subject is only unresolved, yet still empties the positives",
         {{"signer.kind", "apple"}}, amber, {r("unresolved")}, {}, Strictness::standard, false,
         PermissionService::camera,
         {candidate("/a/Tool", Confidence::high), candidate("/b/Tool", Confidence::high),
          candidate("/c/Tool", Confidence::high)}},
        {"low resolver confidence", {{"signer.kind", "apple"}, {"resolver.confidence", "low"}}, green,
         {r("signed.apple", "codesign.identity"), r("resolver.low")}, system},
        {"a collision hides low resolver confidence", {{"signer.kind", "apple"}, {"resolver.confidence", "low"}}, amber,
         {r("resolver.collision", "identity", {{"n", "2"}})}, {}, Strictness::standard, true,
         PermissionService::camera, kTwoHighPaths},

        // Signers.
        {"developer ID without a known publisher", {{"signer.kind", "developerID"}, {"signer.name", "Zoom Video"},
                                                     {"signer.teamID", "BJ4HAAB9B3"}},
         amber, {r("publisher.unknown", "codesign.identity", {{"publisher", "Zoom Video"}})}},
        {"developer ID known only by its team", {{"signer.kind", "developerID"}, {"signer.teamID", "BJ4HAAB9B3"}},
         amber, {r("publisher.unknown", "codesign.identity", {{"publisher", "BJ4HAAB9B3"}})}},
        {"ad-hoc signature", {{"signer.kind", "adhoc"}}, amber, {r("adhoc", "codesign.identity")}},
        {"notarized developer", kNotarizedZoom, green, {r("signed.notarized", "spctl", {{"publisher", "Zoom"}})}},
        {"notarized developer, strict camera", kNotarizedZoom, green,
         {r("signed.notarized", "spctl", {{"publisher", "Zoom"}})}, {}, Strictness::strict},
        {"known publisher, not notarized", without(kNotarizedZoom, "notarized"), green,
         {r("signed.knownPublisher", "codesign.identity", {{"publisher", "Zoom"}})}},
        {"known publisher, not notarized, strict", without(kNotarizedZoom, "notarized"), amber,
         {r("notarized.unknown", "spctl", {{"publisher", "Zoom"}})}, {}, Strictness::strict},
        {"notarized without a known publisher",
         with(without(kNotarizedZoom, "publisher.name"), {{"signer.name", "Zoom Video"}}), green,
         {r("signed.notarized", "spctl", {{"publisher", "Zoom Video"}}),
          r("publisher.unknown", "codesign.identity", {{"publisher", "Zoom Video"}, {"notarized", "true"}})}},
        {"developer ID without a validity fact earns nothing", without(kNotarizedZoom, "signature.valid"), amber,
         {r("notarized.unknown", "spctl", {{"publisher", "Zoom"}})}},
        {"app store, unknown download",
         {{"signer.kind", "appStore"}, {"signature.valid", "true"}, {"signer.name", "Acme"},
          {"download.source", "unknown"}},
         green,
         {r("signed.appStore", "codesign.identity", {{"publisher", "Acme"}}),
          r("download.unknown", "quarantine", {{"source", ""}})}},
        {"app store, unknown download, strict",
         {{"signer.kind", "appStore"}, {"signature.valid", "true"}, {"signer.name", "Acme"},
          {"download.source", "unknown"}},
         amber, {r("download.unknown", "quarantine", {{"source", ""}})}, {}, Strictness::strict},
        {"app store on a sensitive service, strict, not notarized",
         {{"signer.kind", "appStore"}, {"signature.valid", "true"}, {"signer.name", "Acme"}}, green,
         {r("signed.appStore", "codesign.identity", {{"publisher", "Acme"}})}, {}, Strictness::strict},

        // Trust, manifests and Gatekeeper.
        {"trusted publisher",
         with(kNotarizedZoom, {{"publisher.trust", "trusted"}}), green,
         {r("publisher.trusted", "publisher", {{"publisher", "Zoom"}}),
          r("signed.notarized", "spctl", {{"publisher", "Zoom"}})},
         Flags{.trustedPublisher = true}},
        {"trust needs a valid signature", with(without(kNotarizedZoom, "signature.valid"), {{"publisher.trust", "trusted"}}),
         amber, {r("notarized.unknown", "spctl", {{"publisher", "Zoom"}})}},
        {"trusted publisher on a strict camera prompt without notarization",
         with(without(kNotarizedZoom, "notarized"), {{"publisher.trust", "trusted"}}), green,
         {r("publisher.trusted", "publisher", {{"publisher", "Zoom"}})}, Flags{.trustedPublisher = true},
         Strictness::strict},
        {"official source survives strict mode and an unknown download",
         with(without(kNotarizedZoom, "notarized"),
              {{"manifest.match", "true"}, {"download.source", "unknown"}, {"download.url", "https://dl.example/x"}}),
         green,
         {r("manifest.match", "official_manifest", {{"publisher", "Zoom"}, {"source", ""}}),
          r("download.unknown", "quarantine", {{"source", "https://dl.example/x"}})},
         Flags{.officialSource = true}, Strictness::strict},
        {"Gatekeeper rejection keeps only the manifest match",
         with(kNotarizedZoom, {{"notarized", "false"}, {"publisher.trust", "trusted"}, {"manifest.match", "true"},
                               {"manifest.source", "https://zoom.us/releases.json"}}),
         green,
         {r("manifest.match", "official_manifest",
            {{"publisher", "Zoom"}, {"source", "https://zoom.us/releases.json"}}),
          r("gatekeeper.rejected", "spctl", {{"publisher", "Zoom"}})},
         Flags{.officialSource = true}},
        {"Gatekeeper rejection of a known publisher leaves amber", with(kNotarizedZoom, {{"notarized", "false"}}),
         amber, {r("gatekeeper.rejected", "spctl", {{"publisher", "Zoom"}})}},
        {"Gatekeeper rejection keeps Apple's signature", {{"signer.kind", "apple"}, {"notarized", "false"}}, green,
         {r("signed.apple", "codesign.identity"), r("gatekeeper.rejected", "spctl", {{"publisher", ""}})}, system},

        // Identity of the requesting window.
        {"unconfirmed identity on a camera prompt", with(kNotarizedZoom, {{"identity.confirmed", "false"}}), green,
         {r("signed.notarized", "spctl", {{"publisher", "Zoom"}}), r("identity.unconfirmed", "identity")}},
        {"unconfirmed identity on a strict camera prompt",
         with(kNotarizedZoom, {{"identity.confirmed", "false"}, {"manifest.match", "true"}}), amber,
         {r("identity.unconfirmed", "identity")}, {}, Strictness::strict},
        {"keychain prompts have no system record", with(kNotarizedZoom, {{"identity.confirmed", "false"}}), green,
         {r("signed.notarized", "spctl", {{"publisher", "Zoom"}})}, {}, Strictness::strict, true,
         PermissionService::keychain},
        {"administrator prompts have no system record", with(kNotarizedZoom, {{"identity.confirmed", "false"}}),
         green, {r("signed.notarized", "spctl", {{"publisher", "Zoom"}})}, {}, Strictness::strict, true,
         PermissionService::adminRights},
        {"other prompts have no system record", with(kNotarizedZoom, {{"identity.confirmed", "false"}}), green,
         {r("signed.notarized", "spctl", {{"publisher", "Zoom"}})}, {}, Strictness::strict, true,
         PermissionService::other},

        // Where the file came from and where it lives.
        {"suspicious location names the folder", {{"signer.kind", "unsigned"}, {"location.class", "suspicious"}},
         amber,
         {r("unsigned", "codesign.identity"), r("location.suspicious", "location", {{"location", "/Users/ann/Downloads"}})}},
        {"suspicious location without a subject", {{"signer.kind", "unsigned"}, {"location.class", "suspicious"}},
         amber,
         {r("unresolved"), r("unsigned", "codesign.identity"), r("location.suspicious", "location", {{"location", ""}})},
         {}, Strictness::standard, false},

        // History of the same file.
        {"flagged history goes first", {{"signer.kind", "unsigned"}, {"download.source", "unknown"}}, amber,
         {r("history.flagged", "history"), r("unsigned", "codesign.identity"),
          r("download.unknown", "quarantine", {{"source", ""}})},
         {}, Strictness::standard, true, PermissionService::camera, {},
         sameFile(2, VerdictKind::malicious, UserDecision::allowed)},
        {"flagged history goes before the resolution caution", {{"signer.kind", "unsigned"}}, amber,
         {r("history.flagged", "history"), r("unresolved"), r("unsigned", "codesign.identity")}, {},
         Strictness::standard, false, PermissionService::camera, {},
         sameFile(1, VerdictKind::suspicious, UserDecision::denied)},
        {"denied history goes last",
         {{"signer.kind", "unsigned"}, {"download.source", "unknown"}, {"download.url", "https://x.example/t.zip"}},
         amber,
         {r("unsigned", "codesign.identity"), r("download.unknown", "quarantine", {{"source", "https://x.example/t.zip"}}),
          r("history.denied", "history")},
         {}, Strictness::standard, true, PermissionService::camera, {},
         sameFile(1, VerdictKind::probablyLegitimate, UserDecision::denied)},
        {"denied history follows the positives' cautions", kNotarizedZoom, green,
         {r("signed.notarized", "spctl", {{"publisher", "Zoom"}}), r("history.denied", "history")}, {},
         Strictness::standard, true, PermissionService::camera, {}, sameFile(3, std::nullopt, UserDecision::denied)},
        {"no earlier scan of the same file", {{"signer.kind", "unsigned"}}, amber, {r("unsigned", "codesign.identity")},
         {}, Strictness::standard, true, PermissionService::camera, {},
         sameFile(0, VerdictKind::malicious, UserDecision::denied)},
    };
}

}  // namespace

// SCOPED_TRACE tags each failure with the row's name. EXPECT_EQ does not stop the loop, so one
// failing row does not hide the others.
TEST(HardScoreEngine, Rules) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        // All facts travel on one item keyed codesign.identity, yet the expected reasons cite
        // spctl, revocation, virustotal and other keys. A reason's ref therefore follows the fact
        // that triggered it, not the item that carried the fact.
        const std::vector<EvidenceItem> evidence = {EvidenceItem{.key = "codesign.identity", .facts = c.facts}};
        const std::optional<Subject> subject = c.withSubject ? std::optional(tool()) : std::nullopt;
        // Each row gets its own engine, which differs only in strictness. Rows without history or
        // candidates pass nullopt and an empty list.
        const HardScoreResult result = HardScoreEngine{.strictness = c.strictness}.score(
            evidence, subject, promptFor(c.service), c.history, c.candidates);
        // Comparing the whole result means that any extra reason, wrong order, changed parameter
        // or stray flag fails the row.
        EXPECT_EQ(result, (HardScoreResult{.score = c.score,
                                           .reasons = c.reasons,
                                           .isSystemComponent = c.flags.systemComponent,
                                           .isTrustedPublisher = c.flags.trustedPublisher,
                                           .matchesOfficialSource = c.flags.officialSource}));
    }
}

// Only the table's rows count toward reached codes; reasons produced by the other tests in this
// file do not.
TEST(HardScoreEngine, EveryReasonCodeIsReached) {
    std::set<std::string> reached;
    for (const auto& c : cases())
        for (const auto& reason : c.reasons) reached.insert(reason.code);
    const std::set<std::string> codes = {
        "signature.broken",   "signature.revoked",  "running.invalid",      "running.mismatch",
        "impersonation",      "virustotal.flagged", "publisher.blocked",    "resolver.collision",
        "resolver.low",       "unresolved",         "gatekeeper.rejected",  "identity.unconfirmed",
        "publisher.unknown",  "adhoc",              "unsigned",             "signer.unknown",
        "download.unknown",   "location.suspicious", "history.flagged",     "history.denied",
        "notarized.unknown",  "signed.apple",       "manifest.match",       "publisher.trusted",
        "signed.appStore",    "signed.notarized",   "signed.knownPublisher",
    };
    // Set equality fails in both directions: when a listed code has no row, and when a row uses a
    // code that is not in the list.
    EXPECT_EQ(reached, codes);
}

TEST(HardScoreEngine, VirusTotalDetectionsMustBeASignedDecimal) {
    struct Detections { const char* text; const char* count; };  // count nullptr: not flagged
    // The expected parse accepts an optional leading plus followed by decimal digits only, with a
    // value that fits in int64_t. Whitespace, a fraction, hex, a minus sign, two signs, and an
    // empty or bare sign all stay green. The value 2 stays green while 3 is flagged.
    // 9223372036854775808, one past the int64_t maximum, is rejected. Leading zeros are dropped
    // from the reported count, so "0042" reports 42.
    const Detections table[] = {
        {"2", nullptr}, {"3", "3"},    {"+3", "3"},  {"0042", "42"}, {" 3", nullptr}, {"3 ", nullptr},
        {"3.0", nullptr}, {"", nullptr}, {"+", nullptr}, {"-7", nullptr}, {"+-3", nullptr}, {"0x10", nullptr},
        {"9223372036854775807", "9223372036854775807"}, {"9223372036854775808", nullptr},
        {"-9223372036854775808", nullptr},
    };
    for (const auto& d : table) {
        SCOPED_TRACE(d.text);
        const std::vector<EvidenceItem> evidence = {
            EvidenceItem{.key = "codesign.identity", .facts = {{"signer.kind", "apple"}}},
            EvidenceItem{.key = "virustotal", .facts = {{"virustotal.detections", d.text}}},
        };
        // The codesign item makes the file Apple-signed, which scores green on its own, so any
        // other outcome comes from the detections.
        const auto result = HardScoreEngine{}.score(evidence, tool(), promptFor(PermissionService::camera), {}, {});
        // Text that does not parse counts as no detections and leaves the score green. A flagged
        // count leaves only the virustotal reason, with the Apple-signature reason gone.
        if (d.count == nullptr) {
            EXPECT_EQ(result.score, HardScore::green);
        } else {
            EXPECT_EQ(result.reasons, std::vector{r("virustotal.flagged", "virustotal", {{"count", d.count}})});
        }
    }
}

// Each fact takes its value from the first item in the list that carries it. signature.valid comes
// from codesign.verify and not from the later publisher item's false. publisher.name comes from
// official_manifest and not from publisher.
TEST(HardScoreEngine, TheFirstItemThatCarriesAFactWins) {
    const std::vector<EvidenceItem> evidence = {
        EvidenceItem{.key = "codesign.identity",
                     .facts = {{"signer.kind", "developerID"}, {"signer.name", "Zoom Video Communications, Inc."}}},
        EvidenceItem{.key = "codesign.verify", .facts = {{"signature.valid", "true"}}},
        EvidenceItem{.key = "spctl", .status = EvidenceStatus::fail, .facts = {{"notarized", "true"}}},
        EvidenceItem{.key = "official_manifest", .facts = {{"publisher.name", "Zoom"}}},
        EvidenceItem{.key = "publisher",
                     .facts = {{"publisher.name", "Zoom Video"}, {"publisher.trust", "known"},
                               {"signature.valid", "false"}}},
    };
    // The merged map has one entry per fact name. Items with keys outside the usual ones, such as
    // official_manifest here, still contribute.
    EXPECT_EQ(HardScoreEngine::mergedFacts(evidence),
              (Facts{{"notarized", "true"},
                     {"publisher.name", "Zoom"},
                     {"publisher.trust", "known"},
                     {"signature.valid", "true"},
                     {"signer.kind", "developerID"},
                     {"signer.name", "Zoom Video Communications, Inc."}}));
    // An empty evidence list merges to an empty map rather than failing.
    EXPECT_TRUE(HardScoreEngine::mergedFacts({}).empty());

    // Only facts count: the failed status of the Gatekeeper item changes nothing.
    const auto result = HardScoreEngine{}.score(evidence, tool(), promptFor(PermissionService::camera), {}, {});
    // Scoring goes by the merged facts, so the later false validity is ignored. The result equals
    // the table's notarized-developer row, and all three flags stay false.
    EXPECT_EQ(result, (HardScoreResult{.score = HardScore::green,
                                       .reasons = {r("signed.notarized", "spctl", {{"publisher", "Zoom"}})}}));
}
