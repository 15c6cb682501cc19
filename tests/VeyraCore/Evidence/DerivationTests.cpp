/*
 * Checks three derivations that turn gathered facts and context into one evidence item.
 * PublisherDerivation looks up the first signer.kind and signer.teamID facts in the context's
 * publisher directory. ImpersonationDerivation matches the requester name, then the display name,
 * then the bundle folder's name against known product names, and checks that the matched maker
 * signed the code. HistoryDerivation summarises earlier sightings from context.history. The
 * derived helper builds the exact expected item, with no raw output and a duration of 0.
 */
#include <gtest/gtest.h>

#include "VeyraCore/Evidence/HistoryDerivation.hpp"
#include "VeyraCore/Evidence/ImpersonationDerivation.hpp"
#include "VeyraCore/Evidence/PublisherDerivation.hpp"
#include "VeyraCore/Publishers/BuiltinPublishers.hpp"
#include "support/CheckContexts.hpp"

namespace veyra {
namespace {

using Facts = std::map<std::string, std::string>;
using test::factsItem;

const Subject subject = test::subjectAt("/Applications/Tool.app", "Tool");

// Derived items carry no raw output and durationMs 0, and equality checks every field.
EvidenceItem derived(const std::string& key, EvidenceStatus status, EvidenceWeight weight, std::string summary,
                     std::string method, Facts facts) {
    return EvidenceItem{.key = key,
                        .status = status,
                        .weight = weight,
                        .summary = std::move(summary),
                        .raw = std::nullopt,
                        .method = std::move(method),
                        .durationMs = 0,
                        .facts = std::move(facts)};
}

std::optional<EvidenceItem> publisher(const std::vector<EvidenceItem>& items,
                                      const CheckContext& context = test::checkContext()) {
    return PublisherDerivation().derive(items, subject, context);
}

TEST(PublisherDerivationTests, AppleCodeIsApplesWithoutLookingFurther) {
    // The "apple" kind alone decides the result, and the team ID is not looked up.
    EXPECT_EQ(publisher({factsItem("codesign.identity", {{"signer.kind", "apple"}, {"signer.teamID", "UBF8T346G9"}})}),
              derived("publisher", EvidenceStatus::pass, EvidenceWeight::high, "Apple (platform)",
                      "publisher directory", {{"publisher.name", "Apple"}, {"publisher.trust", "normal"}}));
}

TEST(PublisherDerivationTests, AKnownTeamIsNamedWithItsTrust) {
    // A known team gives pass at high weight, with the summary "name · team" and the directory's
    // trust as a fact.
    EXPECT_EQ(publisher({factsItem("codesign.identity", {{"signer.kind", "developerID"}, {"signer.teamID", "UBF8T346G9"}})}),
              derived("publisher", EvidenceStatus::pass, EvidenceWeight::high,
                      "Microsoft Corporation \u00B7 UBF8T346G9", "publisher directory",
                      {{"publisher.name", "Microsoft Corporation"}, {"publisher.trust", "normal"}}));

    auto context = test::checkContext();
    const auto row = [](PublisherTrust trust, PublisherSource source) {
        return Publisher{.teamID = "BJ4HAAB9B3", .name = "Zoom", .source = source, .trust = trust, .knownNames = {}};
    };
    // A directory holding only a blocked row makes the derivation fail. The summary reads "blocked
    // by you" even though the row's source is builtin, and a trusted user row reads "trusted by
    // you".
    context.publishers = PublisherDirectory({row(PublisherTrust::blocked, PublisherSource::builtin)}, {});
    // The fact comes from an item keyed "x", so signer facts are read from any item, not only
    // codesign.identity.
    const auto blocked = publisher({factsItem("x", {{"signer.teamID", "BJ4HAAB9B3"}})}, context);
    ASSERT_TRUE(blocked);
    EXPECT_EQ(blocked->status, EvidenceStatus::fail);
    EXPECT_EQ(blocked->summary, "Zoom \u00B7 BJ4HAAB9B3 (blocked by you)");
    EXPECT_EQ(blocked->facts.at("publisher.trust"), "blocked");

    context.publishers = PublisherDirectory({row(PublisherTrust::trusted, PublisherSource::user)}, {});
    const auto trusted = publisher({factsItem("x", {{"signer.teamID", "BJ4HAAB9B3"}})}, context);
    ASSERT_TRUE(trusted);
    EXPECT_EQ(trusted->status, EvidenceStatus::pass);
    EXPECT_EQ(trusted->summary, "Zoom \u00B7 BJ4HAAB9B3 (trusted by you)");
}

TEST(PublisherDerivationTests, AnUnknownTeamIsInformation) {
    // An unknown team is only information at medium weight, and it yields no publisher.name fact.
    EXPECT_EQ(publisher({factsItem("codesign.identity", {{"signer.teamID", "ABCDE12345"}})}),
              derived("publisher", EvidenceStatus::info, EvidenceWeight::medium,
                      "Team ID ABCDE12345 is not in the known publisher list", "publisher directory",
                      {{"publisher.trust", "normal"}}));
}

TEST(PublisherDerivationTests, TheFirstItemWithAFactWins) {
    // Each fact is taken from the first item that has it: the team comes from a and the kind from
    // b, and the apple kind then decides. In the second call, a's team picks the name.
    const auto item = publisher({factsItem("a", {{"signer.teamID", "UBF8T346G9"}}),
                                 factsItem("b", {{"signer.teamID", "EQHXZ8M8AV"}, {"signer.kind", "apple"}})});
    ASSERT_TRUE(item);
    EXPECT_EQ(item->summary, "Apple (platform)");  // the kind comes only from the second item
    const auto teams = publisher({factsItem("a", {{"signer.teamID", "UBF8T346G9"}}),
                                  factsItem("b", {{"signer.teamID", "EQHXZ8M8AV"}})});
    EXPECT_EQ(teams->facts.at("publisher.name"), "Microsoft Corporation");
}

TEST(PublisherDerivationTests, NothingWithoutAppleKindOrTeam) {
    EXPECT_FALSE(publisher({}));
    // An empty team counts as absent. The kind is compared case-sensitively, so "Apple" is not
    // apple. adhoc without a team gives no item.
    EXPECT_FALSE(publisher({factsItem("x", {{"signer.kind", "developerID"}, {"signer.teamID", ""}})}));
    EXPECT_FALSE(publisher({factsItem("x", {{"signer.kind", "Apple"}})}));
    EXPECT_FALSE(publisher({factsItem("x", {{"signer.kind", "adhoc"}})}));
}

std::optional<EvidenceItem> impersonation(const std::string& requester, const std::string& displayName,
                                          const std::vector<EvidenceItem>& items) {
    // The requester name travels in the check context, and the display name on the subject.
    return ImpersonationDerivation().derive(items, test::subjectAt("/Applications/X.app", displayName),
                                            test::checkContext(requester));
}

TEST(ImpersonationDerivationTests, AKnownNameSignedByItsMakerMatches) {
    // The lower-case requester still matches a known product name. A match signed by its maker
    // passes at critical weight.
    EXPECT_EQ(impersonation("zoom", "Whatever", {factsItem("x", {{"signer.teamID", "BJ4HAAB9B3"}})}),
              derived("impersonation", EvidenceStatus::pass, EvidenceWeight::critical,
                      "Name \u201Czoom\u201D matches its publisher Zoom Video Communications, Inc.", "name vs. signer",
                      {{"impersonation", "false"}}));
}

TEST(ImpersonationDerivationTests, AKnownNameSignedByAnotherOrNobodyIsAnImpersonation) {
    for (const auto& facts : {Facts{{"signer.teamID", "UBF8T346G9"}}, Facts{{"signer.kind", "unsigned"}}}) {
        // The padded, capitalised requester still matches, but the summary and fact quote it
        // unchanged. A wrong team and no team both fail.
        EXPECT_EQ(impersonation("  Zoom ", "Whatever", {factsItem("x", facts)}),
                  derived("impersonation", EvidenceStatus::fail, EvidenceWeight::critical,
                          "Named \u201C  Zoom \u201D but not signed by Zoom Video Communications, Inc.",
                          "name vs. signer", {{"impersonation", "true"}, {"impersonation.name", "  Zoom "}}));
    }
}

TEST(ImpersonationDerivationTests, ApplesNamesNeedApplesKind) {
    // An Apple product name needs the apple kind. A team ID reading "APPLE" under developerID does
    // not count.
    EXPECT_EQ(impersonation("Terminal", "", {factsItem("x", {{"signer.kind", "apple"}})})->status,
              EvidenceStatus::pass);
    const auto forged = impersonation("Terminal", "", {factsItem("x", {{"signer.kind", "developerID"},
                                                                       {"signer.teamID", "APPLE"}})});
    EXPECT_EQ(forged->status, EvidenceStatus::fail);
    EXPECT_EQ(forged->summary, "Named \u201CTerminal\u201D but not signed by Apple");
}

TEST(ImpersonationDerivationTests, ApplesAppStoreAppsAreApplesByTheSignaturesOwnIdentifier) {
    // Apple's App Store apps carry a team of their own; the signature's identifier says whose they are.
    const auto signature = [](std::string kind, std::string team, std::optional<std::string> identifier) {
        Facts facts = {{"signer.kind", std::move(kind)}, {"signer.teamID", std::move(team)}};
        if (identifier) facts["bundle.id"] = *identifier;
        return factsItem("codesign.identity", std::move(facts));
    };
    const auto infoPlist = factsItem("info_plist", {{"bundle.id", "com.apple.iWork.Keynote"}});
    struct Case {
        std::string label;
        std::string name;
        std::vector<EvidenceItem> items;
        EvidenceStatus status;
    };
    // For the appStore kind, the bundle.id on the signature's own item decides. A foreign
    // identifier fails, a matching identifier found only in Info.plist fails, and the developerID
    // kind fails even with the right identifier.
    const std::vector<Case> cases = {
        {"Keynote", "Keynote", {signature("appStore", "74J34U3R6X", "com.apple.iWork.Keynote"), infoPlist},
         EvidenceStatus::pass},
        {"Xcode", "Xcode", {signature("appStore", "59GAB85EFG", "com.apple.dt.Xcode")}, EvidenceStatus::pass},
        {"another identifier", "Keynote", {signature("appStore", "74J34U3R6X", "com.example.keynote"), infoPlist},
         EvidenceStatus::fail},
        {"only the Info.plist's identifier", "Keynote", {signature("appStore", "74J34U3R6X", std::nullopt), infoPlist},
         EvidenceStatus::fail},
        {"Developer ID", "Keynote", {signature("developerID", "74J34U3R6X", "com.apple.iWork.Keynote"), infoPlist},
         EvidenceStatus::fail},
    };
    for (const auto& c : cases) {
        const auto item = impersonation(c.name, "", c.items);
        // EXPECT_TRUE keeps the loop running, and the continue skips dereferencing a missing item.
        EXPECT_TRUE(item) << c.label;
        if (!item) continue;
        EXPECT_EQ(item->status, c.status) << c.label;
    }
    EXPECT_EQ(impersonation("Keynote", "", cases[0].items)->summary, "Name \u201CKeynote\u201D matches its publisher Apple");
}

TEST(ImpersonationDerivationTests, TheRequesterNameDecidesBeforeTheDisplayName) {
    const std::vector<EvidenceItem> zoomSigned = {factsItem("x", {{"signer.teamID", "BJ4HAAB9B3"}})};
    // Requester unknown: the display name decides.
    EXPECT_EQ(impersonation("helper", "Slack", zoomSigned)->facts.at("impersonation.name"), "Slack");
    // Requester known: the display name is not consulted, even though it would fail.
    EXPECT_EQ(impersonation("Zoom", "Slack", zoomSigned)->status, EvidenceStatus::pass);
    // Neither known: nothing.
    EXPECT_FALSE(impersonation("helper", "Tool", zoomSigned));

    // Last, the name the Finder shows for the bundle, its folder's without the extension: a list calling itself
    // something else does not hide a folder named like a known product.
    auto inZoomFolder = test::subjectAt("/Applications/zoom.us.app", "Acme Notes");
    // bundlePath is set outright. The folder name without ".app" is the name checked last.
    inZoomFolder.bundlePath = "/Applications/zoom.us.app";
    // With no evidence there is no signer, so the folder's known name fails.
    const auto folder = ImpersonationDerivation().derive({}, inZoomFolder, test::checkContext("Acme Notes"));
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->summary, "Named \u201Czoom.us\u201D but not signed by Zoom Video Communications, Inc.");
    EXPECT_EQ(folder->facts, (Facts{{"impersonation", "true"}, {"impersonation.name", "zoom.us"}}));
    // A known display name is checked before the folder name, so it decides the result.
    inZoomFolder.displayName = "Slack";
    EXPECT_EQ(ImpersonationDerivation().derive(zoomSigned, inZoomFolder, test::checkContext("Acme Notes"))
                  ->facts.at("impersonation.name"),
              "Slack");
}

EvidenceItem history(std::optional<HistorySummary> summary) {
    auto context = test::checkContext();
    context.history = std::move(summary);
    // The item is dereferenced without a check, because these tests expect history to always
    // produce one.
    return *HistoryDerivation().derive({}, subject, context);
}

TEST(HistoryDerivationTests, FirstTimeSeen) {
    const auto first = derived("history", EvidenceStatus::info, EvidenceWeight::medium, "First time seen", "history", {});
    // timesSeen 0 means first time seen, even when the other counts and a last verdict are set.
    EXPECT_EQ(history(std::nullopt), first);
    EXPECT_EQ(history(HistorySummary{.timesSeen = 0, .timesAllowed = 3, .lastVerdict = VerdictKind::malicious,
                                     .sameFileTimes = 0}),
              first);
}

TEST(HistoryDerivationTests, SummariesAndStatuses) {
    // One row a call: summary, status, text.
    const auto row = [](const HistorySummary& summary, EvidenceStatus status, const std::string& text) {
        const auto item = history(summary);
        EXPECT_EQ(item.summary, text);
        EXPECT_EQ(item.status, status) << text;
        EXPECT_TRUE(item.facts.empty());
    };
    // The same-file part comes first (times, last verdict, your decision), then the publisher's
    // count with allowed and denied.
    row({.timesSeen = 5, .timesAllowed = 1, .timesDenied = 3, .sameFileTimes = 2,
         .sameFileLastVerdict = VerdictKind::suspicious, .sameFileLastDecision = UserDecision::denied},
        EvidenceStatus::warn,
        "this file 2\u00D7, last verdict suspicious, you denied it, publisher 5\u00D7, allowed 1\u00D7, denied 3\u00D7");
    // Zero allowed and denied counts are left out, and so is the same-file part when sameFileTimes
    // is 0.
    row({.timesSeen = 4, .timesAllowed = 0, .timesDenied = 0, .lastVerdict = VerdictKind::malicious,
         .sameFileTimes = 0, .sameFileLastDecision = UserDecision::denied},
        EvidenceStatus::warn,  // a denial counts even without a same-file part
        "publisher 4\u00D7");
    row({.timesSeen = 4, .sameFileTimes = 0}, EvidenceStatus::info, "publisher 4\u00D7");
    // The verdict is written in snake_case. An allowed file with a probably-legitimate verdict
    // stays info.
    row({.timesSeen = 2, .timesAllowed = 2, .sameFileTimes = 2, .sameFileLastVerdict = VerdictKind::probablyLegitimate,
         .sameFileLastDecision = UserDecision::allowed},
        EvidenceStatus::info, "this file 2\u00D7, last verdict probably_legitimate, you allowed it, allowed 2\u00D7");
    // An unknown decision leaves out the "you … it" part, and a malicious last verdict alone makes
    // it warn.
    row({.timesSeen = 1, .sameFileTimes = 1, .sameFileLastVerdict = VerdictKind::malicious,
         .sameFileLastDecision = UserDecision::unknown},
        EvidenceStatus::warn, "this file 1\u00D7, last verdict malicious");
}

}  // namespace
}  // namespace veyra
