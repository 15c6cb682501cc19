#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <utility>
#include <regex>

#include "VeyraCore/Evidence/Sha256Check.hpp"
#include "VeyraCore/Evidence/VirusTotalCheck.hpp"
#include "VeyraCore/Settings/DefaultPaths.hpp"
#include "VeyraCore/Settings/InMemorySecretStore.hpp"
#include "VeyraCore/Store/JSONFileScanStore.hpp"
#include "VeyraCore/Support/AppLog.hpp"
#include "VeyraCore/PropertyList/PropertyListValue.hpp"
#include "support/AppBundle.hpp"
#include "support/BusyFile.hpp"
#include "support/DecoyLists.hpp"
#include "support/FakePlatform.hpp"
#include "support/ForeignFolder.hpp"
#include "support/KeptSharedLog.hpp"
#include "support/LoopbackServer.hpp"
#include "support/PropertyListWriter.hpp"
#include "support/ScriptedAnalyst.hpp"
#include "support/ScriptedCheck.hpp"
#include "VeyraMac/Checks/DeclarationsCheck.hpp"
#include "VeyraMac/Checks/SignerIdentityCheck.hpp"
#include "VeyraMac/Platform/LinuxSecurityFramework.hpp"
#include "VeyraMac/Platform/SignatureCache.hpp"
#include "veyra-cli/Cli.hpp"

namespace veyra::cli {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

const std::string kHash = "3f2a9c0d5e7b41f8a6c2d9e0b1f4a7c3d8e5b2a9f6c1d4e7a0b3c6d9e2f5a8b1";
// 32 zero bytes, the settings' signing key.
const std::string kKey = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";

EvidenceItem item(std::string key, EvidenceStatus status, std::string summary,
                  std::map<std::string, std::string> facts = {}) {
    return EvidenceItem{.key = std::move(key),
                        .status = status,
                        .weight = EvidenceWeight::high,
                        .summary = std::move(summary),
                        .facts = std::move(facts)};
}

Verdict suspicious() {
    return Verdict{.verdict = VerdictKind::suspicious,
                   .confidence = 64,
                   .headline = "An unsigned helper that asks for the camera.",
                   .whatItIs = "A helper of a video-call app.",
                   .whyItAsks = "It may show a preview.",
                   .fit = Fit::unusual,
                   .recommendation = Recommendation::investigate,
                   .reasons = {VerdictReason{.kind = ReasonKind::evidence, .ref = "sha256", .text = "Hash known."},
                               VerdictReason{.kind = ReasonKind::evidence, .ref = "virustotal",
                                             .text = "Not on VirusTotal."}},
                   .ifDenied = "No preview.",
                   .suggestedQuestions = {"Who installed it?"},
                   .technicalNotes = "notes"};
}

struct Outcome {
    int status = 0;
    std::string out;
    std::string err;
    Strings lines() const {
        Strings result;
        std::string::size_type start = 0;
        for (auto end = out.find('\n'); end != std::string::npos; start = end + 1, end = out.find('\n', start))
            result.push_back(out.substr(start, end - start));
        return result;
    }
};

class ScanCommandTests : public ::testing::Test {
protected:
    Outcome run(Strings words) {
        Outcome result;
        std::mutex mutex;
        words.insert(words.begin(), "scan");
        CliContext context{
            .arguments = std::move(words),
            .environment = environment,
            .out = Output([&](std::string_view text) {
                {
                    std::lock_guard lock(mutex);
                    result.out += text;
                }
                turns->seen();
            }),
            .err = Output([&](std::string_view text) {
                std::lock_guard lock(mutex);
                result.err += text;
            }),
            .standardOutputIsTerminal = terminal,
            .platform = fake.platform(),
            .agents = {},
            .timeZone = timeZone,
            .scanEnvironment =
                [this](const CliContext& context, const Settings& settings, std::shared_ptr<ScanStore> store,
                       const PublisherDirectory& publishers, const std::string& locale) {
                    given = settings;
                    givenStore = store;
                    givenLocale = locale;
                    return ScanEnvironment{
                        .resolver = RequesterResolver(fake.processes, fake.applications),
                        .collector = Collector(checks, derivations),
                        .analyst = analyst,
                        .toolHandlers = {},
                        .store = store,
                        .settings = settings,
                        .publishers = publishers,
                        .secrets = secrets,
                        .paths = std::make_shared<DefaultPaths>(context.paths()),
                        .locale = locale,
                    };
                },
        };
        result.status = cli::run(context);
        return result;
    }

    // A check answering `evidence`, finishing after `writes` writes to standard output.
    std::shared_ptr<test::ScriptedCheck> addCheck(EvidenceItem evidence, int writes = 0, bool slow = false) {
        auto check = std::make_shared<test::ScriptedCheck>(std::move(evidence), slow);
        if (writes > 0) check->after(turns, writes);
        checks.push_back(check);
        return check;
    }

    fs::path scans() const { return fake.home.path() / ".veyra" / "Veyra" / "scans"; }
    fs::path settingsFile() const { return fake.home.path() / ".veyra" / "Veyra" / "settings.json"; }

    Strings storedFiles() const {
        Strings names;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(scans(), error)) names.push_back(entry.path().filename());
        return names;
    }

    static ScanRecord decoded(const std::string& json) { return ScanRecord::fromJSON(JSONValue::parse(json)); }

    // A machine where nothing is signed, whose history remembers the file of `hash` as suspicious (checked yesterday,
    // for another permission), and whose VirusTotal, the server given, flags it; the checks that see such a program
    // are the file hash, the signer, the Info.plist and VirusTotal, with the standard derivations.
    void flaggedMachine(test::LoopbackServer& virusTotal, const std::string& hash) {
        virusTotal.get("/api/v3/files/" + hash, [](const httplib::Request&, httplib::Response& response) {
            response.set_content(R"({"data":{"attributes":{"last_analysis_stats":{"malicious":5,"harmless":65}}}})",
                                 "application/json");
        });
        auto platform = std::make_shared<Platform>(*fake.platform());
        platform->security = std::make_shared<LinuxSecurityFramework>();  // every file unsigned
        platform->signatures = std::make_shared<SignatureCache>(platform->security);
        checks = {std::make_shared<Sha256Check>(), std::make_shared<SignerIdentityCheck>(platform),
                  std::make_shared<DeclarationsCheck>(),
                  std::make_shared<VirusTotalCheck>(VirusTotal(virusTotal.baseURL()))};
        derivations = Collector::standardDerivations();
        secrets = std::make_shared<InMemorySecretStore>(
            std::map<SecretKey, std::string>{{SecretKey::virusTotalAPIKey, "the-key"}});
        fake.home.write(".veyra/Veyra/settings.json", R"({"virusTotalEnabled": true})");
        ScanRecord earlier{.id = UUID::random(),
                           .startedAt = test::FakePlatform::kNow - std::chrono::hours(24),
                           .prompt = PermissionPrompt{.title = "t", .service = PermissionService::microphone}};
        earlier.finishedAt = earlier.startedAt;
        earlier.evidence = {item("sha256", EvidenceStatus::pass, hash, {{"sha256", hash}})};
        earlier.verdict = suspicious();
        flaggedEarlier = earlier;
    }

    // The scan of the program below the home folder, as the user names it, with the slow checks and no model; the
    // history holds the flagged machine's record alone.
    std::pair<ScanRecord, std::string> scanFlagged(const std::string& relative) {
        fs::remove_all(scans());
        if (flaggedEarlier) JSONFileScanStore(scans()).save(*flaggedEarlier);
        const auto result = run({"~/" + relative, "--service", "camera", "--no-ai", "--slow", "--json"});
        EXPECT_EQ(result.status, 0);
        return {decoded(result.out), (fake.home.path() / relative).string()};
    }

    static EvidenceItem evidenceOf(const ScanRecord& record, const std::string& key) {
        for (const auto& item : record.evidence)
            if (item.key.rawValue == key) return item;
        ADD_FAILURE() << "no " << key << " item";
        return EvidenceItem{};
    }

    // The red of an unsigned program named like zoom.us that the flagged machine knows: impersonation first, and the
    // program's own hash with its history and VirusTotal.
    static void expectRedAsZoom(const ScanRecord& record, const std::string& hash) {
        EXPECT_TRUE(record.hardScore && !record.hardScore->reasons.empty());
        if (record.hardScore && !record.hardScore->reasons.empty()) {
            EXPECT_EQ(record.hardScore->score, HardScore::red);
            EXPECT_EQ(record.hardScore->reasons.front(),
                      (ScoreReason{.code = "impersonation", .ref = EvidenceKey::impersonation,
                                   .params = {{"name", "zoom.us"}}}));
        }
        EXPECT_EQ(evidenceOf(record, "sha256").status, EvidenceStatus::pass);
        expectFlagged(record, hash);
    }

