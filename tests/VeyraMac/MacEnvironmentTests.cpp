/*
 * Tests how MacEnvironment assembles checks, secret layers, the analyst and the whole scan
 * environment, and how ClaudeCodeVerifier judges signatures. Machine stands for a user's computer:
 * a temporary home with fake agents, a fake Security framework fed with JSON signing facts, fixed
 * process and application finders, and a fake on-device model. signedBy writes one path's signing
 * facts, and Machine splices them into the framework each time platform() is called, so
 * installClaude must run before platform() or analyst(). Log lines written through the
 * AgentMachine's system are compared exactly, so an unexpected log entry fails a test.
 */
#include "VeyraMac/MacEnvironment.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "VeyraCore/Analyst/AnalystError.hpp"
#include "VeyraCore/Analyst/ClaudeAPIAnalyst.hpp"
#include "VeyraCore/Analyst/ClaudeCodeAnalyst.hpp"
#include "VeyraCore/Analyst/CodexAnalyst.hpp"
#include "VeyraCore/Analyst/GeminiAnalyst.hpp"
#include "VeyraCore/Analyst/LocalModelAnalyst.hpp"
#include "VeyraCore/Publishers/BuiltinPublishers.hpp"
#include "VeyraCore/Settings/EnvironmentSecretStore.hpp"
#include "VeyraCore/Settings/InMemorySecretStore.hpp"
#include "VeyraMac/ClaudeCodeVerifier.hpp"
#include "VeyraMac/Secrets/KeychainError.hpp"
#include "VeyraMac/Secrets/KeychainSecretStore.hpp"
#include "VeyraMac/VeyraMac.hpp"
#include "support/AgentMachine.hpp"
#include "support/AnalystFixtures.hpp"
#include "support/FakeAgent.hpp"
#include "support/FakeLanguageModel.hpp"
#include "support/FakeSecurityFramework.hpp"
#include "support/FixedProcessInspector.hpp"

namespace veyra {
namespace {

using test::FakeSecurityFramework;

// The signing facts of one path: a Developer ID signature of `team`, with or without the hardened runtime.
std::string signedBy(const std::string& path, const std::string& team, bool hardened = true, int validity = 0) {
    // Returns a bare `"path": {...}` member without outer braces, so the caller can wrap it in
    // {"paths": {...}}. The flags are 65536 when hardened and 0 otherwise, and the validity status
    // goes in as given.
    return "\"" + path + R"x(": {"validity": {"17": {"status": )x" + std::to_string(validity) +
           R"x(}}, "signing": {"6": {"info": {"kSecCodeInfoTeamIdentifier": ")x" + team +
           R"x(", "kSecCodeInfoFlags": )x" + (hardened ? "65536" : "0") +
           R"x(, "kSecCodeInfoCertificates": [{"$certificate": "Developer ID Application: Anthropic PBC ()x" + team +
           R"x()"}, {"$certificate": "Developer ID Certification Authority"}, {"$certificate": "Apple Root CA"}]}}}})x";
}

// A machine of the test's own: agents installed or not, a Claude Code signed one way or another, an on-device
// model available or not, keys in the environment.
struct Machine {
    test::AgentMachine agents;
    std::string claudePath = (agents.home() / ".claude/local/claude").string();
    // Left empty, the framework receives {"paths": {}} and knows no signature at all.
    std::string claudeSignature{};  // the signing facts of Claude Code's resolved path, as fixture members
    // On-device stays unavailable unless a test sets it before calling platform().
    LanguageModel::Availability onDevice = LanguageModel::Availability::modelNotReady;

    // The signature is keyed by the canonical path because the verifier checks the resolved file,
    // not a link. Each call overwrites the previous signature, so only the last install is signed.
    std::string installClaude(const std::string& team, bool hardened = true) {
        std::filesystem::create_directories(agents.home() / ".claude/local");
        test::FakeAgent agent(agents.home() / ".claude/local", "claude");
        claudeSignature = signedBy(std::filesystem::canonical(agent.path()).string(), team, hardened);
        return agent.path();
    }
    // Records no signature; these agents are found by path alone.
    std::string install(const std::string& name) { return test::FakeAgent(agents.agents(), name).path(); }

    // Builds a new platform from the current fields on every call, so later changes to onDevice or
    // claudeSignature show only in later calls.
    std::shared_ptr<Platform> platform() const {
        const auto security = FakeSecurityFramework::fromJSON(R"({"paths": {)" + claudeSignature + "}}");
        auto made = test::platformWith(security);
        made->home = agents.home().string();
        made->processes = std::make_shared<test::FixedProcessInspector>();
        made->applications = std::make_shared<test::FixedApplicationFinder>();
        made->languageModel = std::make_shared<test::FakeLanguageModel>(onDevice);
        return made;
    }

