#include "veyra-cli/Cli.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <optional>

#include "support/FakePlatform.hpp"

namespace veyra::cli {
namespace {

const std::string kUsage =
    "veyra-cli \u2013 who is really asking?\n"
    "\n"
    "usage:\n"
    "  veyra-cli scan <path | requester name> [--service <name>] [--json] [--no-ai] [--no-store] [--engine "
    "auto|claudeCode|claudeAPI|codex|gemini|local] [--model <name>] [--depth fast|balanced|deep] [--locale <tag>] "
    "[--slow]\n"
    "  veyra-cli parse \"<dialog title>\" [\"<dialog body>\"]\n"
    "  veyra-cli resolve \"<requester name>\"\n"
    "  veyra-cli history [--limit N]\n"
    "  veyra-cli doctor\n"
    "\n"
    "services: networkVolumes, removableVolumes, desktopFolder, documentsFolder, downloadsFolder, fullDiskAccess, "
    "camera, microphone, screenCapture, contacts, calendar, reminders, photos, appleEvents, inputMonitoring, "
    "accessibility, bluetooth, speechRecognition, location, localNetwork, keychain, adminRights, other\n";

// A run with captured output and fixed platform services.
struct Outcome {
    int status = 0;
    std::string out;
    std::string err;
};

class CliTests : public ::testing::Test {
protected:
    // Standard output goes to `out` when it is given, and is captured otherwise.
    Outcome run(std::vector<std::string> arguments, std::optional<Output> out = std::nullopt) {
        Outcome result;
        CliContext context{
            .arguments = std::move(arguments),
            .environment = {},
            .out = out ? *out : Output([&](std::string_view text) { result.out += text; }),
            .err = Output([&](std::string_view text) { result.err += text; }),
            .standardOutputIsTerminal = false,
            .platform = fake.platform(),
            .scanEnvironment = {},
        };
        result.status = cli::run(context);
        return result;
    }

    static RunningProcess process(int32_t pid, const std::string& path) {
        return RunningProcess({.pid = pid, .ppid = 1, .path = path});
    }

    test::FakePlatform fake;
};

TEST_F(CliTests, UsageAndTheStatusOfEachCommandWord) {
    struct Case {
        std::vector<std::string> words;
        int status;
        std::string out;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{}, 2, kUsage, ""},
        {{"help"}, 0, kUsage, ""},
        {{"-h"}, 0, kUsage, ""},
        {{"--help", "more"}, 0, kUsage, ""},
        {{"Scan"}, 2, kUsage, "error: unknown command: Scan\n"},
        {{"parse"}, 2, kUsage, ""},
        {{"resolve"}, 2, kUsage, ""},
        {{"scan"}, 2, kUsage, ""},
        {{"scan", "--json", "--service", "camera"}, 2, kUsage, ""},
        {{"scan", "--help"}, 2, kUsage, ""},
        {{"scan", "Zoom", "--service", "cam"}, 2, "", "error: unknown service cam\n"},
        {{"history", "--limit", "x"}, 0, "no scans yet\n", ""},
    };
    for (const auto& c : cases) {
        const auto result = run(c.words);
        const auto words = ::testing::PrintToString(c.words);
        EXPECT_EQ(result.status, c.status) << words;
        EXPECT_EQ(result.out, c.out) << words;
        EXPECT_EQ(result.err, c.err) << words;
    }
}

// What a command prints has to reach standard output: when it cannot be written (a full disk), the command says
// so on standard error and fails, whatever it found; a command that failed already keeps its status.
TEST_F(CliTests, AStandardOutputThatCannotBeWrittenFailsTheCommand) {
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0) GTEST_SKIP() << "this system has no /dev/full";
    const std::string said = "error: cannot write to standard output: No space left on device\n";
    const struct {
        std::vector<std::string> words;
        int status;
        std::string err;
    } cases[] = {
        {{"parse", "\u201CExample\u201D would like to access the camera."}, 1, said},
        {{"history"}, 1, said},
        {{"help"}, 1, said},
        {{"parse", "Example needs your attention"}, 1, said},
        {{}, 2, said},
        {{"Scan"}, 2, "error: unknown command: Scan\n" + said},
    };
    for (const auto& c : cases) {
        const auto result = run(c.words, Output::fileDescriptor(full));
        EXPECT_EQ(result.status, c.status) << testing::PrintToString(c.words);
        EXPECT_EQ(result.err, c.err) << testing::PrintToString(c.words);
    }
    ::close(full);
}