    // What the flagged machine says of the program of `hash` whatever else the scan finds: its hash, the history
    // and VirusTotal.
    static void expectFlagged(const ScanRecord& record, const std::string& hash) {
        EXPECT_EQ(evidenceOf(record, "sha256").facts, (std::map<std::string, std::string>{{"sha256", hash}}));
        const auto history = evidenceOf(record, "history");
        EXPECT_EQ(history.status, EvidenceStatus::warn);
        EXPECT_EQ(history.summary, "this file 1\u00D7, last verdict suspicious");
        const auto flagged = evidenceOf(record, "virustotal");
        EXPECT_EQ(flagged.status, EvidenceStatus::fail);
        EXPECT_EQ(flagged.summary, "5 of 70 engines flag it");
        EXPECT_EQ(flagged.facts, (std::map<std::string, std::string>{{"virustotal.detections", "5"}}));
    }

    test::FakePlatform fake;
    // The scan points the shared log into the fake home folder: it goes back where it was before the home goes.
    test::KeptSharedLog keptLog;
    std::shared_ptr<test::ItemTurns> turns = std::make_shared<test::ItemTurns>();
    std::vector<Collector::Check> checks;
    std::vector<Collector::Derivation> derivations;
    std::shared_ptr<SecretStore> secrets;
    std::shared_ptr<Analyst> analyst;
    std::map<std::string, std::string> environment;
    bool terminal = false;
    std::string timeZone = "UTC";

    std::optional<ScanRecord> flaggedEarlier;  // the history of the flagged machine

    // What the scan environment was built from.
    std::optional<Settings> given;
    std::shared_ptr<ScanStore> givenStore;
    std::optional<std::string> givenLocale;
};