    std::shared_ptr<Analyst> analyst(const Settings& settings, const SecretStore& secrets) const {
        return MacEnvironment::analyst(settings, secrets, platform(), agents.system());
    }
};

const std::string trustedTeam = "Q6L2SF6YDW";

// The table fixes key, weight and slowness for all fifteen checks; only network and virustotal are
// slow.
TEST(MacEnvironmentTests, FifteenChecksInTheirRunOrder) {
    const std::vector<std::tuple<std::string, EvidenceWeight, bool>> expected{
        {"codesign.identity", EvidenceWeight::critical, false}, {"codesign.verify", EvidenceWeight::critical, false},
        {"spctl", EvidenceWeight::high, false},                 {"revocation", EvidenceWeight::critical, false},
        {"sha256", EvidenceWeight::base, false},                {"official_manifest", EvidenceWeight::decisive, false},
        {"quarantine", EvidenceWeight::high, false},            {"location", EvidenceWeight::medium, false},
        {"parent_chain", EvidenceWeight::high, false},          {"persistence", EvidenceWeight::medium, false},
        {"info_plist", EvidenceWeight::medium, false},          {"entitlements", EvidenceWeight::medium, false},
        {"timestamps", EvidenceWeight::low, false},             {"network", EvidenceWeight::medium, true},
        {"virustotal", EvidenceWeight::high, true},
    };
    // Both overloads must give the same table, so neither the platform nor the locale changes
    // which checks run or their order.
    for (const auto& checks : {MacEnvironment::checks(), MacEnvironment::checks(Machine().platform(), "he")}) {
        std::vector<std::tuple<std::string, EvidenceWeight, bool>> table;
        for (const auto& check : checks) table.emplace_back(check->key().rawValue, check->weight(), check->isSlow());
        EXPECT_EQ(table, expected);
    }
}

TEST(MacEnvironmentTests, SecretsComeFromTheKeychainFirstAndTheEnvironmentSecond) {
    Machine machine;
    machine.agents.environment["ANTHROPIC_API_KEY"] = "from-environment";
    machine.agents.environment["VIRUSTOTAL_API_KEY"] = "vt-environment";
    const auto platform = machine.platform();
    // Layer order is the lookup order: the keychain is asked first, the environment second.
    const auto secrets = MacEnvironment::secrets(*platform, machine.agents.system());
    ASSERT_EQ(secrets->layers().size(), 2u);
    const auto* keychain = dynamic_cast<const KeychainSecretStore*>(secrets->layers()[0].get());
    ASSERT_NE(keychain, nullptr);
    EXPECT_EQ(keychain->service(), VeyraMac::bundleIdentifier);
    EXPECT_NE(dynamic_cast<const EnvironmentSecretStore*>(secrets->layers()[1].get()), nullptr);

    // The keychain holds nothing yet, so the environment layer answers; once the keychain holds a
    // value, it shadows the environment.
    EXPECT_EQ(secrets->secret(SecretKey::anthropicAPIKey), "from-environment");
    secrets->setSecret("from-keychain", SecretKey::anthropicAPIKey);
    EXPECT_EQ(secrets->secret(SecretKey::anthropicAPIKey), "from-keychain");
    EXPECT_EQ(secrets->secret(SecretKey::virusTotalAPIKey), "vt-environment");
    // A key held in neither layer yields nullopt rather than an empty string.
    EXPECT_EQ(secrets->secret(SecretKey::storeIntegrityKey), std::nullopt);

    // Linux has no keychain: reads fall through to the environment, writes fail and reach no plain file.
    const auto linux = Platform::makeLinux(machine.agents.home().string());
    const auto onLinux = MacEnvironment::secrets(*linux, machine.agents.system());
    EXPECT_EQ(onLinux->secret(SecretKey::anthropicAPIKey), "from-environment");
    // Writes go to the keychain layer only, so on Linux setSecret throws KeychainError instead of
    // falling through to the environment.
    try {
        onLinux->setSecret("k", SecretKey::virusTotalAPIKey);
        ADD_FAILURE() << "no error";
    } catch (const KeychainError& error) {
        EXPECT_EQ(error.description(), "Keychain error -25291");
    }
    // An empty home shows the failed write left no file behind.
    EXPECT_TRUE(std::filesystem::is_empty(machine.agents.home()));
}