TEST_F(CliTests, ParsePrintsWhatTheTitleSays) {
    auto result = run({"parse", "“Example” would like to access the camera.", "body", "ignored"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              "requester: Example\n"
              "service:   camera (Camera)\n"
              "phrase:    access the camera\n"
              "pattern:   #1 (en)\n");
    EXPECT_EQ(result.err, "");

    result = run({"parse", "“Example” wants access to control “Finder”."});
    EXPECT_EQ(result.out,
              "requester: Example\n"
              "service:   appleEvents (AppleEvents)\n"
              "phrase:    Finder\n"
              "target:    Finder\n"
              "pattern:   #0 (en)\n");
}

TEST_F(CliTests, ParseWithoutAMatchAsksForTheTitleAsAFixture) {
    for (const std::string title : {"Example needs your attention", "--json"}) {
        const auto result = run({"parse", title});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "no pattern matched. Contribute this text as a fixture: see CONTRIBUTING.md\n");
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(CliTests, ResolvePrintsTheSubjectAndEveryCandidate) {
    fake.processes->processes = {process(10, "/opt/a/zoom"), process(20, "/opt/b/zoom")};
    const auto result = run({"resolve", "zoom", "ignored"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              "zoom\n"
              "  path:     /opt/a/zoom\n"
              "  bundle:   -\n"
              "  id:       -\n"
              "  pid:      10\n"
              "  strategy: running_process_basename (medium)\n"
              "  candidate: /opt/a/zoom [running_process_basename, high]\n"
              "  candidate: /opt/b/zoom [running_process_basename, high]\n");
}

TEST_F(CliTests, OutsideTextIsPrintedWithItsControlAndDirectionCharactersVisible) {
    // A program whose file name moves the cursor, returns the carriage and reverses the text would otherwise print
    // as another name.
    const std::string name = "Saf\x1B[2Ki\rx\xE2\x80\xAEgpj.app\n";
    const std::string shown = "Saf\\u{1B}[2Ki\\u{D}x\\u{202E}gpj.app\\u{A}";
    fake.processes->processes = {process(10, "/tmp/" + name), process(20, "/opt/\xFF/" + name)};
    auto result = run({"resolve", name});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              shown + "\n"
              "  path:     /tmp/" + shown + "\n"
              "  bundle:   -\n"
              "  id:       -\n"
              "  pid:      10\n"
              "  strategy: running_process_basename (medium)\n"
              "  candidate: /tmp/" + shown + " [running_process_basename, high]\n"
              "  candidate: /opt/\\x{FF}/" + shown + " [running_process_basename, high]\n");

    result = run({"parse", "\u201CEx\x1B[8mample\u2067\u201D would like to access the camera."});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              "requester: Ex\\u{1B}[8mample\\u{2067}\n"
              "service:   camera (Camera)\n"
              "phrase:    access the camera\n"
              "pattern:   #1 (en)\n");

    result = run({"\x1B[2Jscan"});
    EXPECT_EQ(result.err, "error: unknown command: \\u{1B}[2Jscan\n");

    // A failure that names a folder under the home folder shows the home as "~", whatever its name: here the name
    // clears the screen, and a file stands where the data folder's parent should be, so the history cannot be listed.
    auto platform = std::make_shared<Platform>(*fake.platform());
    platform->home = fake.home.str() + "/\x1B[2J";
    fake.home.write("\x1B[2J/.veyra", "");
    std::string err;
    CliContext context;
    context.arguments = {"history"};
    context.out = Output([](std::string_view) {});
    context.err = Output([&](std::string_view text) { err += text; });
    context.platform = platform;
    EXPECT_EQ(cli::run(context), 1);
    EXPECT_EQ(err, "error: cannot create the folder ~/.veyra/Veyra/scans: Not a directory\n");
}

TEST_F(CliTests, ResolveTakesItsWordAsGivenAndPrintsNotIdentified) {
    fake.applications->byName["--json"] = {"/Applications/--json.app"};
    auto result = run({"resolve", "--json"});
    EXPECT_EQ(result.out,
              "--json\n"
              "  path:     /Applications/--json.app\n"
              "  bundle:   -\n"
              "  id:       -\n"
              "  pid:      -\n"
              "  strategy: installed_app (medium)\n"
              "  candidate: /Applications/--json.app [installed_app, medium]\n");

    fake.processes->failure = "cannot list";
    fake.applications->failure = "cannot search";
    result = run({"resolve", "Nothing"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "not identified\n");
    EXPECT_EQ(result.err, "");
}

}  // namespace
}  // namespace veyra::cli