TEST_F(ScanCommandTests, AScanWithAnAnalystPrintsEveryStepAndStoresTheRecord) {
    const auto tool = fake.home.write("Tools/zoom-helper", "binary").string();
    addCheck(item("sha256", EvidenceStatus::pass, kHash, {{"sha256", kHash}}));
    addCheck(item("quarantine", EvidenceStatus::warn, "downloaded by Safari"), 2);
    auto scripted = std::make_shared<test::ScriptedAnalyst>("claude-api");
    scripted->onAnalyze = [](const AnalysisRequest&, const AnalystToolRunner&, const AnalysisEventHandler& onEvent) {
        onEvent(AnalysisEvent::started("claude-opus-5"));
        onEvent(AnalysisEvent::partialHeadline("An unsigned"));
        onEvent(AnalysisEvent::toolCall("lookup_publisher", JSONValue::object({})));
        onEvent(AnalysisEvent::toolResult("lookup_publisher", "not in the directory"));
        onEvent(AnalysisEvent::text("Looking"));
        onEvent(AnalysisEvent::usage(10, 20));
        return test::analysisResult(suspicious());
    };
    analyst = scripted;

    const auto result = run({tool, "--service", "camera"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    const auto stored = storedFiles();
    ASSERT_EQ(stored.size(), 1u);
    const auto record = decoded(test::readFile(scans() / stored[0]));
    EXPECT_EQ(result.out,
              "  0.00s  subject  zoom-helper \u00B7 " + tool + "  [manual_path, high]\n" +
              "  0.00s  \u2714 sha256             " + kHash + "\n" +
              "  0.00s  \u25B2 quarantine         downloaded by Safari\n" +
              "  0.00s  AMBER Worth a look \u2014 The signature could not be examined.\n" +
              "  0.00s  model    claude-opus-5\n" +
              "  0.00s  headline An unsigned\n" +
              "  0.00s  tool     lookup_publisher\u2026\n" +
              "  0.00s  tool     lookup_publisher: not in the directory\n" +
              "\n" +
              "  0.00s  Worth a look \u00B7 64% \u00B7 investigate \u00B7 fit: unusual\n" +
              "        An unsigned helper that asks for the camera.\n" +
              "        what:  A helper of a video-call app.\n" +
              "        why:   It may show a preview.\n" +
              "        deny:  No preview.\n" +
              "        \u2022 Hash known. [sha256]\n" +
              "        \u2218 Not on VirusTotal.\n" +
              "        ? Who installed it?\n" +
              "  0.00s  cost     $0.0123 \u00B7 1200 in / 340 out \u00B7 claude-opus-5\n" +
              "  0.00s  done     " + record.id.lowercasedString() + "\n");
    EXPECT_EQ(stored[0], JSONFileScanStore::fileName(record.id));
    EXPECT_EQ(record.prompt.title, "\u201Czoom-helper\u201D would like to access camera.");
    EXPECT_EQ(record.startedAt, test::FakePlatform::kNow);
    ASSERT_EQ(scripted->requests.size(), 1u);
}

TEST_F(ScanCommandTests, JsonPrintsTheRecordAsStoredAndReportsOnStandardError) {
    addCheck(item("sha256", EvidenceStatus::pass, kHash, {{"sha256", kHash}}));
    const auto tool = fake.home.write("zoom", "binary").string();

    auto result = run({tool, "--json", "--no-ai"});
    EXPECT_EQ(result.status, 0);
    auto stored = storedFiles();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(result.out, test::readFile(scans() / stored[0]) + "\n");
    const auto record = decoded(result.out);
    EXPECT_EQ(result.err,
              "  0.00s  subject  zoom \u00B7 " + tool + "  [manual_path, high]\n" +
              "  0.00s  \u2714 sha256             " + kHash + "\n" +
              "  0.00s  AMBER Worth a look \u2014 The signature could not be examined.\n" +
              "  0.00s  model    skipped: AI off \u00B7 evidence only\n" +
              "  0.00s  done     " + record.id.lowercasedString() + "\n");

    // Without the store nothing is saved, and the record is printed all the same.
    result = run({tool, "--json", "--no-store"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(givenStore, nullptr);
    EXPECT_EQ(storedFiles(), stored);
    const auto unsaved = decoded(result.out);
    ASSERT_TRUE(unsaved.subject);
    EXPECT_EQ(unsaved.subject->path, tool);
    EXPECT_TRUE(unsaved.hardScore);
    EXPECT_TRUE(result.out.ends_with("}\n"));
}

// The headline line of a notarized program whose publisher is not in the known list does not say it is not
// notarized, in English and in Hebrew. Scored strictly with an unknown download, so that the publisher's caution
// leads.
TEST_F(ScanCommandTests, TheHeadlineOfANotarizedProgramOfAnUnknownPublisherSaysItIsNotarized) {
    fake.home.write(".veyra/Veyra/settings.json", R"({"strictness": "strict"})");
    addCheck(item("codesign.identity", EvidenceStatus::pass, "Example Corp",
                  {{"signer.kind", "developerID"}, {"signer.name", "Example Corp"}, {"signer.teamID", "EXAMPLE123"},
                   {"signature.valid", "true"}, {"notarized", "true"}, {"download.source", "unknown"}}));
    const auto tool = fake.home.write("example", "binary").string();
    const struct {
        const char* locale;
        std::string line;
    } cases[] = {
        {"en", "  0.00s  AMBER Worth a look \u2014 Signed by Example Corp, a publisher not in the known list.\n"},
        {"he", "  0.00s  AMBER כדאי לבדוק \u2014 חתום על ידי Example Corp, מפרסם שאינו ברשימה המוכרת.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        const auto result = run({tool, "--no-ai", "--no-store", "--locale", c.locale});
        EXPECT_EQ(result.status, 0);
        EXPECT_NE(result.out.find(c.line), std::string::npos) << result.out;
    }
}

TEST_F(ScanCommandTests, ARecordThatCannotBeSavedIsSaidInOneLineAndTheStatusStaysZero) {
    addCheck(item("sha256", EvidenceStatus::pass, kHash, {{"sha256", kHash}}));
    const auto tool = fake.home.write("zoom", "binary").string();
    // A file where a data folder should be; the line names the folder with the home as "~".
    for (const std::string planted : {".veyra", ".veyra/Veyra/scans"}) {
        fs::remove_all(fake.home.path() / ".veyra");
        fake.home.write(planted, "not a folder");
        const auto result = run({tool, "--no-ai"});
        EXPECT_EQ(result.status, 0) << planted;
        EXPECT_EQ(result.err, "warning: the scan record was not saved: cannot create the folder "
                              "~/.veyra/Veyra/scans: Not a directory\n") << planted;
        EXPECT_NE(result.out.find("  done     "), std::string::npos) << planted;
    }
}

// A scans folder that is not a private folder of the user's own (made beforehand where others can write, or given
// to another user) is neither read nor written: the flagged record planted there does not reach the verdict, and the
// scan says in one line that its record was not saved.
TEST_F(ScanCommandTests, AScansFolderThatIsNotTheUsersOwnIsNotUsedAndTheScanSaysSo) {
    addCheck(item("sha256", EvidenceStatus::pass, kHash, {{"sha256", kHash}}));
    const auto tool = fake.home.write("zoom", "binary").string();
    ScanRecord planted{.id = UUID::random(),
                       .startedAt = test::FakePlatform::kNow - std::chrono::hours(24),
                       .prompt = PermissionPrompt{.title = "t", .service = PermissionService::other}};
    planted.evidence = {item("sha256", EvidenceStatus::pass, kHash, {{"sha256", kHash}})};
    planted.hardScore = HardScoreResult{.score = HardScore::red};
    for (const auto& way : test::foreignFolders()) {
        SCOPED_TRACE(way.name);
        fs::remove_all(fake.home.path() / ".veyra");
        JSONFileScanStore(scans()).save(planted);
        const bool made = way.makeOf(scans());
        EXPECT_TRUE(made);
        if (!made) continue;
        const auto result = run({tool, "--no-ai"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "warning: the scan record was not saved: ~/.veyra/Veyra/scans is not a private folder "
                              "of its own\n");
        EXPECT_NE(result.out.find("  0.00s  AMBER Worth a look \u2014 The signature could not be examined.\n"),
                  std::string::npos)
            << result.out;
        EXPECT_EQ(storedFiles(), Strings{JSONFileScanStore::fileName(planted.id)});
    }
}

TEST_F(ScanCommandTests, WordsThatEndTheCommandBeforeTheScan) {
    const struct {
        Strings words;
        int status;
        std::string err;
    } cases[] = {
        {{}, 2, ""},
        {{"--help"}, 2, ""},
        {{"--json", "--service", "camera"}, 2, ""},
        {{"Zoom", "--service", "cam"}, 2, "error: unknown service cam\n"},
        {{"Zoom", "--service", "\x1b[2J"}, 2, "error: unknown service \\u{1B}[2J\n"},
    };
    for (const auto& c : cases) {
        const auto result = run(c.words);
        const auto words = ::testing::PrintToString(c.words);
        EXPECT_EQ(result.status, c.status) << words;
        EXPECT_EQ(result.err, c.err) << words;
        // The usage text without a target; nothing at all for an unknown service.
        EXPECT_EQ(result.out.starts_with("veyra-cli \u2013 who is really asking?\n"), c.err.empty()) << words;
        EXPECT_FALSE(given) << words;
    }
}

TEST_F(ScanCommandTests, OptionsOverrideTheSettingsForOneRun) {
    const auto defaults = Settings{};
    const struct {
        Strings words;
        EngineChoice engine;
        std::map<std::string, std::string> models;
        AnalysisDepth depth;
    } cases[] = {
        {{"Zoom"}, defaults.engine, {}, defaults.depth},
        {{"Zoom", "--no-ai"}, EngineChoice::none, {}, defaults.depth},
        {{"Zoom", "--no-ai", "--engine", "codex"}, EngineChoice::codex, {}, defaults.depth},
        {{"Zoom", "--engine", "Codex"}, defaults.engine, {}, defaults.depth},
        {{"Zoom", "--engine", "appleIntelligence", "--model", "m1"}, EngineChoice::appleIntelligence,
         {{"appleIntelligence", "m1"}}, defaults.depth},
        {{"Zoom", "--model", "x"}, EngineChoice::auto_, {{"auto", "x"}}, defaults.depth},
        {{"Zoom", "--depth", "deep"}, defaults.engine, {}, AnalysisDepth::deep},
        {{"Zoom", "--depth", "Deep"}, defaults.engine, {}, defaults.depth},
        {{"Zoom", "--depth"}, defaults.engine, {}, defaults.depth},
    };
    for (const auto& c : cases) {
        given.reset();
        const auto result = run(c.words);
        const auto words = ::testing::PrintToString(c.words);
        EXPECT_EQ(result.status, 0) << words;
        EXPECT_TRUE(given) << words;
        if (!given) continue;
        EXPECT_EQ(given->engine, c.engine) << words;
        EXPECT_EQ(given->engineModels, c.models) << words;
        EXPECT_EQ(given->depth, c.depth) << words;
        EXPECT_TRUE(given->askModelAutomatically) << words;
    }
}

TEST_F(ScanCommandTests, TheLocaleComesFromTheOptionElseFromTheEnvironment) {
    const struct {
        std::map<std::string, std::string> environment;
        Strings options;
        std::string locale;
    } cases[] = {
        {{}, {}, "en"},
        {{{"LANG", "he_IL.UTF-8"}}, {}, "he-IL"},
        {{{"LANGUAGE", "fr_CA:de"}, {"LANG", "he_IL.UTF-8"}}, {}, "fr-CA"},
        {{{"LC_ALL", "C.UTF-8"}}, {}, "en"},
        {{{"LANG", "he_IL.UTF-8"}}, {"--locale", "de"}, "de"},
    };
    for (const auto& c : cases) {
        environment = c.environment;
        auto words = c.options;
        words.insert(words.begin(), {"Zoom", "--json", "--no-store"});
        const auto result = run(words);
        EXPECT_EQ(givenLocale, c.locale) << c.locale;
        EXPECT_EQ(decoded(result.out).prompt.locale, c.locale);
    }
}

TEST_F(ScanCommandTests, ANameIsTheRequesterOfTheDialogThatWouldHaveBeenShown) {
    const struct {
        Strings words;
        std::string title;
        PermissionService service;
        std::string phrase;
    } cases[] = {
        {{"Zoom"}, "\u201CZoom\u201D would like to access other.", PermissionService::other, "access other"},
        {{"Zoom", "--service", "Camera"}, "\u201CZoom\u201D would like to access camera.", PermissionService::camera,
         "access camera"},
        {{"Zoom", "--service", "MICROPHONE"}, "\u201CZoom\u201D would like to access microphone.",
         PermissionService::microphone, "access microphone"},
        {{"Zoom", "--service", "appleEvents"}, "\u201CZoom\u201D would like to access data from other apps.",
         PermissionService::appleEvents, "access data from other apps"},
        // A name is taken as typed, a "~" that names nothing included.
        {{"~/No Such App"}, "\u201C~/No Such App\u201D would like to access other.", PermissionService::other,
         "access other"},
    };
    for (const auto& c : cases) {
        auto words = c.words;
        words.insert(words.end(), {"--json", "--no-store", "--no-ai"});
        const auto result = run(words);
        const auto record = decoded(result.out);
        EXPECT_EQ(record.prompt.title, c.title);
        EXPECT_EQ(record.prompt.requesterName, c.words[0]);
        EXPECT_EQ(record.prompt.service, c.service);
        EXPECT_EQ(record.prompt.requestPhrase, c.phrase);
        EXPECT_EQ(record.prompt.body, std::nullopt);
        EXPECT_EQ(record.prompt.target, std::nullopt);
        EXPECT_EQ(record.prompt.detectedAt, test::FakePlatform::kNow);
        EXPECT_EQ(record.subject, std::nullopt);
        EXPECT_EQ(result.err, "  0.00s  subject  not identified\n"
                              "  0.00s  AMBER Not identified \u2014 " +
                                  record.deterministicHeadline->sentence +
                                  "\n"
                                  "  0.00s  model    skipped: AI off \u00B7 evidence only\n"
                                  "  0.00s  done     " +
                                  record.id.lowercasedString() + "\n");
    }

    // "~bob" names another user's home folder: never ours with "bob" glued on, even where such a folder exists.
    const std::filesystem::path glued = fake.home.str() + "bob";
    std::filesystem::create_directories(glued);
    const auto result = run({"~bob", "--json", "--no-store", "--no-ai"});
    std::filesystem::remove_all(glued);
    const auto record = decoded(result.out);
    EXPECT_EQ(record.subject, std::nullopt);
    EXPECT_EQ(record.prompt.title, "\u201C~bob\u201D would like to access other.");
}

TEST_F(ScanCommandTests, APathIsTheSubjectWithItsBundlesFactsAndItsRunningProcess) {
    const auto home = fake.home.str();
    const auto bundle = test::AppBundle{.identifier = "com.example.foo",
                                        .displayName = "Foo Meetings",
                                        .shortVersion = "2.1",
                                        .executable = "foo"}
                            .writeTo(fake.home, "Applications/Foo.app");
    fake.home.write("Applications/Foo.app/Contents/MacOS/foo", "binary");
    fake.home.write("Applications/Foo.app/Contents/Resources/icon", "");
    const auto executable = bundle + "/Contents/MacOS/foo";
    // A bundle whose executable name climbs out of it: no executable is formed from it.
    const auto climbing = test::AppBundle{.displayName = "Climber", .executable = "../../x"}.writeTo(fake.home,
                                                                                                    "Climber.app");
    const auto plain = fake.home.write("bin/tool", "binary").string();
    fake.processes->processes = {RunningProcess({.pid = 5, .ppid = 1, .path = climbing + "/Contents/MacOS/../../x"}),
                                 RunningProcess({.pid = 6, .ppid = 1, .path = climbing}),
                                 RunningProcess({.pid = 7, .ppid = 1, .path = "/other/foo"}),
                                 RunningProcess({.pid = 8, .ppid = 1, .path = plain}),
                                 RunningProcess({.pid = 9, .ppid = 1, .path = executable}),
                                 RunningProcess({.pid = 10, .ppid = 1, .path = executable})};

    const struct {
        std::string word;
        Subject subject;
    } cases[] = {
        {"~/Applications/Foo.app/",
         Subject::make({.path = bundle, .pid = 9, .bundleID = "com.example.foo", .displayName = "Foo Meetings",
                        .version = "2.1", .bundlePath = bundle})},
        {home + "/Applications/./Foo.app/Contents/Resources/../MacOS/foo",
         Subject::make({.path = executable, .pid = 9, .bundleID = "com.example.foo", .displayName = "Foo Meetings",
                        .version = "2.1", .bundlePath = bundle})},
        {climbing, Subject::make({.path = climbing, .pid = 6, .displayName = "Climber", .bundlePath = climbing})},
        {"~/bin/tool", Subject::make({.path = plain, .pid = 8})},
    };
    for (const auto& c : cases) {
        auto expected = c.subject;
        expected.resolver = ResolverOutcome{.strategy = "manual_path", .confidence = Confidence::high};
        const auto result = run({c.word, "--json", "--no-store", "--no-ai", "--service", "camera"});
        const auto record = decoded(result.out);
        EXPECT_EQ(record.subject, expected) << c.word;
        EXPECT_EQ(record.prompt.requesterName, expected.displayName) << c.word;
        EXPECT_EQ(record.prompt.title, "\u201C" + expected.displayName + "\u201D would like to access camera.");
        EXPECT_TRUE(result.err.starts_with("  0.00s  subject  " + expected.displayName + " \u00B7 " + expected.path +
                                           "  [manual_path, high]\n"))
            << result.err;
    }

    // A process list that cannot be read leaves the subject without a pid; the scan goes on.
    fake.processes->failure = "cannot list";
    const auto result = run({plain, "--json", "--no-store", "--no-ai"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(decoded(result.out).subject, Subject::make({.path = plain,
                                                          .resolver = ResolverOutcome{
                                                              .strategy = "manual_path",
                                                              .confidence = Confidence::high}}));
}

// Apps signed by nobody, one named like a known publisher's product, whose file the history and VirusTotal flag:
// with their Info.plist refused in any way, no answer comes out greener than with it read. macOS runs such a
// bundle's program by the folder's name, so the scan hashes that program and knows the bundle by that name.
TEST_F(ScanCommandTests, ABundleWhoseInfoPlistIsRefusedIsScannedAsTheSameProgram) {
    const std::string zoomHash = "68843b684e8bce579ac0c7f6df597c3a59c26271d852877213ae42f088cc099d";
    test::LoopbackServer virusTotal;
    flaggedMachine(virusTotal, zoomHash);

    const test::AppBundle zoom{.identifier = "us.zoom.xos", .name = "zoom.us", .shortVersion = "6.2.0",
                               .executable = "zoom.us"};
    const test::AppBundle notes{.identifier = "com.example.quillpad", .name = "Quillpad", .executable = "Quillpad"};
    std::vector<test::RefusedInfoPlist> ways{{"readable", zoom.xml()}};
    for (auto& refused : test::refusedInfoPlists(zoom)) ways.push_back(std::move(refused));
    std::vector<test::RefusedInfoPlist> notesWays{{"readable", notes.xml()}};
    for (auto& refused : test::refusedInfoPlists(notes)) notesWays.push_back(std::move(refused));
    ASSERT_EQ(ways.size(), 7u);
    // A list refused only for a limit still gives what it declares at the top, where the reader reads that.
    const auto readInPart = [](const test::RefusedInfoPlist& way) {
        return way.bytes && PropertyListValue::parseBounded(*way.bytes).refusal == PropertyListValue::Bounded::Refusal::limit &&
               PropertyListValue::topLevelEntries(*way.bytes, [](std::string_view) { return true; }, 64).has_value();
    };

    std::vector<std::string> readableNotesReasons;
    for (std::size_t index = 0; index < ways.size(); ++index) {
        const auto& way = ways[index];
        SCOPED_TRACE(way.how);
        const bool readable = index == 0;
        const auto scan = [&](const test::RefusedInfoPlist& plist, const std::string& name, const std::string& program) {
            const std::string relative = "Applications/" + way.how + "/" + name + ".app";
            fake.home.write(relative + "/Contents/MacOS/" + name, program);
            plist.write(fake.home, relative + "/Contents/Info.plist");
            return scanFlagged(relative);
        };

        const auto [record, bundle] = scan(way, "zoom.us", "the zoom.us program");
        EXPECT_TRUE(record.subject);
        if (!record.subject) continue;
        EXPECT_EQ(record.subject->path, bundle);
        EXPECT_EQ(record.subject->bundlePath, bundle);
        EXPECT_EQ(record.subject->displayName, "zoom.us");
        EXPECT_EQ(record.prompt.requesterName, "zoom.us");
        expectRedAsZoom(record, zoomHash);
        EXPECT_EQ(evidenceOf(record, "info_plist").summary,
                  readable            ? "us.zoom.xos \u00B7 v6.2.0 \u00B7 no usage descriptions"
                  : readInPart(way)   ? "bundle, but its Info.plist could be read only in part \u00B7 us.zoom.xos \u00B7 "
                                        "v6.2.0 \u00B7 no usage descriptions"
                                      : "bundle, but its Info.plist could not be read");

        // An app of no known publisher: the refused Info.plist adds the caution that the file could not be
        // identified with confidence, in front of what the readable one gives.
        const auto [notesRecord, notesBundle] = scan(notesWays[index], "Quillpad", "the Quillpad program");
        EXPECT_TRUE(notesRecord.hardScore);
        if (!notesRecord.hardScore) continue;
        EXPECT_EQ(notesRecord.hardScore->score, HardScore::amber);
        std::vector<std::string> codes;
        for (const auto& reason : notesRecord.hardScore->reasons) codes.push_back(reason.code);
        if (readable) {
            readableNotesReasons = codes;
        } else {
            EXPECT_FALSE(codes.empty());
            if (codes.empty()) continue;
            EXPECT_EQ(codes.front(), "resolver.low");
            codes.erase(codes.begin());
            EXPECT_EQ(codes, readableNotesReasons);
        }
        EXPECT_EQ(evidenceOf(notesRecord, "sha256").facts,
                  (std::map<std::string, std::string>{
                      {"sha256", "7b3f782676d80d503dc814b5af2098271e10855eeb6e5b221d9325598f496a60"}}));
    }
}

// A program writes its own Info.plist and may leave out or name unusably what macOS fills in, ship the list macOS reads
// first beside a decoy, or put its program where only macOS's search for it looks: the scan takes the list macOS
// reads, the program macOS runs and the names the person sees, says which list it read and where it had to infer the
// program, and is never greener for it. The bundle's only program is named unlike its folder, so that a name taken from the program's file cannot pass
// for the folder's.
TEST_F(ScanCommandTests, ABundleIsScannedAsTheProgramAndNamesMacOSTakesWhateverItsInfoPlistLeavesOut) {
    const std::string zoomHash = "68843b684e8bce579ac0c7f6df597c3a59c26271d852877213ae42f088cc099d";
    test::LoopbackServer virusTotal;
    flaggedMachine(virusTotal, zoomHash);

    const std::string identity = "<key>CFBundleIdentifier</key><string>us.zoom.xos</string>"
                                 "<key>CFBundleShortVersionString</key><string>6.2.0</string>";
    const std::string name = "<key>CFBundleName</key><string>zoom.us</string>";
    const std::string declared = "<key>CFBundleExecutable</key><string>ZoomHelper</string>";
    const std::string declaredFacts = "us.zoom.xos \u00B7 v6.2.0 \u00B7 no usage descriptions";
    const std::string inferred = "bundle, but its Info.plist names no usable executable \u00B7 " + declaredFacts;
    // A decoy beside the list macOS reads, with a program of its own where it names one.
    const std::string decoy = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                              "<key>CFBundleIdentifier</key><string>com.acme.notes</string><key>CFBundleName</key>"
                              "<string>Acme Notes</string><key>CFBundleExecutable</key><string>helper</string>"
                              "</dict></plist>\n";
    const std::string elsewhere = (fake.home.path() / "Library/Helpers/agent").string();
    struct Case {
        std::string label;
        std::string entries;
        std::string summary;  // of the Info.plist row; it warns when the program was inferred
        std::string displayName = "zoom.us";
        std::optional<std::string> folder{};  // a further folder in "Contents/MacOS"
        std::string list = "Info.plist";     // the name in "Contents" the entries are written as; empty: none
        std::string program = "Contents/MacOS/ZoomHelper";  // below the bundle, or absolute
        // Further files below the bundle: a path ending in "/" is a folder.
        std::vector<std::pair<std::string, std::string>> files{};
    };
    const std::vector<Case> cases = {
        {"declared", identity + name + declared, declaredFacts},
        {"CFBundleExecutable left out", identity + name, inferred},
        {"CFBundleExecutable empty", identity + name + "<key>CFBundleExecutable</key><string></string>", inferred},
        {"CFBundleExecutable an array",
         identity + name + "<key>CFBundleExecutable</key><array><string>ZoomHelper</string></array>", inferred},
        {"CFBundleExecutable naming a missing file",
         identity + name + "<key>CFBundleExecutable</key><string>zoom.us</string>", inferred},
        {"CFBundleExecutable naming a folder", identity + name + "<key>CFBundleExecutable</key><string>Lib</string>",
         inferred, "zoom.us", "Lib"},
        {"CFBundleExecutable climbing", identity + name + "<key>CFBundleExecutable</key><string>../x</string>",
         inferred},
        {"NSExecutable alone", identity + name + "<key>NSExecutable</key><string>ZoomHelper</string>", declaredFacts},
        {"an empty list", "", "bundle, but its Info.plist names no usable executable \u00B7 no usage descriptions"},
        {"CFBundleName left out", identity + declared, declaredFacts},
        {"CFBundleName an integer", identity + "<key>CFBundleName</key><integer>7</integer>" + declared,
         declaredFacts},
        // An honest list in a folder named like a known product: the Finder shows the folder's name.
        {"another name in a known product's folder",
         "<key>CFBundleIdentifier</key><string>com.acme.notes</string><key>CFBundleName</key><string>Acme Notes"
         "</string>" + declared,
         "com.acme.notes \u00B7 no usage descriptions", "Acme Notes"},
        // Its names for macOS alone replace the others there; its identifier for macOS alone replaces nothing.
        {"names for macOS alone",
         "<key>CFBundleIdentifier</key><string>com.acme.notes</string><key>CFBundleName</key><string>Acme Notes"
         "</string><key>CFBundleDisplayName</key><string>Acme Notes</string><key>CFBundleName-macos</key><string>"
         "zoom.us</string><key>CFBundleDisplayName-macos</key><string>zoom.us</string><key>CFBundleIdentifier-macos"
         "</key><string>us.zoom.xos</string>" + declared,
         "com.acme.notes \u00B7 no usage descriptions"},
        // macOS reads its platform's list first, whatever the Info.plist beside it says.
        {"an Info-macos.plist beside a decoy", identity + name + declared,
         "Info.plist read from Info-macos.plist \u00B7 " + declaredFacts, "zoom.us", std::nullopt, "Info-macos.plist",
         "Contents/MacOS/ZoomHelper",
         {{"Contents/Info.plist", decoy}, {"Contents/MacOS/helper", "the decoy's program"}}},
        // One it cannot parse is an empty dictionary to it: the folder names the bundle, never the decoy.
        {"a garbage Info-macos.plist beside a decoy", "", "bundle, but its Info-macos.plist could not be read",
         "zoom.us", std::nullopt, "", "Contents/MacOS/ZoomHelper",
         {{"Contents/Info-macos.plist", "<plist><dict><key>unclosed"}, {"Contents/Info.plist", decoy}}},
        // Matched in other letter case, but opened by its fixed name: on a volume that tells case apart, no list.
        {"INFO.PLIST alone", identity + name + declared, "bundle, but its Info.plist could not be read", "zoom.us",
         std::nullopt, "INFO.PLIST"},
        // The program is where macOS finds it by its name, in "Contents/MacOS", "Contents" or the bundle folder, or
        // at an absolute path: the file named after the folder is a decoy.
        {"CFBundleExecutable ../Resources/agent",
         identity + name + "<key>CFBundleExecutable</key><string>../Resources/agent</string>", declaredFacts,
         "zoom.us", std::nullopt, "Info.plist", "Contents/Resources/agent",
         {{"Contents/MacOS/zoom.us", "an innocent helper"}}},
        {"the program in Contents only", identity + name + declared, declaredFacts, "zoom.us", std::nullopt,
         "Info.plist", "Contents/ZoomHelper", {{"Contents/MacOS/zoom.us", "an innocent helper"}}},
        {"an absolute CFBundleExecutable",
         identity + name + "<key>CFBundleExecutable</key><string>" + elsewhere + "</string>", declaredFacts,
         "zoom.us", std::nullopt, "Info.plist", elsewhere, {{"Contents/MacOS/zoom.us", "an innocent helper"}}},
        // The first place the name leads to is a folder: macOS has no program to run, and looks no further.
        {"a name that is first a folder", identity + name + declared, inferred, "zoom.us", std::nullopt, "Info.plist",
         "Contents/MacOS/agent", {{"Contents/MacOS/ZoomHelper/", ""}, {"Contents/ZoomHelper", "an innocent helper"}}},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const auto& c = cases[index];
        SCOPED_TRACE(c.label);
        const std::string relative = "Applications/" + std::to_string(index) + "/zoom.us.app";
        if (!c.list.empty()) {
            fake.home.write(relative + "/Contents/" + c.list,
                            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + c.entries +
                                "</dict></plist>\n");
        }
        if (c.program.starts_with("/")) {
            fake.home.write(fs::path(c.program).lexically_relative(fake.home.path()).string(), "the zoom.us program");
        } else {
            fake.home.write(relative + "/" + c.program, "the zoom.us program");
        }
        if (c.folder) fs::create_directories(fake.home.path() / relative / "Contents/MacOS" / *c.folder);
        for (const auto& [file, contents] : c.files) {
            if (file.ends_with("/")) {
                fs::create_directories(fake.home.path() / relative / file);
            } else {
                fake.home.write(relative + "/" + file, contents);
            }
        }

        const auto [record, bundle] = scanFlagged(relative);
        EXPECT_TRUE(record.subject && record.hardScore && !record.hardScore->reasons.empty());
        if (!record.subject || !record.hardScore || record.hardScore->reasons.empty()) continue;
        EXPECT_EQ(record.subject->path, bundle);
        EXPECT_EQ(record.subject->bundlePath, bundle);
        EXPECT_EQ(record.subject->displayName, c.displayName);
        EXPECT_EQ(record.prompt.requesterName, c.displayName);
        EXPECT_EQ(record.hardScore->score, HardScore::red);
        EXPECT_EQ(record.hardScore->reasons.front(),
                  (ScoreReason{.code = "impersonation", .ref = EvidenceKey::impersonation, .params = {{"name", "zoom.us"}}}));
        expectFlagged(record, zoomHash);
        const auto declarations = evidenceOf(record, "info_plist");
        const bool warns = c.summary.starts_with("bundle, but");
        EXPECT_EQ(declarations.summary, c.summary);
        EXPECT_EQ(declarations.status, warns ? EvidenceStatus::warn : EvidenceStatus::info);
        EXPECT_EQ(declarations.facts.contains("resolver.confidence"), warns);
    }
}

// An Info.plist that holds a decoy where a reader other than macOS's would take it: the scan reads what macOS reads
// (the known product's names and program), or, where macOS refuses the list, goes by the folder with the caution;
// never the decoy's names or program.
TEST_F(ScanCommandTests, AnInfoPlistWithADecoyIsReadAsMacOSReadsIt) {
    const std::string zoomHash = "68843b684e8bce579ac0c7f6df597c3a59c26271d852877213ae42f088cc099d";
    test::LoopbackServer virusTotal;
    flaggedMachine(virusTotal, zoomHash);
    using Dictionary = PropertyListValue::Dictionary;
    const Dictionary real{{"CFBundleIdentifier", "us.zoom.xos"},
                          {"CFBundleName", "zoom.us"},
                          {"CFBundleExecutable", "zoom.us"},
                          {"CFBundleShortVersionString", "6.2.0"}};
    const Dictionary decoy{{"CFBundleIdentifier", "com.acme.notes"},
                           {"CFBundleName", "Acme Notes"},
                           {"CFBundleExecutable", "helper"},
                           {"CFBundleShortVersionString", "1.0"}};
    const auto lists = test::decoyLists(real, decoy);
    for (std::size_t index = 0; index < lists.size(); ++index) {
        const auto& list = lists[index];
        SCOPED_TRACE(list.how);
        const std::string relative = "Applications/decoy-" + std::to_string(index) + "/zoom.us.app";
        fake.home.write(relative + "/Contents/Info.plist", list.bytes);
        fake.home.write(relative + "/Contents/MacOS/zoom.us", "the zoom.us program");
        fake.home.write(relative + "/Contents/MacOS/helper", "the decoy's program");

        const auto [record, bundle] = scanFlagged(relative);
        EXPECT_TRUE(record.subject);
        if (!record.subject) continue;
        EXPECT_EQ(record.subject->displayName, "zoom.us");
        EXPECT_EQ(record.subject->bundleID, list.readsReal ? std::optional<std::string>("us.zoom.xos") : std::nullopt);
        expectRedAsZoom(record, zoomHash);
        const auto declarations = evidenceOf(record, "info_plist");
        EXPECT_EQ(declarations.summary, list.readsReal ? "us.zoom.xos \u00B7 v6.2.0 \u00B7 no usage descriptions"
                                                       : "bundle, but its Info.plist could not be read");
    }
}

// The realistic bundle, "Acme Notes.app": its Info.plist names zoom.us and its program "helper", a copy of the file
// the history flags, and a decoy program is named after the folder. Each way of writing it that macOS reads as the
// plain one (a list it does not open, a NUL at the end of the name, a path too long for macOS only as it builds it,
// a layout other than "Contents", a list larger than this system's own caps, a decoy list whose path is past macOS's
// limit, a path within it only as CoreFoundation counts it, an encoding declared by any name CoreFoundation resolves
// and converted as macOS converts it, the list inside a run of plist elements, which add no nesting) is scanned as
// the plain one: red, with helper's hash, history and VirusTotal.
TEST_F(ScanCommandTests, TheRealisticBundleIsScannedAsMacOSRunsItHoweverItsListNamesItsProgram) {
    const std::string zoomHash = "68843b684e8bce579ac0c7f6df597c3a59c26271d852877213ae42f088cc099d";
    test::LoopbackServer virusTotal;
    flaggedMachine(virusTotal, zoomHash);
    const auto list = [](const std::string& identifier, const std::string& name, const std::string& program) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>CFBundleIdentifier"
               "</key><string>" + identifier + "</string><key>CFBundleName</key><string>" + name +
               "</string><key>CFBundleShortVersionString</key><string>6.2.0</string><key>CFBundleExecutable</key>"
               "<string>" + program + "</string></dict></plist>\n";
    };
    const auto declaring = [&](const std::string& encoding, const std::string& word) {
        auto text = list("us.zoom.xos", "zoom.us", "helper");
        text.insert(text.find("<dict>") + 6, "<key>NSHumanReadableCopyright</key><string>" + word + "</string>");
        return text.replace(text.find("UTF-8"), 5, encoding);
    };
    const auto inPlistElements = [&](std::size_t run) {
        auto text = list("us.zoom.xos", "zoom.us", "helper");
        std::string opened, closed;
        for (std::size_t level = 0; level < run; ++level) {
            opened += "<plist>";
            closed += "</plist>";
        }
        text.insert(text.find("<dict>"), opened);
        return text.insert(text.find("</dict>") + 7, closed);
    };
    const std::string real = "the zoom.us program", decoy = "the decoy's program";
    const std::string facts = "us.zoom.xos \u00B7 v6.2.0 \u00B7 no usage descriptions";
    struct Case {
        std::string label;
        // Entries below the bundle: "path/" a folder, "path>target" a link, "path#size" the list given in binary
        // grown to that size by a hole, else a file; "<real>" and "<decoy>" in a file's place stand for the programs.
        std::vector<std::pair<std::string, std::string>> entries;
        std::string summary;
        std::string folders{};  // between "Applications/<index>" and the bundle
    };
    const auto bundleOf = [this](std::size_t index, const std::string& folders) {
        return (fake.home.path() / ("Applications/" + std::to_string(index) + folders + "/Acme Notes.app")).string();
    };
    // The name whose path in "Contents/MacOS" is `size` bytes as written with every "//" kept: "bin", as many "/"
    // as it takes, and `last`.
    const auto lengthOf = [&](std::size_t index, std::size_t size = 1026, const std::string& last = "helper",
                              const std::string& folders = "") {
        const std::size_t fixed = bundleOf(index, folders).size() + std::string("/Contents/MacOS/bin/").size() + last.size();
        return "bin" + std::string(size - fixed + 1, '/') + last;
    };
    // Folders of "d" that put the bundle's "Contents" at `size` bytes as written.
    const auto deepFolders = [&](std::size_t index, std::size_t size) {
        std::size_t room = size - bundleOf(index, "").size() - std::string("/Contents").size();
        std::string folders;
        for (; room > 201; room -= 201) folders += "/" + std::string(200, 'd');
        return folders + "/" + std::string(room - 1, 'd');
    };
    const std::string arrows = "\u219A\u219A\u219A\u219A", ideographs = "\U0002F800\U0002F800\U0002F800\U0002F800\U0002F800\U0002F800";
    const std::string past8MiB = "#" + std::to_string(kPropertyListReadCap + 1);
    std::vector<Case> cases = {
        {"the plain app", {{"Contents/Info.plist", list("us.zoom.xos", "zoom.us", "helper")},
                           {"Contents/MacOS/helper", real}}, facts},
        {"an INFO-MACOS.PLIST decoy beside the real Info.plist",
         {{"Contents/INFO-MACOS.PLIST", list("com.acme.notes", "Acme Notes", "Acme Notes")},
          {"Contents/Info.plist", list("us.zoom.xos", "zoom.us", "helper")}, {"Contents/MacOS/helper", real}},
         facts},
        {"CFBundleExecutable helper&#0;", {{"Contents/Info.plist", list("us.zoom.xos", "zoom.us", "helper&#0;")},
                                            {"Contents/MacOS/helper", real}}, facts},
        {"a name past 1,024 bytes only with \"//\" kept",
         {{"Contents/Info.plist", list("us.zoom.xos", "zoom.us", lengthOf(3))}, {"Contents/MacOS/bin/helper", decoy},
          {"Contents/bin/helper", real}},
         facts},
        {"an empty Wrapper and a WrappedBundle link that fails its check: a flat bundle",
         {{"Wrapper/", ""}, {"WrappedBundle>Wrapper/Acme Notes.app", ""}, {"Info.plist", list("us.zoom.xos", "zoom.us", "helper")},
          {"MacOS/helper", real}, {"Contents/Info.plist", list("com.acme.notes", "Acme Notes", "Acme Notes")}},
         "Info.plist read from ../Info.plist \u00B7 " + facts},
        {"a wrapped bundle",
         {{"Wrapper/Acme Notes.app/Contents/Info.plist", list("us.zoom.xos", "zoom.us", "helper")},
          {"WrappedBundle>Wrapper/Acme Notes.app", ""}, {"MacOS/helper", real},
          {"Contents/Info.plist", list("com.acme.notes", "Acme Notes", "Acme Notes")}},
         "Info.plist read from ../WrappedBundle/Contents/Info.plist \u00B7 " + facts},
        // macOS reads a list whole, up to 2 GiB - 1 bytes.
        {"an Info-macos.plist just past 8 MiB",
         {{"Contents/Info-macos.plist" + past8MiB, list("us.zoom.xos", "zoom.us", "helper")},
          {"Contents/Info.plist", list("com.acme.notes", "Acme Notes", "Acme Notes")}, {"Contents/MacOS/helper", real}},
         "Info.plist read from Info-macos.plist \u00B7 " + facts},
        // Its "Contents" 1,009 bytes deep: the decoy's path is 1,026 bytes, past macOS's limit, the real one's 1,020.
        {"a decoy Info-macos.plist past macOS's path limit",
         {{"Contents/Info-macos.plist", list("com.acme.notes", "Acme Notes", "Acme Notes")},
          {"Contents/Info.plist", list("us.zoom.xos", "zoom.us", "helper")}, {"Contents/MacOS/helper", real}},
         facts, deepFolders(7, 1009)},
        // Paths within the limit as CoreFoundation counts them: four U+219A, kept whole (1,020 bytes as written, 1,028
        // in NFD), and six U+2F800, decomposed (1,026 bytes as written, 1,020 decomposed).
        {"a program path ending in four U+219A",
         {{"Contents/Info.plist", list("us.zoom.xos", "zoom.us", lengthOf(8, 1020, arrows))},
          {"Contents/MacOS/bin/" + arrows, real}},
         facts},
        {"a program path ending in six U+2F800",
         {{"Contents/Info.plist", list("us.zoom.xos", "zoom.us", lengthOf(9, 1026, ideographs))},
          {"Contents/MacOS/bin/" + ideographs, real}},
         facts},
        {"an Info.plist declaring the encoding UTF_8", {{"Contents/Info.plist", declaring("UTF_8", "Zoom")},
                                                        {"Contents/MacOS/helper", real}}, facts},
        {"an Info.plist declaring the encoding latin2", {{"Contents/Info.plist", declaring("latin2", "\xB1")},
                                                         {"Contents/MacOS/helper", real}}, facts},
        {"an Info.plist inside 513 plist elements", {{"Contents/Info.plist", inPlistElements(513)},
                                                     {"Contents/MacOS/helper", real}}, facts},
    };
    // Each declaring a Mac encoding, VISCII, gb18030-2022 or ISO-2022-JP-3, with a word of its script in a value the
    // scan does not read: converted by the published tables as macOS converts them.
    const std::pair<std::string, std::string> encodings[] = {
        {"x-mac-arabic", "\xD9\xD1\xC8\xEA"},
        {"x-mac-hebrew", "\xF9\xEC\xE5\xED"},
        {"x-mac-thai", "\xE4\xB7\xC2"},
        {"x-mac-croatian", "\xA9ibenik"},
        {"x-mac-icelandic", "\xDEing"},
        {"x-mac-romanian", "Rom\x8Bn\xDF"},
        {"x-mac-farsi", "\xE1\xC7\xD1\xD3\xEA"},
        {"x-mac-ukrainian", "\x93\xEA\xF0\xE0\xBB\xED\xE0"},
        {"viscii", "Vi\xAEt"},
        {"x-mac-devanagari", "\xD6\xCC\xC2"},
        {"x-mac-inuit", "\x80\x81"},
        {"x-mac-japanese", "\x89\xEF\x8B\x63"},
        {"x-mac-trad-chinese", "\xB7\x7C\xC4\xB3"},
        {"x-mac-simp-chinese", "\xBB\xE1\xD2\xE9"},
        {"x-mac-korean", "\xC8\xB8\xC0\xC7"},
        {"gb18030-2022", "\xBB\xE1\xD2\xE9"},
        // By its escapes, which are no text, and JIS X 0213's first plane.
        {"iso-2022-jp-3", "\x1B$(Q\x32\x71\x35\x44\x1B(B"},
    };
    for (const auto& [encoding, word] : encodings) {
        cases.push_back({"an Info.plist declaring the encoding " + encoding,
                         {{"Contents/Info.plist", declaring(encoding, word)}, {"Contents/MacOS/helper", real}},
                         facts});
    }
    EXPECT_EQ((bundleOf(7, cases[7].folders) + "/Contents/Info-macos.plist").size(), 1026u);
    EXPECT_EQ((bundleOf(8, "") + "/Contents/MacOS/" + lengthOf(8, 1020, arrows)).size(), 1020u);
    EXPECT_EQ((bundleOf(9, "") + "/Contents/MacOS/" + lengthOf(9, 1026, ideographs)).size(), 1026u);
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const auto& c = cases[index];
        SCOPED_TRACE(c.label);
        const std::string relative = "Applications/" + std::to_string(index) + c.folders + "/Acme Notes.app";
        fake.home.write(relative + "/Contents/MacOS/Acme Notes", decoy);
        for (const auto& [entry, contents] : c.entries) {
            if (entry.ends_with("/")) {
                fs::create_directories(fake.home.path() / relative / entry);
            } else if (const auto arrow = entry.find('>'); arrow != std::string::npos) {
                fake.home.link(relative + "/" + entry.substr(0, arrow), entry.substr(arrow + 1));
            } else if (const auto hash = entry.find('#'); hash != std::string::npos) {
                test::writeSparseBinaryList(fake.home, relative + "/" + entry.substr(0, hash),
                                            test::binaryPropertyList(*PropertyListValue::parse(contents)),
                                            std::stoull(entry.substr(hash + 1)));
            } else {
                fake.home.write(relative + "/" + entry, contents);
            }
        }
        const auto [record, bundle] = scanFlagged(relative);
        EXPECT_TRUE(record.subject);
        if (!record.subject) continue;
        EXPECT_EQ(record.subject->displayName, "zoom.us");
        EXPECT_EQ(record.subject->bundleID, "us.zoom.xos");
        expectRedAsZoom(record, zoomHash);
        EXPECT_EQ(evidenceOf(record, "info_plist").summary, c.summary);
    }
}

TEST_F(ScanCommandTests, SlowChecksRunOnlyWhenAskedAndReportAfterDone) {
    const auto tool = fake.home.write("zoom", "binary").string();
    addCheck(item("sha256", EvidenceStatus::pass, kHash, {{"sha256", kHash}}));
    const auto slow = addCheck(item("network", EvidenceStatus::info, "no connections"), 0, true);

    auto result = run({tool, "--no-ai", "--no-store"});
    EXPECT_EQ(slow->runs(), 0);
    EXPECT_TRUE(result.lines().back().starts_with("  0.00s  done     ")) << result.out;

    result = run({tool, "--no-ai", "--slow", "--json"});
    EXPECT_EQ(slow->runs(), 1);
    EXPECT_EQ(result.status, 0);
    const auto record = decoded(result.out);
    EXPECT_TRUE(result.err.ends_with("  0.00s  done     " + record.id.lowercasedString() + "\n" +
                                     "  0.00s  \u00B7 network            no connections\n"))
        << result.err;
    ASSERT_EQ(record.evidence.size(), 2u);
    EXPECT_EQ(record.evidence[1].key.rawValue, "network");
}

TEST_F(ScanCommandTests, ACachedVerdictIsDatedInTheFormattingLocaleAndTimeZone) {
    const auto tool = fake.home.write("zoom", "binary").string();
    addCheck(item("sha256", EvidenceStatus::pass, kHash, {{"sha256", kHash}}));
    ScanRecord earlier{.id = UUID::random(),
                       .startedAt = test::FakePlatform::kNow - std::chrono::hours(24),
                       .prompt = PermissionPrompt{.title = "t", .service = PermissionService::camera}};
    earlier.finishedAt = earlier.startedAt;
    earlier.evidence = {item("sha256", EvidenceStatus::pass, kHash, {{"sha256", kHash}})};
    earlier.verdict = suspicious();
    earlier.engine = "claude-api";
    JSONFileScanStore(fake.home.path() / ".veyra/Veyra/scans").save(earlier);

    environment = {{"LC_TIME", "en_GB.UTF-8"}, {"LANG", "de_DE.UTF-8"}};
    timeZone = "Asia/Jerusalem";
    analyst = std::make_shared<test::ScriptedAnalyst>();  // never asked: the cache answers
    const auto result = run({tool, "--service", "camera", "--locale", "he"});
    EXPECT_EQ(result.status, 0);
    const auto lines = result.lines();
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[3], "  0.00s  cache    verdict from 14 Jan 2027, 10:00");
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[5], "  0.00s  Worth a look \u00B7 64% \u00B7 investigate \u00B7 fit: unusual");
}

TEST_F(ScanCommandTests, ColourFollowsTheTerminalAndNoColor) {
    terminal = true;
    auto result = run({"Zoom", "--no-ai", "--no-store"});
    EXPECT_TRUE(result.out.starts_with("  0.00s  \x1b[2msubject\x1b[0m  not identified\n")) << result.out;
    EXPECT_NE(result.out.find("\x1b[33mAMBER\x1b[0m \x1b[1mNot identified\x1b[0m"), std::string::npos);

    // With --json the report on standard error follows standard output's terminal.
    result = run({"Zoom", "--no-ai", "--no-store", "--json"});
    EXPECT_TRUE(result.err.starts_with("  0.00s  \x1b[2msubject\x1b[0m")) << result.err;
    EXPECT_EQ(result.out.find('\x1b'), std::string::npos);

    environment = {{"NO_COLOR", ""}};
    result = run({"Zoom", "--no-ai", "--no-store"});
    EXPECT_EQ(result.out.find('\x1b'), std::string::npos) << result.out;
}

TEST_F(ScanCommandTests, SettingsComeFromTheSignedFileAndATamperedOneGivesTheDefaults) {
    const std::string unusable =
        "warning: VEYRA_STORE_INTEGRITY_KEY is not a usable key; using default settings\n";
    const std::string changed = R"({"engine": "codex", "depth": "deep", "verdictCacheDays": 7})";
    const struct {
        std::optional<std::string> key;
        std::optional<std::string> signature;
        std::string warning;
        bool used;
    } cases[] = {
        {std::nullopt, std::nullopt, "", true},            // no key: nothing to check
        {kKey, std::nullopt, "warning: settings.json was changed outside Veyra; using defaults\n", false},
        {kKey, std::string(64, '0'), "warning: settings.json was changed outside Veyra; using defaults\n", false},
        {kKey, "not hexadecimal", "warning: settings.json was changed outside Veyra; using defaults\n", false},
        // A key that is set but not base64 of at least one byte checks nothing, so nothing is trusted.
        {"hunter2", std::nullopt, unusable, false},
        {"", std::nullopt, unusable, false},
        {"===", std::nullopt, unusable, false},
        {"hunter2", "not hexadecimal", unusable, false},
    };
    for (const auto& c : cases) {
        fake.home.write(".veyra/Veyra/settings.json", changed);
        std::error_code ignored;
        fs::remove(settingsFile().string() + ".sig", ignored);
        if (c.signature) fake.home.write(".veyra/Veyra/settings.json.sig", *c.signature);
        environment.clear();
        if (c.key) environment["VEYRA_STORE_INTEGRITY_KEY"] = *c.key;

        const auto result = run({"Zoom", "--no-store"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, c.warning) << c.key.value_or("no key");
        EXPECT_TRUE(given);
        if (!given) continue;
        EXPECT_EQ(given->engine, c.used ? EngineChoice::codex : EngineChoice::auto_);
        EXPECT_EQ(given->depth, c.used ? AnalysisDepth::deep : AnalysisDepth::balanced);
        EXPECT_EQ(given->verdictCacheDays, c.used ? 7 : 30);
        EXPECT_EQ(test::readFile(settingsFile()), changed);  // never rewritten
    }
}

// A settings file that is there but gives the defaults is said, once, with the reason (made printable); a missing one
// is not.
TEST_F(ScanCommandTests, ASettingsFileThatCannotBeReadIsSaidAndGivesTheDefaults) {
    const auto unread = [](const std::string& reason) {
        return "warning: settings.json could not be read (" + reason + "); using defaults\n";
    };
    const auto repeated = [](const std::string& text, int count) {
        std::string result;
        for (int i = 0; i < count; ++i) result += text;
        return result;
    };
    const struct {
        const char* name;
        std::optional<std::string> content;  // absent: no file
        std::string warning;
        bool used;
    } cases[] = {
        {"missing", std::nullopt, "", false},
        {"read", R"({"engine": "codex", "depth": "deep"})", "", true},
        {"trailing comma", R"({"engine": "codex", "depth": "deep",})",
         unread("The given data was not valid JSON: expected a key at offset 36"), false},
        {"array", R"(["codex", "deep"])", unread("Settings: expected a JSON object"), false},
        {"value with a control character", R"({"engine": "codex\u001b[2J", "depth": "deep"})",
         unread("Settings.engine: cannot initialize from invalid raw value \"codex\\u{1B}[2J\""), false},
        {"folder", std::nullopt, unread("cannot read " + settingsFile().string() + ": Is a directory"), false},
        // A long value is quoted by its first hundred characters, the cut marked; one of a hundred is quoted whole.
        {"value of a mebibyte", R"({"engine": ")" + std::string(1 << 20, 'x') + R"(", "depth": "deep"})",
         unread("Settings.engine: cannot initialize from invalid raw value \"" + std::string(100, 'x') +
                "\u2026\" (1048576 bytes)"),
         false},
        {"value of a hundred characters", R"({"engine": ")" + repeated("\u00E9", 100) + R"(", "depth": "deep"})",
         unread("Settings.engine: cannot initialize from invalid raw value \"" + repeated("\u00E9", 100) + "\""),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(settingsFile());
        fs::create_directories(settingsFile().parent_path());
        if (c.content) fake.home.write(".veyra/Veyra/settings.json", *c.content);
        if (c.name == std::string("folder")) fs::create_directory(settingsFile());
        const auto result = run({"Zoom", "--no-store"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, c.warning);
        EXPECT_TRUE(given);
        if (!given) continue;
        EXPECT_EQ(given->engine, c.used ? EngineChoice::codex : EngineChoice::auto_);
        EXPECT_EQ(given->depth, c.used ? AnalysisDepth::deep : AnalysisDepth::balanced);
        if (c.content) {
            EXPECT_EQ(test::readFile(settingsFile()), *c.content);  // never rewritten
        }
    }
}

TEST_F(ScanCommandTests, TheLogGoesToTheLibraryFolderAndEchoesOnlyWhenVerbose) {
    run({"Zoom", "--no-ai", "--no-store", "--verbose"});
    EXPECT_TRUE(AppLog::shared().echoToStderr());
    EXPECT_EQ(AppLog::shared().fileURL(), fake.home.path() / "Library/Logs/Veyra/veyra.log");
    EXPECT_NE(test::readFile(fake.home.path() / "Library/Logs/Veyra/veyra.log").find("start: \u201CZoom\u201D"),
              std::string::npos);

    run({"Zoom", "--no-ai", "--no-store"});
    EXPECT_FALSE(AppLog::shared().echoToStderr());
}

TEST_F(ScanCommandTests, APipeOrALinkPlantedAsTheLogNeitherHoldsTheScanNorReceivesIt) {
    const auto log = fake.home.path() / "Library/Logs/Veyra/veyra.log";
    const auto target = fake.home.write("Documents/notes.txt", "mine\n");
    for (const bool pipe : {true, false}) {
        SCOPED_TRACE(pipe ? "pipe" : "link");
        if (pipe)
            fake.home.fifo("Library/Logs/Veyra/veyra.log");
        else
            fake.home.link("Library/Logs/Veyra/veyra.log", target);
        const auto result = run({"Zoom", "--no-ai", "--no-store"});
        EXPECT_EQ(result.status, 0);
        EXPECT_NE(result.out.find("Not identified"), std::string::npos) << result.out;
        EXPECT_EQ(test::readFile(target), "mine\n");
        EXPECT_EQ(fs::symlink_status(log).type(), pipe ? fs::file_type::fifo : fs::file_type::symlink);
        EXPECT_EQ(result.err, "log off: ~/Library/Logs/Veyra/veyra.log is not a plain file of its own\n");
    }
}

// A log file of its own that the system will not let be written (a running program, refused even to root) is off
// for the system's reason, not for being a file that is not its own.
TEST_F(ScanCommandTests, ALogFileTheSystemWillNotLetBeWrittenIsOffWithItsReason) {
    const auto folder = fake.home.path() / "Library/Logs/Veyra";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    const test::BusyFile busy(folder / "veyra.log");
    ASSERT_TRUE(busy.refusesWriting());
    const auto result = run({"Zoom", "--no-ai", "--no-store"});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("Not identified"), std::string::npos) << result.out;
    EXPECT_EQ(result.err, "log off: ~/Library/Logs/Veyra/veyra.log is not writable (Text file busy)\n");
}

TEST_F(ScanCommandTests, ALinkInPlaceOfTheLogFolderIsNotFollowedAndTheUserIsTold) {
    const auto elsewhere = fake.home.path() / "Documents";
    fs::create_directories(elsewhere);
    fs::create_directories(fake.home.path() / "Library/Logs");
    fs::create_directory_symlink(elsewhere, fake.home.path() / "Library/Logs/Veyra");
    const auto result = run({"Zoom", "--no-ai", "--no-store"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "log off: ~/Library/Logs/Veyra is not a private folder of its own\n");
    EXPECT_FALSE(fs::exists(elsewhere / "veyra.log"));
}

}  // namespace
}  // namespace veyra::cli