TEST(MacEnvironmentTests, ClaudeCodeIsTrustedOnlyWithTheVendorsHardenedDeveloperIDSignature) {
    struct Case {
        std::string name;
        std::string team;
        bool hardened;
        int validity;
        bool trusted;
    };
    // The team comparison is exact and case-sensitive, and a nonzero validity status fails even a
    // correctly signed file.
    const std::vector<Case> cases{
        {"vendor", "Q6L2SF6YDW", true, 0, true},
        {"another team", "AB12CD34EF", true, 0, false},
        {"team in lower case", "q6l2sf6ydw", true, 0, false},
        {"no hardened runtime", "Q6L2SF6YDW", false, 0, false},
        {"invalid signature", "Q6L2SF6YDW", true, -67061, false},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        const auto real = std::filesystem::canonical(dir.script("real/claude", "#!/bin/sh\n")).string();
        // Two levels of links: claude points to linked/claude, and linked is a link to the real
        // folder, so only full resolution reaches the signed file.
        std::filesystem::create_directory_symlink(dir.path() / "real", dir.path() / "linked");
        std::filesystem::create_symlink(dir.path() / "linked/claude", dir.path() / "claude");
        const auto platform = test::platformWith(FakeSecurityFramework::fromJSON(
            R"({"paths": {)" + signedBy(real, c.team, c.hardened, c.validity) + "}}"));
        const auto link = (dir.path() / "claude").string();
        // trustedPath returns the canonical target, never the link that was passed in.
        EXPECT_EQ(ClaudeCodeVerifier::trustedPath(link, *platform),
                  c.trusted ? std::optional<std::string>(real) : std::nullopt)
            << c.name;
        EXPECT_EQ(ClaudeCodeVerifier::isTrusted(link, *platform), c.trusted) << c.name;
        // The link itself is never what is verified.
        const auto byLink = test::platformWith(FakeSecurityFramework::fromJSON(
            R"({"paths": {)" + signedBy(link, c.team, c.hardened, c.validity) + "}}"));
        EXPECT_FALSE(ClaudeCodeVerifier::isTrusted(link, *byLink)) << c.name;
        EXPECT_FALSE(ClaudeCodeVerifier::isTrusted(dir.str() + "/missing", *platform)) << c.name;
    }
    EXPECT_EQ(ClaudeCodeVerifier::expectedTeamID, "Q6L2SF6YDW");
}

