/*
 * Drives the CLI's doctor command end to end against a fixture machine and checks each status row
 * it prints. The DoctorCommandTests fixture holds that machine's state: agents, environment,
 * Security framework answers, on-device model availability and Accessibility permission.
 * platform() builds a fresh fake platform from those fields on every call, so a test sets fields
 * first and then calls doctor(). doctor() runs cli::run with an Output that keeps each write
 * separately, so tests can check both the whole text and that rows go out one write at a time.
 * sign() canonicalises agent paths, so it must run after the fake agents exist on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sys/stat.h>

#include "VeyraCore/Settings/DefaultPaths.hpp"
#include "VeyraCore/Settings/JSONFileSettingsStore.hpp"
#include "VeyraCore/Store/JSONFileScanStore.hpp"
#include "VeyraMac/MacEnvironment.hpp"
#include "support/AgentMachine.hpp"
#include "support/BusyFile.hpp"
#include "support/FakeAccessibilityTrust.hpp"
#include "support/FakeAgent.hpp"
#include "support/FakeLanguageModel.hpp"
#include "support/FakePlatform.hpp"
#include "support/FakeSecurityFramework.hpp"
#include "support/SampleRecords.hpp"
#include "veyra-cli/Cli.hpp"

namespace veyra::cli {
namespace {

using test::FakeAgent;
using test::FakeSecurityFramework;

// Team identifier the expected rows treat as the vendor's: signing with it gives "signature
// verified", while another team's identifier gives "NOT verified".
const std::string kVendorTeam = "Q6L2SF6YDW";

// The signing facts of one path as fixture members: a valid Developer ID signature of `team` with the hardened
// runtime.
std::string signedBy(const std::string& path, const std::string& team) {
    // Builds one member of the "paths" object for FakeSecurityFramework::fromJSON, keyed by the
    // path; the x( )x raw-string delimiters let quotes and braces stand unescaped. The team
    // appears twice, as the identifier and inside the leaf certificate's name. Callers join
    // members with commas and wrap them in braces.
    return "\"" + path + R"x(": {"validity": {"17": {"status": 0}}, "signing": {"6": {"info": {)x" +
           R"x("kSecCodeInfoTeamIdentifier": ")x" + team + R"x(", "kSecCodeInfoFlags": 65536, )x" +
           R"x("kSecCodeInfoCertificates": [{"$certificate": "Developer ID Application: Anthropic PBC ()x" + team +
           R"x()"}, {"$certificate": "Developer ID Certification Authority"}, {"$certificate": "Apple Root CA"}]}}}})x";
}

// Result of one doctor run: the exit status, standard output kept write by write, and standard
// error joined into one string.
struct Outcome {
    int status = 0;
    std::vector<std::string> writes;  // each write to standard output
    std::string err;

    // Joins the writes in order, which gives the text a terminal would show.
    std::string out() const {
        std::string whole;
        for (const auto& text : writes) whole += text;
        return whole;
    }
};

// Doctor on a machine of the test's own: its agents, a Security framework that signs what the test says, an
// on-device model, an Accessibility permission and a home folder holding the data folder.
class DoctorCommandTests : public ::testing::Test {
protected:
    // Builds a new platform on every call from the fixture's current fields, so changes to
    // onDevice, accessibility, security or fake made before doctor() take effect. The clock is
    // pinned to FakePlatform::kNow and home to the machine's home folder.
    std::shared_ptr<Platform> platform() const {
        auto made = test::platformWith(security);
        // The process table is reached through a pointer (see fake.processes-> in sign()), so a
        // commandLines hook that sign() installs on fake is seen by every platform built
        // afterwards.
        made->processes = fake.processes;
        made->applications = fake.applications;
        made->tools = fake.tools;
        made->home = machine.home().string();
        made->now = [] { return test::FakePlatform::kNow; };
        made->languageModel = std::make_shared<test::FakeLanguageModel>(onDevice);
        made->accessibilityTrust = std::make_shared<test::FakeAccessibilityTrust>(accessibility);
        return made;
    }

    // `onWrite` sees each write as it happens.
    Outcome doctor(const std::function<void(std::string_view)>& onWrite = {}) const {
        Outcome result;
        // With these arguments the tests still expect the twelve plain rows, not JSON.
        CliContext context{
            .arguments = {"doctor", "--json", "ignored"},
            .environment = environment,
            .out = Output([&](std::string_view text) {
                // The lambdas capture result by reference, and cli::run calls them before result
                // is returned.
                result.writes.emplace_back(text);
                if (onWrite) onWrite(text);
            }),
            .err = Output([&](std::string_view text) { result.err += text; }),
            .standardOutputIsTerminal = true,
            .platform = platform(),
            .agents = machine.system(),
            .timeZone = "UTC",
            .scanEnvironment = {},
        };
        // The tests expect status 0 even when rows report problems, so a failing check does not
        // change the exit status.
        result.status = cli::run(context);
        return result;
    }

    // The Security framework signs these paths as the vendor's (or another team's) Claude Code.
    void sign(const std::map<std::string, std::string>& teamByPath) {
        // Replaces the whole Security framework, so each call discards earlier signings rather
        // than adding to them. Paths are keyed in canonical form because the framework is asked
        // about resolved targets: the link test compares against canonical(claude.path()).
        std::string members;
        std::set<std::string> listed;
        for (const auto& [path, team] : teamByPath) {
            if (!members.empty()) members += ", ";
            listed.insert(std::filesystem::canonical(path).string());
            // Looks the canonical path up in the set so that the member key and the set entry are
            // the same string.
            members += signedBy(*listed.find(std::filesystem::canonical(path).string()), team);
        }
        security = FakeSecurityFramework::fromJSON(R"({"paths": {)" + members + "}}");
        // A fake agent is a script, and a script's process runs its interpreter: a process checked before it runs
        // is taken for the script it was started with, as that script's file is now.
        security->answersAs = [listed](const std::string& path) -> std::optional<std::string> {
            // Maps a process to the script FakeAgent::scriptRunBy says it runs. Only scripts
            // signed in this call get an answer; any other path, or a process with no script, gets
            // nullopt.
            auto script = FakeAgent::scriptRunBy(path);
            if (!script || !listed.contains(*script)) return std::nullopt;
            return script;
        };
        // The process table reports each fake agent's command line, and scriptRunBy works from
        // that command line.
        fake.processes->commandLines = FakeAgent::commandLineOf;
    }

    void setSecretInKeychain(SecretKey key, const std::string& value) const {
        // Writes through the secret store the command itself reads, built on a fresh platform and
        // the machine's system. The doctor therefore sees the key in the Keychain and not in the
        // environment.
        MacEnvironment::secrets(*platform(), machine.system())->setSecret(value, key);
    }

    // Settings and the scan store live under the home folder. dataFolder() spells out the path the
    // "data" row is expected to show.
    DefaultPaths paths() const { return DefaultPaths::inHome("Veyra", machine.home().string()); }
    std::string dataFolder() const { return machine.home().string() + "/.veyra/Veyra"; }
    // Where the doctor looks for the claude agent when the settings give no path. The not-verified
    // test installs its agent there.
    std::string defaultClaude() const { return (machine.home() / ".claude/local/claude").string(); }

    test::AgentMachine machine;
    // Variables passed as the CLI context's environment, such as VEYRA_STORE_INTEGRITY_KEY, kept
    // apart from machine.environment.
    std::map<std::string, std::string> environment;  // the command line's own
    test::FakePlatform fake;
    // Starts with no signed paths, so nothing counts as verified until sign() runs.
    std::shared_ptr<FakeSecurityFramework> security = FakeSecurityFramework::fromJSON("{}");
    // modelNotReady gives the "still downloading its model" row; tests set available to get
    // "available (on-device)".
    LanguageModel::Availability onDevice = LanguageModel::Availability::modelNotReady;
    // false gives the "not granted" accessibility row.
    bool accessibility = false;
};

// With nothing installed, configured or stored, every row takes its default and the command still
// exits 0. Running it also creates the scans folder under the data folder.
TEST_F(DoctorCommandTests, AFreshMachineWithNothingInstalled) {
    const auto result = doctor();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out(),
              "data:            " + dataFolder() + "\n"
              "log:             ~/Library/Logs/Veyra/veyra.log\n"
              "engine setting:  auto, depth balanced \u2192 claude-opus-5\n"
              "claude code:     not found\n"
              "codex cli:       not found\n"
              "gemini cli:      not found\n"
              "apple intel.:    Apple Intelligence is still downloading its model\n"
              "api key:         none\n"
              "virustotal key:  none\n"
              "active engine:   none (evidence only)\n"
              "accessibility:   not granted (the app cannot watch dialogs)\n"
              "scans stored:    0\n");
    // Twelve writes for twelve rows: each row is a write of its own.
    EXPECT_EQ(result.writes.size(), 12u);
    EXPECT_TRUE(std::filesystem::is_directory(dataFolder() + "/scans"));
}

// The log row turns off in two ways, each with its own reason. The first is when the log path is a
// FIFO instead of a regular file. The second is when the log folder is a symlink, here pointing at
// home.
TEST_F(DoctorCommandTests, ALogThatIsNotItsOwnIsOff) {
    const auto folder = machine.home() / "Library/Logs/Veyra";
    std::filesystem::create_directories(folder);
    // ASSERT, because without the FIFO the check below would not test anything.
    ASSERT_EQ(::mkfifo((folder / "veyra.log").c_str(), 0600), 0);
    EXPECT_NE(doctor().out().find("\nlog:             off (~/Library/Logs/Veyra/veyra.log is not a plain file of "
                                  "its own)\n"), std::string::npos);

    std::filesystem::remove_all(folder);
    // Replaces the folder with a link to the home folder, so the folder is no longer one of its
    // own.
    std::filesystem::create_directory_symlink(machine.home(), folder);
    EXPECT_NE(doctor().out().find("\nlog:             off (~/Library/Logs/Veyra is not a private folder of its own)\n"),
              std::string::npos);
}

// A log file the system will not let be written is off for the system's reason, as the scan says it.
TEST_F(DoctorCommandTests, ALogFileTheSystemWillNotLetBeWrittenIsOffWithItsReason) {
    const auto folder = machine.home() / "Library/Logs/Veyra";
    std::filesystem::create_directories(folder);
    // owner_all keeps the folder private, so that the only reason left to turn the log off is the
    // busy file.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    // BusyFile keeps the log so that writing to it fails. refusesWriting confirms this before the
    // doctor is asked.
    const test::BusyFile busy(folder / "veyra.log");
    ASSERT_TRUE(busy.refusesWriting());
    const auto result = doctor();
    EXPECT_EQ(result.status, 0);
    // The text inside the inner parentheses is the system's own error message for the refused
    // write.
    EXPECT_NE(result.out().find("\nlog:             off (~/Library/Logs/Veyra/veyra.log is not writable (Text file "
                                "busy))\n"), std::string::npos) << result.out();
}

TEST_F(DoctorCommandTests, EverythingFoundEachRowWrittenAsSoonAsItIsKnown) {
    // Claude Code is reached through a link that is re-pointed at an impostor while its target is being verified:
    // the version is asked of the program that was verified, and the row shows the path as configured.
    const FakeAgent claude(machine.root.path() / "vendor", "claude", {.stdout = "2.1.3 (Claude Code)\n"});
    const FakeAgent impostor(machine.root.path() / "impostor", "claude", {.stdout = "evil\n"});
    // The settings name this link, not the agent, so the row shows the link path.
    const auto link = machine.root.link("links/claude", claude.path()).string();
    const FakeAgent codex(machine.agents(), "codex", {.stdout = "codex-cli 0.9.0\n"});
    // Gemini's version call exits 1, so its row shows "?" instead of a version.
    const FakeAgent gemini(machine.agents(), "gemini", {.stdout = "0.4.0\n", .status = 1});
    sign({{claude.path(), kVendorTeam}});
    const auto verified = std::filesystem::canonical(claude.path()).string();
    // Fires while the framework checks the verified target and re-points the link at the impostor
    // mid-check. The version must still come from the file that was verified.
    security->onValidity = [&](const std::string& path, uint32_t) {
        if (path == verified) machine.root.link("links/claude", impostor.path());
    };

    Settings settings;
    // codex with deep depth gives the engine row "codex, depth deep → claude-fable-5-1" and makes
    // codex the active engine.
    settings.engine = EngineChoice::codex;
    settings.depth = AnalysisDepth::deep;
    settings.claudeCodePath = link;
    JSONFileSettingsStore(paths()).save(settings);
    JSONFileScanStore store(paths());
    // Two stored records give "scans stored: 2".
    store.save(test::sampleRecord(test::at("2025-03-01T14:05:09Z")));
    store.save(test::sampleRecord(test::at("2025-03-02T14:05:09Z")));
    // The API key comes from the environment and the VirusTotal key from the Keychain; both rows
    // read "present" whichever source holds them.
    machine.environment["ANTHROPIC_API_KEY"] = "sk-environment";
    setSecretInKeychain(SecretKey::virusTotalAPIKey, "vt-keychain");
    onDevice = LanguageModel::Availability::available;
    accessibility = true;

    // Which agents had been asked for their version when each row was written.
    std::vector<std::pair<std::size_t, std::size_t>> probed;
    // For each write, records how many times codex and gemini had run by then.
    const auto result = doctor([&](std::string_view) { probed.emplace_back(codex.runs().size(), gemini.runs().size()); });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out(),
              "data:            " + dataFolder() + "\n"
              "log:             ~/Library/Logs/Veyra/veyra.log\n"
              "engine setting:  codex, depth deep \u2192 claude-fable-5-1\n"
              "claude code:     " + link + " \u00B7 2.1.3 (Claude Code) \u00B7 signature verified (Anthropic)\n"
              "codex cli:       " + codex.path() + " \u00B7 codex-cli 0.9.0\n"
              "gemini cli:      " + gemini.path() + " \u00B7 ?\n"
              "apple intel.:    available (on-device)\n"
              "api key:         present\n"
              "virustotal key:  present\n"
              "active engine:   codex\n"
              "accessibility:   granted\n"
              "scans stored:    2\n");
    ASSERT_EQ(result.writes.size(), 12u);
    // Each write ends with its only newline.
    for (const auto& write : result.writes) EXPECT_EQ(write.find('\n'), write.size() - 1) << write;
    // The claude row's write (fourth) sees codex not yet run, while the codex row's write (fifth)
    // sees one run. Gemini's first run likewise appears only at the sixth write. Each agent is
    // therefore asked for its version only when its own row is next, not all before the first row.
    const std::vector<std::pair<std::size_t, std::size_t>> expected = {
        {0, 0}, {0, 0}, {0, 0}, {0, 0}, {1, 0}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}};
    EXPECT_EQ(probed, expected);

    // The verified agent ran exactly once, with --version, and the impostor never ran even though
    // the link pointed at it by then.
    ASSERT_EQ(claude.runs().size(), 1u);
    EXPECT_EQ(claude.runs()[0].arguments, std::vector<std::string>{"--version"});
    EXPECT_TRUE(impostor.runs().empty());
}

TEST_F(DoctorCommandTests, AClaudeCodeThatIsNotVerifiedIsNeverRun) {
    // Each fake Claude Code leaves a record of every run behind: none may appear.
    struct Case {
        std::string name;
        std::string team;                         // of the installed Claude Code
        std::optional<std::string> settingsPath;  // the settings' claudeCodePath
        std::string shownPath;
    };
    // A path that does not exist and that holds control and bidi characters, so the row must print
    // it escaped.
    const std::string nowhere = machine.home().string() + "/nowhere/cl\x1B]0;aude\u202E";
    const std::vector<Case> cases = {
        {"installed, another team's signature", "AB12CD34EF", std::nullopt, defaultClaude()},
        {"the vendor's, but the settings point nowhere", kVendorTeam, nowhere,
         machine.home().string() + "/nowhere/cl\\u{1B}]0;aude\\u{202E}"},
    };
    // With an API key present, the active engine falls back to claude-api when the claude agent is
    // not verified.
    machine.environment["ANTHROPIC_API_KEY"] = "sk-environment";
    for (const auto& c : cases) {
        // Each round installs a fresh agent and removes .claude at the end, so one case's install
        // or run record does not leak into the next.
        std::filesystem::create_directories(machine.home() / ".claude/local");
        const FakeAgent claude(machine.home() / ".claude/local", "claude", {.stdout = "2.1.3 (Claude Code)\n"});
        sign({{claude.path(), c.team}});
        Settings settings;
        settings.claudeCodePath = c.settingsPath;
        JSONFileSettingsStore(paths()).save(settings);

        const auto result = doctor();
        EXPECT_EQ(result.status, 0) << c.name;
        EXPECT_EQ(result.writes.size(), 12u) << c.name;
        // Guards the indexing below; the size check above already reports the mismatch.
        if (result.writes.size() == 12u) {
            EXPECT_EQ(result.writes[3], "claude code:     " + c.shownPath + " \u00B7 ? \u00B7 NOT verified\n") << c.name;
            EXPECT_EQ(result.writes[9], "active engine:   claude-api\n") << c.name;
        }
        // Neither an agent with a foreign signature nor one bypassed by a bad settings path may be
        // started, not even for --version.
        EXPECT_TRUE(claude.runs().empty()) << c.name;
        std::filesystem::remove_all(machine.home() / ".claude");
    }
}

// A path from the settings longer than a real path can be (1,024 bytes) is shown by its first hundred characters, the
// cut marked with its size in bytes; a real path is shown whole. The measure is the path's own bytes, not what the
// printable text makes of them.
TEST_F(DoctorCommandTests, ASettingsPathLongerThanARealPathIsShownByItsStart) {
    const auto repeated = [](const std::string& text, std::size_t count) {
        std::string result;
        for (std::size_t i = 0; i < count; ++i) result += text;
        return result;
    };
    // Worked cases: "/" plus 512 two-byte "é" is 1,025 bytes in 513 characters, so it is cut to
    // "/" plus 99 "é". "/" plus 1,023 escape characters is exactly 1,024 bytes and is shown whole,
    // even though escaping turns it into far more than 100 characters.
    const struct {
        const char* name;
        // Pointer to member, so one loop can set a different settings field in each case.
        std::optional<std::string> Settings::*field;
        // Index of the row in the writes: 3 for the claude agent, 4 for codex, 5 for gemini.
        std::size_t row;
        std::string path;
        std::string shown;  // the whole row
    } cases[] = {
        {"codex, a mebibyte", &Settings::codexPath, 4, "/" + std::string((1u << 20) - 1, 'x'),
         "codex cli:       /" + std::string(99, 'x') + "\u2026 (1048576 bytes) \u00B7 ?\n"},
        {"claude code, 256 Ki escape characters", &Settings::claudeCodePath, 3, std::string(256u << 10, '\x1B'),
         "claude code:     " + repeated("\\u{1B}", 100) + "\u2026 (262144 bytes) \u00B7 ? \u00B7 NOT verified\n"},
        {"gemini, 1,025 bytes in 513 characters", &Settings::geminiPath, 5, "/" + repeated("\u00E9", 512),
         "gemini cli:      /" + repeated("\u00E9", 99) + "\u2026 (1025 bytes) \u00B7 ?\n"},
        {"gemini, exactly 1,024 bytes", &Settings::geminiPath, 5, "/" + std::string(1023, '\x1B'),
         "gemini cli:      /" + repeated("\\u{1B}", 1023) + " \u00B7 ?\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Settings settings;
        // Only the chosen field is set; the others stay empty, so the other agent rows read "not
        // found".
        settings.*c.field = c.path;
        JSONFileSettingsStore(paths()).save(settings);
        const auto result = doctor();
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.writes.size(), 12u);
        // Skips indexing when the row count is wrong; the check above has already failed.
        if (result.writes.size() != 12u) continue;
        EXPECT_EQ(result.writes[c.row], c.shown);
    }
}

// Settings saved without a signature are not used when the integrity key cannot be used. The
// result is exactly one warning line and the default engine row, not the saved codex/deep.
TEST_F(DoctorCommandTests, AnUnusableSigningKeyGivesTheDefaultSettingsWithOneWarning) {
    Settings settings;
    settings.engine = EngineChoice::codex;
    settings.depth = AnalysisDepth::deep;
    JSONFileSettingsStore(paths()).save(settings);  // unsigned
    // Each value is one the command refuses as a key; the run still exits 0.
    for (const std::string key : {"hunter2", "", "==="}) {
        environment["VEYRA_STORE_INTEGRITY_KEY"] = key;
        const auto result = doctor();
        EXPECT_EQ(result.status, 0) << key;
        EXPECT_EQ(result.err, "warning: VEYRA_STORE_INTEGRITY_KEY is not a usable key; using default settings\n")
            << key;
        EXPECT_EQ(result.writes.size(), 12u) << key;
        if (result.writes.size() != 12u) continue;
        EXPECT_EQ(result.writes[2], "engine setting:  auto, depth balanced \u2192 claude-opus-5\n") << key;
    }
}

// A settings file that is there but cannot be read is said as the scan says it; the report goes on with the defaults.
TEST_F(DoctorCommandTests, ASettingsFileThatCannotBeReadIsSaidOnStandardError) {
    // A malformed JSON text and a JSON array: each parser message is carried into the warning
    // inside parentheses.
    for (const auto& [content, reason] : std::vector<std::pair<std::string, std::string>>{
             {R"({"engine": "codex",})", "The given data was not valid JSON: expected a key at offset 19"},
             {R"(["codex"])", "Settings: expected a JSON object"},
         }) {
        // Overwrites the settings file each round, so the second case does not see the first
        // case's content.
        machine.root.write("home/.veyra/Veyra/settings.json", content);
        const auto result = doctor();
        EXPECT_EQ(result.status, 0) << content;
        EXPECT_EQ(result.err, "warning: settings.json could not be read (" + reason + "); using defaults\n") << content;
        EXPECT_EQ(result.writes.size(), 12u) << content;
        if (result.writes.size() != 12u) continue;
        EXPECT_EQ(result.writes[2], "engine setting:  auto, depth balanced \u2192 claude-opus-5\n") << content;
    }
}

TEST_F(DoctorCommandTests, TheScansRowIsLeftOutWhenTheStoreCannotBeListed) {
    // The data folder's place is taken by a file, so neither settings nor the scans folder can be read.
    std::filesystem::create_directories(machine.home() / ".veyra");
    // A plain file where the data folder should be, so there is no folder to read settings from or
    // list scans in.
    machine.root.write("home/.veyra/Veyra", "");
    // Here the API key is in the Keychain and the VirusTotal key in the environment, the reverse
    // of the full test.
    setSecretInKeychain(SecretKey::anthropicAPIKey, "sk-keychain");
    machine.environment["VIRUSTOTAL_API_KEY"] = "vt-environment";

    const auto result = doctor();
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // Eleven rows with no "scans stored" row, and nothing on standard error even though the
    // settings could not be read.
    EXPECT_EQ(result.out(),
              "data:            " + dataFolder() + "\n"
              "log:             ~/Library/Logs/Veyra/veyra.log\n"
              "engine setting:  auto, depth balanced \u2192 claude-opus-5\n"
              "claude code:     not found\n"
              "codex cli:       not found\n"
              "gemini cli:      not found\n"
              "apple intel.:    Apple Intelligence is still downloading its model\n"
              "api key:         present\n"
              "virustotal key:  present\n"
              "active engine:   claude-api\n"
              "accessibility:   not granted (the app cannot watch dialogs)\n");
}

}  // namespace
}  // namespace veyra::cli
