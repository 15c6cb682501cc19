/*
 * Tests EvidenceBundle, the record that gathers a permission prompt, its subject, candidate paths,
 * evidence items, score and history, and the copy of it made for a model. make derives claims
 * through claimsFor unless claims are given. redactedForModel returns a copy with the home folder
 * written as ~ and raw output and usage-description facts dropped. In that copy each of the
 * program's own texts is cut to 2000 scalars, their total is held to subjectTextBudget, and the
 * printed JSON is held to modelCopyByteLimit. The helpers build a sample bundle with home paths
 * under /Users/ann, and the JSON tests cover both date forms and the required keys.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "VeyraCore/Models/EvidenceBundle.hpp"
#include "VeyraCore/Models/Fact.hpp"
#include "support/TempDir.hpp"

using namespace veyra;

namespace {

// Given in seconds; the analyst JSON form below writes it as this number less
// kReferenceDateOffset.
const Date kSeen = Date{std::chrono::seconds{1797262740}};

// requester becomes both the quoted name in the title and requesterName, so passing a path here
// shows which prompt fields are redacted.
PermissionPrompt prompt(std::string requester = "Tool") {
    return PermissionPrompt{.title = "\"" + requester + "\" would like to access files in /Users/ann/Documents.",
                            .body = "Reads /Users/ann/Documents/x",
                            .requesterName = requester,
                            .service = PermissionService::documentsFolder,
                            .requestPhrase = "access files",
                            .locale = "en",
                            .detectedAt = kSeen};
}

// An info item of low weight; claimsFor reads facts only from the first item with the declarations
// key.
EvidenceItem declarations(std::map<std::string, std::string> facts) {
    return EvidenceItem{.key = EvidenceKey::declarations,
                        .status = EvidenceStatus::info,
                        .weight = EvidenceWeight::low,
                        .summary = "declarations",
                        .facts = std::move(facts)};
}

Subject subject() {
    return Subject::make({.path = "/Users/ann/Downloads/Tool.app",
                          .bundleID = "com.example.tool",
                          .version = "2.0",
                          .bundlePath = "/Users/ann/Downloads/Tool.app",
                          .resolver = {.strategy = "manual_path", .confidence = Confidence::high}});
}

// Every redaction rule has something to act on here. The requester is a home path. The location
// item has raw output and home paths in its summary, facts and score reason. The declarations item
// carries both usage-description facts.
EvidenceBundle sampleBundle() {
    auto item = EvidenceItem{.key = EvidenceKey::location,
                             .status = EvidenceStatus::warn,
                             .weight = EvidenceWeight::medium,
                             .summary = "In /Users/ann/Downloads, not /Users/ann/Applications",
                             .raw = "raw output",
                             .method = "stat /Users/ann/Downloads/Tool.app",
                             .durationMs = 12,
                             .facts = {{Fact::locationClass, "/Users/ann/Downloads"}}};
    auto declared = declarations({{Fact::bundleID, "com.example.fromplist"},
                                  {Fact::usageDescription, "We read /Users/ann/Documents"},
                                  {Fact::usageDescriptions, "{}"}});
    return EvidenceBundle::make(
        {.prompt = prompt("/Users/ann/bin/tool"),
         .subject = subject(),
         .candidates = {{.path = "/Users/ann/Applications/Tool.app",
                         .strategy = "installed_app",
                         .confidence = Confidence::low}},
         .evidence = {item, declared},
         .hardScore = {.score = HardScore::amber,
                       .reasons = {{.code = "location.suspicious",
                                    .ref = EvidenceKey::location,
                                    .params = {{"location", "/Users/ann/Downloads"}}}}},
         .hostileFields = EvidenceBundle::defaultHostileFields(),
         .history = HistorySummary{.timesSeen = 2, .lastSeen = kSeen, .lastVerdict = VerdictKind::probablyLegitimate},
         .answerLanguage = "he"});
}

}  // namespace

TEST(EvidenceBundle, ClaimsFromSubjectAndDeclarations) {
    struct Case {
        const char* name;
        std::optional<Subject> subject;
        std::vector<EvidenceItem> evidence;
        std::map<std::string, std::string> expected;
    };
    // Without a bundle ID and version on the subject, those claims must come from the plist facts.
    auto withoutBundleID = subject();
    withoutBundleID.bundleID.reset();
    withoutBundleID.version.reset();
    const auto plist = declarations({{Fact::bundleID, "com.example.plist"},
                                     {Fact::version, "9"},
                                     {Fact::usageDescriptions, "{\"NSCameraUsageDescription\":\"x\"}"}});
    // requester_name always comes from the prompt. Subject values win over declaration facts,
    // facts fill in what the subject lacks, and a second declarations item is ignored.
    const std::vector<Case> cases = {
        {"nothing", std::nullopt, {}, {{"requester_name", "Tool"}}},
        {"subject wins",
         subject(),
         {plist},
         {{"requester_name", "Tool"},
          {"display_name", "Tool.app"},
          {"bundle_id", "com.example.tool"},
          {"version", "2.0"},
          {"usage_descriptions", "{\"NSCameraUsageDescription\":\"x\"}"}}},
        {"facts fill in",
         withoutBundleID,
         {plist},
         {{"requester_name", "Tool"},
          {"display_name", "Tool.app"},
          {"bundle_id", "com.example.plist"},
          {"version", "9"},
          {"usage_descriptions", "{\"NSCameraUsageDescription\":\"x\"}"}}},
        {"first declarations item only",
         std::nullopt,
         {declarations({{Fact::usageDescription, "first"}}),
          declarations({{Fact::usageDescription, "second"}, {Fact::bundleID, "b"}})},
         {{"requester_name", "Tool"}, {"usage_description", "first"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EvidenceBundle::claimsFor(prompt(), c.subject, c.evidence), c.expected) << c.name;

    // make computes claims only when none are passed; an explicitly empty map is kept as given.
    const auto computed = EvidenceBundle::make({.prompt = prompt(), .evidence = {plist}});
    EXPECT_EQ(computed.claims, EvidenceBundle::claimsFor(prompt(), std::nullopt, {plist}));
    const auto given = EvidenceBundle::make({.prompt = prompt(), .claims = std::map<std::string, std::string>{}});
    EXPECT_TRUE(given.claims.empty());
}

TEST(EvidenceBundle, RedactionReplacesWholeHomePaths) {
    const auto redacted = sampleBundle().redactedForModel("/Users/ann");
    // The home prefix becomes ~ in the prompt's title and body. The prompt's requesterName keeps
    // the full path, while the requester_name claim is redacted.
    EXPECT_EQ(redacted.prompt.title, "\"~/bin/tool\" would like to access files in ~/Documents.");
    EXPECT_EQ(redacted.prompt.body, "Reads ~/Documents/x");
    EXPECT_EQ(redacted.prompt.requesterName, "/Users/ann/bin/tool");
    EXPECT_EQ(redacted.subject->path, "~/Downloads/Tool.app");
    EXPECT_EQ(redacted.subject->bundlePath, "~/Downloads/Tool.app");
    EXPECT_EQ(redacted.subject->displayName, "Tool.app");
    EXPECT_EQ(redacted.candidates[0].path, "~/Applications/Tool.app");
    const auto& item = redacted.evidence[0];
    EXPECT_EQ(item.summary, "In ~/Downloads, not ~/Applications");
    EXPECT_EQ(item.facts.at(Fact::locationClass), "~/Downloads");
    // method is left as written, raw is removed, and durationMs is kept.
    EXPECT_EQ(item.method, "stat /Users/ann/Downloads/Tool.app");
    EXPECT_EQ(item.raw, std::nullopt);
    EXPECT_EQ(item.durationMs, 12);
    // The usage-description facts leave the declarations item; their text survives, redacted, only
    // in the claims.
    EXPECT_EQ(redacted.evidence[1].facts,
              (std::map<std::string, std::string>{{Fact::bundleID, "com.example.fromplist"}}));
    EXPECT_EQ(redacted.claims.at("usage_description"), "We read ~/Documents");
    EXPECT_EQ(redacted.claims.at("requester_name"), "~/bin/tool");
    // The reason parameters carry the subject's folder too.
    auto score = sampleBundle().hardScore;
    score.reasons[0].params["location"] = "~/Downloads";
    EXPECT_EQ(redacted.hardScore, score);
    EXPECT_EQ(redacted.history, sampleBundle().history);
    EXPECT_EQ(redacted.hostileFields, EvidenceBundle::defaultHostileFields());
}

TEST(EvidenceBundle, RedactionKnowsAHomeGivenThroughALinkByItsRealPathToo) {
    const test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "real");
    const auto real = std::filesystem::canonical(dir.path() / "real").string();
    const auto link = dir.link("link", real).string();
    auto bundle = sampleBundle();
    bundle.subject->path = real + "/Downloads/Tool.app";
    bundle.evidence[0].summary = "In " + link + "/Downloads, not " + real + "/Applications";
    // Home is given as a symlink, yet text written with the link and text written with its
    // canonical path are both replaced.
    const auto redacted = bundle.redactedForModel(link);
    EXPECT_EQ(redacted.subject->path, "~/Downloads/Tool.app");
    EXPECT_EQ(redacted.evidence[0].summary, "In ~/Downloads, not ~/Applications");
}

TEST(EvidenceBundle, RedactionLeavesLookAlikePathsAlone) {
    auto bundle = sampleBundle();
    // Only a whole path at the start counts. /Users/anna, a home path inside /Volumes and
    // /Users/ann.bak stay as they are, while the bare home at the end becomes ~. A trailing slash
    // on home gives the same result.
    bundle.evidence[0].summary = "/Users/anna/x /Volumes/B/Users/ann/y /Users/ann.bak /Users/ann";
    bundle.subject->path = "/Users/annex/Tool.app";
    for (const char* home : {"/Users/ann", "/Users/ann/"}) {
        const auto redacted = bundle.redactedForModel(home);
        EXPECT_EQ(redacted.evidence[0].summary, "/Users/anna/x /Volumes/B/Users/ann/y /Users/ann.bak ~") << home;
        EXPECT_EQ(redacted.subject->path, "/Users/annex/Tool.app") << home;
    }
}

TEST(EvidenceBundle, RedactionWithoutHomeStillDropsRawAndClaimFacts) {
    // An empty home and "/" both act as no home: nothing becomes ~, but raw output and the
    // usage-description facts still go, and claims keep their values.
    for (const char* home : {"", "/"}) {
        const auto redacted = sampleBundle().redactedForModel(home);
        EXPECT_EQ(redacted.subject->path, "/Users/ann/Downloads/Tool.app") << home;
        EXPECT_EQ(redacted.prompt.title, sampleBundle().prompt.title) << home;
        for (const auto& item : redacted.evidence) {
            EXPECT_FALSE(item.raw) << home;
            EXPECT_FALSE(item.facts.contains(Fact::usageDescription)) << home;
            EXPECT_FALSE(item.facts.contains(Fact::usageDescriptions)) << home;
        }
        EXPECT_EQ(redacted.claims, sampleBundle().claims) << home;
    }
}

TEST(EvidenceBundle, DefaultHostileFieldsNameEveryFieldTheProgramWrote) {
    EXPECT_EQ(EvidenceBundle::defaultHostileFields(),
              (std::vector<std::string>{"prompt.title", "prompt.body", "prompt.requesterName", "subject.displayName",
                                        "subject.bundleID", "subject.version", "subject.path", "subject.bundlePath",
                                        "candidates", "evidence[key=info_plist].summary",
                                        "evidence[key=info_plist].facts", "evidence[key=quarantine].summary",
                                        "evidence[key=quarantine].facts", "evidence[key=location].summary",
                                        "evidence[key=location].facts", "evidence[key=persistence].summary",
                                        "evidence[key=persistence].facts", "evidence[key=parent_chain].summary",
                                        "evidence[key=parent_chain].facts", "hardScore.reasons.params", "claims"}));
}

// The scalars of the program's own texts in the analyst's copy, marks left out.
std::size_t subjectTextScalars(const EvidenceBundle& bundle) {
    // Gathers the texts the budget covers: the prompt fields, the subject fields, every claim, the
    // summary and facts of declarations items only, and candidate paths.
    std::vector<std::string> texts = {bundle.prompt.title, bundle.prompt.requesterName, bundle.prompt.body.value_or("")};
    if (const auto& subject = bundle.subject) {
        texts.insert(texts.end(), {subject->displayName, subject->bundleID.value_or(""), subject->version.value_or(""),
                                   subject->path, subject->bundlePath.value_or("")});
    }
    for (const auto& [key, value] : bundle.claims) texts.push_back(value);
    for (const auto& item : bundle.evidence) {
        if (item.key != EvidenceKey::declarations) continue;
        texts.push_back(item.summary);
        for (const auto& [name, value] : item.facts) texts.push_back(value);
    }
    for (const auto& candidate : bundle.candidates) texts.push_back(candidate.path);
    std::size_t total = 0;
    for (auto text : texts) {
        // Every cut mark is removed first, so the count measures kept content alone.
        for (auto at = text.find(EvidenceBundle::cutMark); at != std::string::npos; at = text.find(EvidenceBundle::cutMark))
            text.erase(at, EvidenceBundle::cutMark.size());
        // Adds one per byte that is not a UTF-8 continuation byte (top bits 10), that is, one per
        // scalar.
        for (const unsigned char c : text) total += (c & 0xC0) != 0x80;
    }
    return total;
}

TEST(EvidenceBundle, TheProgramsOwnTextsAreCutForTheAnalystAndKeptWhole) {
    const std::string mark(EvidenceBundle::cutMark);
    const std::string huge(200'000, 'x');
    auto bundle = sampleBundle();
    bundle.evidence[1].facts[Fact::usageDescription] = huge;
    bundle.evidence[1].facts[Fact::usageDescriptions] = "NSCameraUsageDescription: " + huge + "\nNSMicrophoneUsageDescription: Calls.";
    bundle.evidence[1].facts[Fact::version] = std::string(3000, '9');
    bundle.claims = EvidenceBundle::claimsFor(bundle.prompt, bundle.subject, bundle.evidence);
    const auto redacted = bundle.redactedForModel("/Users/ann");

    // 200,000 letters keep 2000, then the mark. In usage_descriptions the 26-scalar prefix
    // "NSCameraUsageDescription: " counts toward its line, leaving 2000 - 26 letters there, and
    // the next line stays whole.
    EXPECT_EQ(redacted.claims.at("usage_description"), std::string(2000, 'x') + mark);
    // The list is cut line by line.
    EXPECT_EQ(redacted.claims.at("usage_descriptions"),
              "NSCameraUsageDescription: " + std::string(2000 - 26, 'x') + mark + "\nNSMicrophoneUsageDescription: Calls.");
    // The version fact on the evidence item is cut by the same 2000-scalar rule rather than
    // dropped like the usage facts.
    EXPECT_EQ(redacted.evidence[1].facts.at(Fact::version), std::string(2000, '9') + mark);
    // Short texts stay as they are.
    EXPECT_EQ(redacted.claims.at("bundle_id"), "com.example.tool");
    EXPECT_EQ(redacted.prompt.body, "Reads ~/Documents/x");
}

TEST(EvidenceBundle, AllOfTheProgramsTextsTogetherStayWithinTheBudget) {
    const std::string mark(EvidenceBundle::cutMark);
    std::string descriptions;
    // A thousand lines, each more than 2000 scalars, put the list far past the budget.
    for (int index = 0; index < 1000; ++index) {
        descriptions += (index ? "\n" : "") + ("NSKey" + std::to_string(index) + "UsageDescription: ") +
                        std::string(2048, 'd');
    }
    auto bundle = sampleBundle();
    bundle.evidence[1].facts[Fact::usageDescriptions] = descriptions;
    bundle.prompt.title = std::string(5000, 't');
    bundle.subject->displayName = std::string(5000, 'n');
    // Forty copies of the candidate add texts that arrive after the budget is spent.
    bundle.candidates.resize(40, bundle.candidates[0]);
    bundle.claims = EvidenceBundle::claimsFor(bundle.prompt, bundle.subject, bundle.evidence);
    const auto redacted = bundle.redactedForModel("/Users/ann");

    // The total stays under the budget yet within 100 scalars of it, so the budget is used almost
    // in full.
    EXPECT_LE(subjectTextScalars(redacted), EvidenceBundle::subjectTextBudget);
    EXPECT_GT(subjectTextScalars(redacted), EvidenceBundle::subjectTextBudget - 100);
    // Title and display name, 5000 scalars each, keep 2000 and the mark.
    EXPECT_EQ(redacted.prompt.title, std::string(2000, 't') + mark);
    EXPECT_EQ(redacted.subject->displayName, std::string(2000, 'n') + mark);
    // The list keeps whole lines while the budget lasts, then one mark stands for the rest.
    const auto& kept = redacted.claims.at("usage_descriptions");
    // The first line's prefix "NSKey0UsageDescription: " is 24 scalars, so 1976 letters complete
    // its 2000. The next assertions require the list to end with a mark and never to place two
    // marks side by side.
    EXPECT_TRUE(kept.starts_with("NSKey0UsageDescription: " + std::string(1976, 'd') + mark + "\nNSKey1Usage")) << kept.substr(0, 80);
    EXPECT_TRUE(kept.ends_with(mark));
    EXPECT_EQ(kept.find(mark + "\n" + mark), std::string::npos);
    // Once the budget is spent a text is its mark alone.
    EXPECT_EQ(redacted.candidates.back().path, mark);
}

TEST(EvidenceBundle, TextsAreCutAtACharacterBoundary) {
    const std::string mark(EvidenceBundle::cutMark);
    const std::string flag = "\U0001F1E9\U0001F1EA";  // two scalars, one character
    const auto accents = [](int count) {
        std::string marks;
        for (int index = 0; index < count; ++index) marks += "\u0301";
        return marks;
    };
    struct Case {
        std::string name;
        std::string text;
        std::string expected;
    };
    // The limit is 2000 scalars, and a cut falls between characters. Three two-byte letters after
    // 1999 'a' keep one, reaching 2000. A two-scalar flag after 1999 letters would reach 2001, so
    // it goes whole. After 1998 letters it fits exactly and only 'b' is cut. A text of exactly
    // 2000 scalars gets no mark.
    const std::vector<Case> cases = {
        {"exactly the limit", std::string(2000, 'a'), std::string(2000, 'a')},
        {"two-byte letters", std::string(1999, 'a') + "\u00E9\u00E9\u00E9", std::string(1999, 'a') + "\u00E9" + mark},
        {"a flag across the limit", std::string(1999, 'a') + flag + "b", std::string(1999, 'a') + mark},
        {"a flag within it", std::string(1998, 'a') + flag + "b", std::string(1998, 'a') + flag + mark},
        // One letter with 2,500 accents is one character: it is cut between two accents, never inside one.
        {"one character longer than the limit", "e" + accents(2500), "e" + accents(1999) + mark},
    };
    for (const auto& c : cases) {
        auto bundle = sampleBundle();
        bundle.claims = {{"display_name", c.text}};
        // The home is empty, so the cut here does not depend on any path being replaced.
        EXPECT_EQ(bundle.redactedForModel("").claims.at("display_name"), c.expected) << c.name;
    }
}

// An info item with no weight set, used where only the key, summary and raw matter.
EvidenceItem summarised(EvidenceKey key, std::string summary, std::optional<std::string> raw = std::nullopt) {
    return EvidenceItem{.key = std::move(key), .status = EvidenceStatus::info, .summary = std::move(summary),
                        .raw = std::move(raw)};
}

// The persistence item as its check writes it: the hits in the summary, joined by ", ", and one a line in raw.
EvidenceItem persistence(const std::vector<std::string>& hits, const std::string& tail = "") {
    // raw.empty() decides the separator for both strings, so the first hit gets no ", " in the
    // summary and no newline in raw.
    std::string summary = "launches automatically via ";
    std::string raw;
    for (const auto& hit : hits) {
        summary += (raw.empty() ? "" : ", ") + hit;
        raw += (raw.empty() ? "" : "\n") + hit;
    }
    return summarised(EvidenceKey::persistence, summary + tail, raw);
}

TEST(EvidenceBundle, PastThePrintedLimitTheLongestTextsAreCutFirstToOneLevel) {
    const std::string mark(EvidenceBundle::cutMark);
    auto bundle = sampleBundle();
    // Texts of 60,000, 50,000 and 20,000 bytes push the printed copy over modelCopyByteLimit.
    bundle.evidence[0].summary = std::string(60'000, 'a');
    bundle.hardScore.reasons[0].params["location"] = std::string(50'000, 'a');
    bundle.evidence.push_back(summarised(EvidenceKey::parentChain, std::string(20'000, 'c')));
    const auto redacted = bundle.redactedForModel("/Users/ann");

    // The printed copy ends up at most 100 bytes below the limit, so little room is wasted.
    const auto printed = redacted.printedForModel().size();
    EXPECT_LE(printed, EvidenceBundle::modelCopyByteLimit);
    EXPECT_GT(printed, EvidenceBundle::modelCopyByteLimit - 100);
    // Both long texts end at the same length; the shorter one below it stays whole, and so do the short texts.
    const auto& location = redacted.evidence[0].summary;
    EXPECT_EQ(redacted.hardScore.reasons[0].params.at("location"), location);
    EXPECT_TRUE(location.ends_with(mark));
    // Only the mark follows the letters, so the cut text kept nothing but 'a'.
    EXPECT_EQ(location.find_first_not_of('a'), location.size() - mark.size());
    EXPECT_EQ(redacted.evidence[2].summary, std::string(20'000, 'c'));
    EXPECT_EQ(redacted.subject->path, "~/Downloads/Tool.app");
    // Under the limit nothing more is cut.
    bundle.evidence[0].summary = std::string(10'000, 'a');
    EXPECT_TRUE(bundle.redactedForModel("/Users/ann").evidence[0].summary == bundle.evidence[0].summary);
}

TEST(EvidenceBundle, ThePrintedLimitCountsEscapesAndCutsListsByEntries) {
    const std::string mark(EvidenceBundle::cutMark);
    const std::string controls(240, '\x01');  // each printed as \u0001, six bytes
    struct Case {
        std::string name;
        std::vector<std::string> hits;
        std::string tail;
    };
    std::vector<Case> cases = {{"90 named with control characters", {}, ""},
                               {"600 with plain names, not every list read", {}, " (not every launch list was read)"}};
    // Each hit holds 240 control characters that print as six bytes apiece, 1440 printed bytes
    // against 240 in memory, so the limit must be counted in printed bytes.
    for (int index = 0; index < 90; ++index)
        cases[0].hits.push_back("~/Library/LaunchAgents/" + std::to_string(index) + controls + ".plist");
    // Six hundred hits of plain names; the tail after the list must survive the cut.
    for (int index = 0; index < 600; ++index)
        cases[1].hits.push_back("~/Library/LaunchAgents/" + std::to_string(index) + std::string(240, 'p') + ".plist");
    for (const auto& c : cases) {
        auto bundle = sampleBundle();
        bundle.evidence.push_back(persistence(c.hits, c.tail));
        const auto redacted = bundle.redactedForModel("/Users/ann");
        EXPECT_LE(redacted.printedForModel().size(), EvidenceBundle::modelCopyByteLimit) << c.name;
        // The first hits stay whole, and the count of the others closes the list.
        const auto& summary = redacted.evidence[2].summary;
        std::size_t kept = 0;
        std::string expected = "launches automatically via ";
        // Counts how many hits, from the start of the summary, were kept whole.
        for (; summary.starts_with(expected + (kept ? ", " : "") + c.hits[kept]); ++kept)
            expected += (kept ? ", " : "") + c.hits[kept];
        EXPECT_GT(kept, 10u) << c.name;
        // After the kept hits comes moreMark with the number dropped, then the tail unchanged.
        EXPECT_EQ(summary, expected + EvidenceBundle::moreMark(c.hits.size() - kept) + c.tail) << c.name;
        // The bundle passed in is left as it was: redaction works on a copy.
        EXPECT_EQ(bundle.evidence[2], persistence(c.hits, c.tail)) << c.name;
    }
    // A list whose first hit alone is past the level is cut inside that hit.
    auto bundle = sampleBundle();
    // The first hit alone, 30,000 control characters, prints far past any level. The cut therefore
    // lands inside it: its mark, then moreMark(1) for the second hit.
    bundle.evidence.push_back(persistence({"~/Library/LaunchAgents/" + std::string(30'000, '\x01'), "~/b.plist"}));
    const auto summary = bundle.redactedForModel("/Users/ann").evidence[2].summary;
    EXPECT_TRUE(summary.starts_with("launches automatically via ~/Library/LaunchAgents/\x01\x01")) << summary.substr(0, 60);
    EXPECT_TRUE(summary.ends_with("\x01" + mark + EvidenceBundle::moreMark(1))) << summary.substr(summary.size() - 60);
}

TEST(EvidenceBundle, CandidatesPastThePrintedLimitKeepTheFirstOnesAndTheirCount) {
    auto bundle = sampleBundle();
    // Three thousand candidates overflow the printed limit on their own.
    bundle.candidates.resize(3000, bundle.candidates[0]);
    const auto redacted = bundle.redactedForModel("/Users/ann");

    EXPECT_LE(redacted.printedForModel().size(), EvidenceBundle::modelCopyByteLimit);
    ASSERT_GT(redacted.candidates.size(), 100u);
    EXPECT_EQ(redacted.subject->path, "~/Downloads/Tool.app");  // the texts need not give way for them
    EXPECT_EQ(redacted.candidates.front().path, "~/Applications/Tool.app");
    // The last kept candidate carries moreMark with the number of those dropped.
    EXPECT_EQ(redacted.candidates.back().path,
              "~/Applications/Tool.app" + EvidenceBundle::moreMark(3000 - redacted.candidates.size()));
}

TEST(EvidenceBundle, JSONRoundTripInBothDateForms) {
    const auto bundle = sampleBundle();
    // encodeRecord and decodeRecord round-trip in their own date form.
    EXPECT_EQ(decodeRecord<EvidenceBundle>(encodeRecord(bundle)), bundle);
    const auto analystForm = jsonValueEncoding(bundle);
    // jsonValueEncoding writes dates as kSeen's seconds less kReferenceDateOffset and verdicts in
    // snake case; fromJSON must be given that date form to read it back.
    EXPECT_EQ(*(*analystForm["prompt"])["detectedAt"], JSONValue(1797262740.0 - kReferenceDateOffset));
    EXPECT_EQ(*(*analystForm["history"])["lastSeen"], JSONValue(1797262740.0 - kReferenceDateOffset));
    EXPECT_EQ(*(*analystForm["history"])["lastVerdict"], JSONValue("probably_legitimate"));
    EXPECT_EQ(EvidenceBundle::fromJSON(analystForm, {.dates = DateForm::referenceSeconds}), bundle);

    auto bare = EvidenceBundle::make({.prompt = prompt(), .answerLanguage = "en"});
    const auto json = bare.toJSON();
    // An absent subject and history are written as null, and fromJSON's default form reads
    // toJSON's output.
    EXPECT_EQ(json["subject"], nullptr);
    EXPECT_EQ(json["history"], nullptr);
    EXPECT_EQ(EvidenceBundle::fromJSON(json), bare);
}

TEST(EvidenceBundle, RequiredKeys) {
    const auto json = sampleBundle().toJSON();
    for (const char* key :
         {"prompt", "candidates", "evidence", "hardScore", "claims", "hostileFields", "answerLanguage"}) {
        auto missing = json;
        missing.ifObject()->erase(key);
        EXPECT_THROW(EvidenceBundle::fromJSON(missing), DecodingError) << key;
    }
    auto nullSubject = json;
    (*nullSubject.ifObject())["subject"] = nullptr;
    // subject, unlike those keys, may be null and then reads as nullopt.
    EXPECT_EQ(EvidenceBundle::fromJSON(nullSubject).subject, std::nullopt);
}

TEST(HistorySummary, EmptinessAndJSON) {
    // isEmpty looks at the counts: a last verdict without counts is still empty, while
    // sameFileTimes alone is not.
    EXPECT_TRUE((HistorySummary{.lastVerdict = VerdictKind::malicious}.isEmpty()));
    EXPECT_FALSE((HistorySummary{.sameFileTimes = 1}.isEmpty()));
    // An empty summary encodes only its four counters, with keys sorted by name.
    EXPECT_EQ(encodeRecord(HistorySummary{}), R"({"sameFileTimes":0,"timesAllowed":0,"timesDenied":0,"timesSeen":0})");
    const HistorySummary full{.timesSeen = 3,
                              .timesAllowed = 1,
                              .timesDenied = 1,
                              .lastSeen = kSeen,
                              .lastVerdict = VerdictKind::legitimate,
                              .sameFileTimes = 1,
                              .sameFileLastSeen = kSeen,
                              .sameFileLastVerdict = VerdictKind::suspicious,
                              .sameFileLastDecision = UserDecision::denied,
                              .publisherName = "Zoom"};
    EXPECT_EQ(decodeRecord<HistorySummary>(encodeRecord(full)), full);
    // An explicit null for lastVerdict reads as unset.
    EXPECT_EQ(decodeRecord<HistorySummary>(
                  R"({"timesSeen":0,"timesAllowed":0,"timesDenied":0,"sameFileTimes":0,"lastVerdict":null})"),
              HistorySummary{});
    // sameFileTimes is required.
    EXPECT_THROW(decodeRecord<HistorySummary>(R"({"timesSeen":0,"timesAllowed":0,"timesDenied":0})"), DecodingError);
    // A decision spelled "Allowed" is rejected.
    EXPECT_THROW(
        decodeRecord<HistorySummary>(
            R"({"timesSeen":0,"timesAllowed":0,"timesDenied":0,"sameFileTimes":0,"sameFileLastDecision":"Allowed"})"),
        DecodingError);
}