TEST(MacEnvironmentTests, TheAnalystIsChosenByEngineLocalOnlyModeAndWhatCanBeBuilt) {
    enum Claude { noClaude, trustedClaude, otherTeamClaude };
    struct Row {
        std::string name;
        EngineChoice engine;
        bool localOnly = false;
        Claude claude = noClaude;
        bool codex = false;
        bool gemini = false;
        bool onDevice = false;
        bool key = false;
        std::string localURL = "http://127.0.0.1:11434";
        std::string chosen = "none";
        bool logged = false;
    };
    using E = EngineChoice;
    // Rows taken together: local-only mode allows only the local model or on-device, and auto
    // prefers claude-code, then codex, gemini, on-device and finally the API. A named engine that
    // cannot be built falls back along that order, except the on-device and local engines, which
    // give none.
    const std::vector<Row> rows{
        {.name = "local only, local", .engine = E::local, .localOnly = true, .claude = trustedClaude,
         .chosen = "local"},
        {.name = "local only, local, bad address", .engine = E::local, .localOnly = true, .onDevice = true,
         .localURL = "not a url", .chosen = "none"},
        {.name = "local only, none", .engine = E::none, .localOnly = true, .onDevice = true, .chosen = "none"},
        {.name = "local only, auto", .engine = E::auto_, .localOnly = true, .claude = trustedClaude, .onDevice = true,
         .chosen = "apple"},
        {.name = "local only, API with key", .engine = E::claudeAPI, .localOnly = true, .onDevice = true, .key = true,
         .chosen = "apple"},
        {.name = "local only, API, no model", .engine = E::claudeAPI, .localOnly = true, .key = true,
         .chosen = "none"},
        {.name = "none", .engine = E::none, .claude = trustedClaude, .codex = true, .key = true, .chosen = "none"},
        {.name = "auto, everything", .engine = E::auto_, .claude = trustedClaude, .codex = true, .gemini = true,
         .onDevice = true, .key = true, .chosen = "claude-code"},
        {.name = "auto, other team", .engine = E::auto_, .claude = otherTeamClaude, .codex = true, .chosen = "codex"},
        {.name = "auto, gemini", .engine = E::auto_, .claude = otherTeamClaude, .gemini = true, .key = true,
         .chosen = "gemini"},
        {.name = "auto, on-device before API", .engine = E::auto_, .onDevice = true, .key = true, .chosen = "apple"},
        {.name = "auto, API", .engine = E::auto_, .key = true, .chosen = "claude-api"},
        {.name = "auto, nothing", .engine = E::auto_, .chosen = "none"},
        {.name = "API", .engine = E::claudeAPI, .claude = trustedClaude, .key = true, .chosen = "claude-api"},
        {.name = "API without key", .engine = E::claudeAPI, .claude = otherTeamClaude, .codex = true,
         .chosen = "codex"},
        {.name = "Claude Code", .engine = E::claudeCode, .claude = trustedClaude, .codex = true,
         .chosen = "claude-code"},
        {.name = "Claude Code untrusted", .engine = E::claudeCode, .claude = otherTeamClaude, .chosen = "none",
         .logged = true},
        {.name = "Claude Code untrusted, codex", .engine = E::claudeCode, .claude = otherTeamClaude, .codex = true,
         .chosen = "codex", .logged = true},
        {.name = "Claude Code missing", .engine = E::claudeCode, .gemini = true, .chosen = "gemini"},
        {.name = "codex missing, gemini", .engine = E::codex, .gemini = true, .chosen = "gemini"},
        {.name = "gemini", .engine = E::gemini, .claude = trustedClaude, .gemini = true, .chosen = "gemini"},
        {.name = "on-device unavailable", .engine = E::appleIntelligence, .claude = trustedClaude, .key = true,
         .chosen = "none"},
        {.name = "on-device", .engine = E::appleIntelligence, .onDevice = true, .chosen = "apple"},
        {.name = "local, bad address", .engine = E::local, .claude = trustedClaude, .localURL = "::",
         .chosen = "none"},
        {.name = "local, other scheme", .engine = E::local, .localURL = "ftp://127.0.0.1:21", .chosen = "local"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Machine machine;
        std::string claude;
        if (row.claude != noClaude) {
            // The untrusted case installs the same fake agent signed by a different team, so only
            // the signature differs.
            claude = machine.installClaude(row.claude == trustedClaude ? trustedTeam : "AB12CD34EF");
        }
        // An empty path stands for "not installed" and is compared only when that analyst is
        // chosen.
        const auto codex = row.codex ? machine.install("codex") : "";
        const auto gemini = row.gemini ? machine.install("gemini") : "";
        if (row.onDevice) machine.onDevice = LanguageModel::Availability::available;
        InMemorySecretStore secrets;
        if (row.key) secrets.setSecret("sk-test", SecretKey::anthropicAPIKey);
        Settings settings;
        settings.engine = row.engine;
        settings.localOnly = row.localOnly;
        settings.localModelURL = row.localURL;

        const auto chosen = machine.analyst(settings, secrets);
        EXPECT_EQ(chosen ? chosen->id() : "none", row.chosen);
        std::vector<std::string> expectedLog;
        // Only an untrusted Claude Code is logged, and the log names the path as installed, not as
        // resolved; a missing one falls back silently.
        if (row.logged) {
            expectedLog.push_back(AppLog::formatLine(machine.agents.logTime, LogLevel::error, "engine",
                                                     "Claude Code at " + claude +
                                                         " failed signature verification; not running it"));
        }
        // Compared even when no analyst is chosen, so a stray log line fails the row.
        EXPECT_EQ(machine.agents.logLines(), expectedLog);
        if (!chosen) continue;

        // The hard timeouts pinned per kind are 90 s, 120 s, 120 s, 45 s and 90 s; the local model
        // is expected to default to "llama3".
        if (const auto* analyst = dynamic_cast<const ClaudeCodeAnalyst*>(chosen.get())) {
            EXPECT_EQ(analyst->executable(), std::filesystem::canonical(claude).string());
            EXPECT_EQ(analyst->model(), settings.model(E::claudeCode));
            EXPECT_EQ(analyst->hardTimeout(), std::chrono::seconds(90));
        } else if (const auto* analyst = dynamic_cast<const CodexAnalyst*>(chosen.get())) {
            EXPECT_EQ(analyst->executable(), codex);
            EXPECT_EQ(analyst->model(), settings.model(E::codex));
            EXPECT_EQ(analyst->hardTimeout(), std::chrono::seconds(120));
        } else if (const auto* analyst = dynamic_cast<const GeminiAnalyst*>(chosen.get())) {
            EXPECT_EQ(analyst->executable(), gemini);
            EXPECT_EQ(analyst->model(), settings.model(E::gemini));
            EXPECT_EQ(analyst->hardTimeout(), std::chrono::seconds(120));
        } else if (const auto* analyst = dynamic_cast<const ClaudeAPIAnalyst*>(chosen.get())) {
            EXPECT_EQ(analyst->apiKey(), "sk-test");
            EXPECT_EQ(analyst->baseURL(), "https://api.anthropic.com");
            EXPECT_EQ(analyst->hardTimeout(), std::chrono::seconds(45));
        } else if (const auto* analyst = dynamic_cast<const LocalModelAnalyst*>(chosen.get())) {
            EXPECT_EQ(analyst->baseURL(), row.localURL);
            EXPECT_EQ(analyst->model(), "llama3");
            EXPECT_EQ(analyst->hardTimeout(), std::chrono::seconds(90));
        }
    }
}

TEST(MacEnvironmentTests, TheClaudeAPIsHardTimeOutIsHeldBetweenASecondAndAnHour) {
    // Configured values are clamped to 1 through 3600 seconds; the int64 extremes land on those
    // bounds without overflow.
    const std::vector<std::pair<int64_t, std::chrono::seconds>> cases = {
        {45, std::chrono::seconds(45)},
        {1, std::chrono::seconds(1)},
        {3600, std::chrono::seconds(3600)},
        {3601, std::chrono::seconds(3600)},
        {0, std::chrono::seconds(1)},
        {-5, std::chrono::seconds(1)},
        {std::numeric_limits<int64_t>::max(), std::chrono::seconds(3600)},
        {std::numeric_limits<int64_t>::min(), std::chrono::seconds(1)},
    };
    const Machine machine;
    InMemorySecretStore secrets;
    secrets.setSecret("sk-test", SecretKey::anthropicAPIKey);
    for (const auto& [configured, expected] : cases) {
        Settings settings;
        settings.engine = EngineChoice::claudeAPI;
        settings.hardTimeoutSeconds = configured;
        // The cast yields null if any other analyst is chosen, which the EXPECT_NE below reports
        // before skipping the case.
        const auto api = std::dynamic_pointer_cast<ClaudeAPIAnalyst>(machine.analyst(settings, secrets));
        EXPECT_NE(api, nullptr) << configured;
        if (!api) continue;
        EXPECT_EQ(api->hardTimeout(), expected) << configured;
    }
}

TEST(MacEnvironmentTests, ClaudeCodeFromTheSettingsRunsTheVerifiedPathAndLogsThePathAsFound) {
    Machine machine;
    const auto installed = machine.installClaude(trustedTeam);
    // The link lives outside the home, yet the analyst must run the canonical installed file it
    // resolves to.
    const auto link = (machine.agents.root.path() / "claude-link").string();
    std::filesystem::create_symlink(installed, link);
    InMemorySecretStore secrets;
    Settings settings;
    settings.engine = EngineChoice::claudeCode;
    settings.claudeCodePath = link;
    const auto chosen = std::dynamic_pointer_cast<ClaudeCodeAnalyst>(machine.analyst(settings, secrets));
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->executable(), std::filesystem::canonical(installed).string());

    // A path that is not trusted is named in the log as it was found, made printable.
    settings.claudeCodePath = machine.agents.root.str() + "/claude\x1B[2J";
    EXPECT_EQ(machine.analyst(settings, secrets), nullptr);
    // Only this single line is logged; the earlier trusted choice logged nothing.
    EXPECT_EQ(machine.agents.logLines(),
              std::vector<std::string>{AppLog::formatLine(
                  machine.agents.logTime, LogLevel::error, "engine",
                  "Claude Code at " + machine.agents.root.str() +
                      "/claude\\u{1B}[2J failed signature verification; not running it")});
}

// The scan verifies Claude Code when it builds its environment and runs it only after the checks: the analyst
// verifies the file again immediately before each run, so a program put in its place meanwhile never runs.
TEST(MacEnvironmentTests, AClaudeCodeSwappedAfterItWasChosenNeverRuns) {
    Machine machine;
    machine.installClaude(trustedTeam);
    InMemorySecretStore secrets;
    Settings settings;
    settings.engine = EngineChoice::claudeCode;
    const auto chosen = std::dynamic_pointer_cast<ClaudeCodeAnalyst>(machine.analyst(settings, secrets));
    ASSERT_NE(chosen, nullptr);
    // The executable recorded at choice time is the canonical path that was verified.
    const auto verified = chosen->executable();

    const test::FakeAgent other(machine.agents.root.path() / "other", "claude");
    std::filesystem::remove(verified);
    // The verified file is replaced by a link to an unsigned fake agent after the analyst was
    // built.
    std::filesystem::create_symlink(other.path(), verified);
    const AnalysisRequest request{.bundle = test::sampleBundle(), .model = "claude-opus-5"};
    NoTools tools;
    try {
        // analyze verifies again before running and reports the failure as an AnalystError with
        // the same message used in the log.
        chosen->analyze(request, tools, {});
        ADD_FAILURE() << "no failure";
    } catch (const AnalystError& error) {
        EXPECT_EQ(error.description(), "analyst not configured: Claude Code at " + verified +
                                           " failed signature verification; not running it");
    }
    // An empty run record proves the replacement program was never executed.
    EXPECT_TRUE(other.runs().empty());
}

TEST(MacEnvironmentTests, TheEnvironmentIsAssembledForTheOverridingEngine) {
    Machine machine;
    machine.install("codex");
    machine.agents.environment["ANTHROPIC_API_KEY"] = "sk-environment";
    machine.agents.environment["VIRUSTOTAL_API_KEY"] = "vt-environment";
    const PublisherDirectory publishers(BuiltinPublishers::all(), {});
    Settings settings;
    settings.virusTotalEnabled = true;

    // The override engine codex replaces the settings' engine. A null store is passed in and must
    // come back null in the environment.
    auto environment = MacEnvironment::environment(settings, nullptr, publishers, "he", EngineChoice::codex,
                                                   machine.platform(), machine.agents.system());
    ASSERT_NE(environment.analyst, nullptr);
    EXPECT_EQ(environment.analyst->id(), "codex");
    EXPECT_EQ(environment.settings.engine, EngineChoice::codex);
    EXPECT_TRUE(environment.settings.virusTotalEnabled);
    EXPECT_EQ(environment.store, nullptr);
    EXPECT_EQ(environment.locale, "he");
    EXPECT_EQ(environment.collector.checks().size(), 15u);
    EXPECT_EQ(environment.collector.derivations(), Collector::standardDerivations());
    // The keychain is empty here, so the secret comes from the environment layer.
    EXPECT_EQ(environment.secrets->secret(SecretKey::anthropicAPIKey), "sk-environment");
    ASSERT_NE(environment.paths, nullptr);
    EXPECT_EQ(environment.paths->homeDirectory(), machine.agents.home().string());
    EXPECT_EQ(environment.paths->applicationSupport(), machine.agents.home() / ".veyra/Veyra");

    std::vector<std::string> names;
    // Handlers are listed in a fixed order, and virustotal_hash is last because VirusTotal is
    // enabled in the settings.
    for (const auto& handler : environment.toolHandlers(std::nullopt, {})) names.push_back(handler.tool.name);
    EXPECT_EQ(names, (std::vector<std::string>{"get_entitlements", "get_parent_chain", "list_network_connections",
                                               "read_info_plist", "find_persistence", "list_open_files",
                                               "lookup_publisher", "virustotal_hash"}));

    // No override: the settings' own engine stands. Nothing installed and no on-device model: the Claude API with
    // the environment's key, the keychain holding none.
    Machine bare;
    bare.agents.environment["ANTHROPIC_API_KEY"] = "sk-environment";
    // std::nullopt means no override, so the default Settings' auto_ engine applies.
    environment = MacEnvironment::environment(Settings(), nullptr, publishers, "en", std::nullopt, bare.platform(),
                                              bare.agents.system());
    EXPECT_EQ(environment.settings.engine, EngineChoice::auto_);
    const auto api = std::dynamic_pointer_cast<ClaudeAPIAnalyst>(environment.analyst);
    ASSERT_NE(api, nullptr);
    EXPECT_EQ(api->apiKey(), "sk-environment");
    EXPECT_EQ(api->hardTimeout(), std::chrono::seconds(45));
    names.clear();
    for (const auto& handler : environment.toolHandlers(std::nullopt, {})) names.push_back(handler.tool.name);
    // With VirusTotal disabled by default its handler is absent, leaving lookup_publisher last.
    EXPECT_EQ(names.back(), "lookup_publisher");  // VirusTotal is off
}

}  // namespace
}  // namespace veyra
