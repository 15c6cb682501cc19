#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "VeyraCore/Store/ScanRecord.hpp"
#include "VeyraCore/Support/Command.hpp"
#include "support/AppBundle.hpp"
#include "support/StartedChild.hpp"
#include "support/TempDir.hpp"
#include "support/TerminalStart.hpp"

namespace veyra {
namespace {

// The built program, run as a new user would run it: a fresh home folder and a plain environment.
class BinaryTests : public ::testing::Test {
protected:
    CommandOutput veyraCli(const std::vector<std::string>& words) const {
        Command::Environment environment = {{"PATH", "/usr/bin:/bin"}, {"HOME", home.str()}, {"LANG", "C.UTF-8"}};
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name)) environment[name] = value;
        }
        return Command::run(VEYRA_CLI_BINARY, words, std::chrono::seconds(30), environment);
    }

    // How a run ended whose standard output went elsewhere than to the test.
    struct Ended {
        int status = -1;  // the exit status, or -1 when a signal ended it
        int signal = 0;   // the signal that ended it, or 0
        std::string err;  // what it wrote on standard error
    };

    // The program with its standard output on `output` (a descriptor open for writing), as a shell redirection
    // would give it, and with SIGPIPE left to its default action or, as a parent may leave it, ignored.
    Ended veyraCliWritingTo(int output, const std::vector<std::string>& words, bool brokenPipeIgnored = false) const {
        const auto errPath = home.path() / "stderr";
        std::vector<std::string> argumentTexts;
        if (brokenPipeIgnored) argumentTexts = {"/bin/sh", "-c", "trap '' PIPE; exec \"$0\" \"$@\""};
        argumentTexts.push_back(VEYRA_CLI_BINARY);
        argumentTexts.insert(argumentTexts.end(), words.begin(), words.end());
        std::vector<std::string> environmentTexts = {"PATH=/usr/bin:/bin", "HOME=" + home.str(), "LANG=C.UTF-8"};
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name)) environmentTexts.push_back(std::string(name) + "=" + value);
        }
        std::vector<char*> argv, envp;
        for (auto& text : argumentTexts) argv.push_back(text.data());
        argv.push_back(nullptr);
        for (auto& text : environmentTexts) envp.push_back(text.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults, none;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        Ended ended;
        EXPECT_EQ(spawned, 0);
        if (spawned != 0) return ended;
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFEXITED(status)) ended.status = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
        std::ifstream file(errPath);
        ended.err.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        std::filesystem::remove(errPath);
        return ended;
    }

    // Starts a copy of sleep at `path`, so that a process of that name runs until the test ends.
    pid_t startProbe(const std::filesystem::path& path) {
        std::filesystem::create_directories(path.parent_path());
        std::filesystem::copy_file("/bin/sleep", path);
        pid_t pid = 0;
        char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>("60"), nullptr};
        EXPECT_EQ(posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);
        probes.push_back(pid);
        // Looked for once it runs as the program, not while its exec is still setting it up.
        EXPECT_TRUE(test::waitUntilChildIsProgram(pid, path));
        return pid;
    }

    void TearDown() override {
        for (const auto pid : probes) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // The record files a scan left in the home folder's data folder.
    std::vector<std::string> storedScans() const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(home.path() / ".veyra/Veyra/scans", error))
            names.push_back(entry.path().filename());
        return names;
    }

    test::TempDir home;
    test::TempDir programs;
    std::vector<pid_t> probes;
};

// Whether a process of the group still runs. A zombie does not count: an orphan's new parent may never reap it.
bool groupRuns(pid_t group) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process that ends while its file is read fails the read (ESRCH), which the stream throws: it runs
        // no more.
        std::string stat;
        try {
            std::ifstream file(entry.path() / "stat");
            stat.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        } catch (const std::exception&) {
            continue;
        }
        const auto end = stat.rfind(')');
        if (end == std::string::npos) continue;
        std::istringstream fields(stat.substr(end + 1));
        char state = 0;
        pid_t parent = 0, processGroup = 0;
        if (fields >> state >> parent >> processGroup && processGroup == group && state != 'Z' && state != 'X')
            return true;
    }
    return false;
}

TEST_F(BinaryTests, ParseReadsEachBuiltinTitleForm) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"“Example” wants access to control “Finder”.",
         "requester: Example\nservice:   appleEvents (AppleEvents)\nphrase:    Finder\ntarget:    Finder\n"
         "pattern:   #0 (en)\n"},
        {"“Example” would like to access the camera.",
         "requester: Example\nservice:   camera (Camera)\nphrase:    access the camera\npattern:   #1 (en)\n"},
        {"“Example” wants to use your microphone.",
         "requester: Example\nservice:   microphone (Microphone)\nphrase:    use your microphone\npattern:   #2 (en)\n"},
        {"“Example” would like access to your calendar.",
         "requester: Example\nservice:   calendar (Calendar)\nphrase:    your calendar\npattern:   #3 (en)\n"},
        {"“Example” wants access to files on a removable volume.",
         "requester: Example\nservice:   removableVolumes (SystemPolicyRemovableVolumes)\n"
         "phrase:    files on a removable volume\npattern:   #4 (en)\n"},
        {"“Example” is requesting full disk access.",
         "requester: Example\nservice:   fullDiskAccess (SystemPolicyAllFiles)\nphrase:    full disk access\n"
         "pattern:   #5 (en)\n"},
        {"Allow “Example” to find devices on local networks?",
         "requester: Example\nservice:   localNetwork (LocalNetwork)\nphrase:    find devices on local networks\n"
         "pattern:   #6 (en)\n"},
        {"Example wants to access key “Example Safe Storage” in your keychain.",
         "requester: Example\nservice:   keychain (Keychain)\n"
         "phrase:    access key “Example Safe Storage” in your keychain\npattern:   #7 (en)\n"},
        {"Example wants to make changes.",
         "requester: Example\nservice:   adminRights (AdminRights)\nphrase:    make changes\npattern:   #8 (en)\n"},
        {"״דוגמה״ מבקשת גישה למצלמה.",
         "requester: דוגמה\nservice:   other (Other)\nphrase:    מבקשת גישה למצלמה.\npattern:   #9 (und)\n"},
    };
    for (const auto& [title, expected] : cases) {
        const auto output = veyraCli({"parse", title});
        EXPECT_EQ(output.status, 0) << title;
        EXPECT_EQ(output.stdout, expected) << title;
        EXPECT_EQ(output.stderr, "") << title;
    }
}

TEST_F(BinaryTests, ExitStatusesOfTheFrame) {
    auto output = veyraCli({"parse", "Example needs your attention"});
    EXPECT_EQ(output.status, 1);
    EXPECT_EQ(output.stdout, "no pattern matched. Contribute this text as a fixture: see CONTRIBUTING.md\n");

    output = veyraCli({});
    EXPECT_EQ(output.status, 2);
    EXPECT_EQ(output.stdout.rfind("veyra-cli \u2013 who is really asking?\n\nusage:\n", 0), 0u);
    EXPECT_TRUE(output.stdout.ends_with("keychain, adminRights, other\n"));
    const auto usage = output.stdout;

    output = veyraCli({"help"});
    EXPECT_EQ(output.status, 0);
    EXPECT_EQ(output.stdout, usage);

    output = veyraCli({"Scan"});
    EXPECT_EQ(output.status, 2);
    EXPECT_EQ(output.stderr, "error: unknown command: Scan\n");
    EXPECT_EQ(output.stdout, usage);

    for (const std::string command : {"parse", "resolve", "scan"}) {
        output = veyraCli({command});
        EXPECT_EQ(output.status, 2) << command;
        EXPECT_EQ(output.stdout, usage) << command;
    }
}

TEST_F(BinaryTests, ResolveFindsARunningProcessByItsName) {
    const auto name = "veyra-probe-" + std::to_string(getpid());
    const auto path = programs.path() / name;
    const auto pid = startProbe(path);
    const auto output = veyraCli({"resolve", name});
    EXPECT_EQ(output.status, 0);
    EXPECT_EQ(output.stdout, name + "\n" +
                                 "  path:     " + path.string() + "\n" +
                                 "  bundle:   -\n"
                                 "  id:       -\n"
                                 "  pid:      " + std::to_string(pid) + "\n" +
                                 "  strategy: running_process_basename (high)\n"
                                 "  candidate: " + path.string() + " [running_process_basename, high]\n");
    EXPECT_EQ(output.stderr, "");
}

TEST_F(BinaryTests, ResolveFindsAHelperByItsBundlesNameAndSaysWhenNothingMatches) {
    const auto suffix = std::to_string(getpid());
    const auto bundle = test::AppBundle{.identifier = "com.example.probe",
                                        .displayName = "Probe Meetings " + suffix,
                                        .shortVersion = "1.2"}
                            .writeTo(programs, "Probe Meetings.app");
    const auto helper = std::filesystem::path(bundle) / "Contents/MacOS" / ("probe-helper-" + suffix);
    const auto pid = startProbe(helper);

    auto output = veyraCli({"resolve", "PROBE MEETINGS " + suffix});
    EXPECT_EQ(output.status, 0);
    EXPECT_EQ(output.stdout, "Probe Meetings " + suffix + "\n" +
                                 "  path:     " + helper.string() + "\n" +
                                 "  bundle:   " + bundle + "\n" +
                                 "  id:       com.example.probe\n"
                                 "  pid:      " + std::to_string(pid) + "\n" +
                                 "  strategy: helper_in_bundle (medium)\n"
                                 "  candidate: " + helper.string() + " [helper_in_bundle, medium]\n");

    output = veyraCli({"resolve", "No Such Program " + suffix});
    EXPECT_EQ(output.status, 0);
    EXPECT_EQ(output.stdout, "not identified\n");
    EXPECT_EQ(output.stderr, "");
}

TEST_F(BinaryTests, DoctorAndHistoryOnAFreshHome) {
    // Whatever agents this machine has, every row is there in its order; none of them is run unverified.
    auto output = veyraCli({"doctor"});
    EXPECT_EQ(output.status, 0);
    EXPECT_EQ(output.stderr, "");
    const std::vector<std::string> labels = {
        "data:            ", "log:             ", "engine setting:  ", "claude code:     ",
        "codex cli:       ", "gemini cli:      ", "apple intel.:    ", "api key:         ",
        "virustotal key:  ", "active engine:   ", "accessibility:   ", "scans stored:    "};
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = output.stdout.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(output.stdout.substr(start, end - start));
    }
    ASSERT_EQ(lines.size(), labels.size()) << output.stdout;
    for (std::size_t index = 0; index < labels.size(); ++index) {
        EXPECT_EQ(lines[index].substr(0, 17), labels[index]) << lines[index];
    }
    EXPECT_EQ(lines[0], "data:            " + home.str() + "/.veyra/Veyra");
    EXPECT_EQ(lines[2], "engine setting:  auto, depth balanced \u2192 claude-opus-5");
    EXPECT_EQ(lines[11], "scans stored:    0");

    output = veyraCli({"history", "--limit", "abc"});
    EXPECT_EQ(output.status, 0);
    EXPECT_EQ(output.stdout, "no scans yet\n");
    EXPECT_EQ(output.stderr, "");
}

TEST_F(BinaryTests, ScanOfARealFileWithoutAIStoresOneRecordUnlessToldNotTo) {
    auto output = veyraCli({"scan", "/bin/ls", "--no-ai", "--json"});
    EXPECT_EQ(output.status, 0) << output.stderr;
    const auto record = ScanRecord::fromJSON(JSONValue::parse(output.stdout));
    ASSERT_TRUE(record.subject);
    EXPECT_EQ(record.subject->path, "/bin/ls");
    EXPECT_TRUE(record.hardScore);
    EXPECT_EQ(record.prompt.title, "\u201Cls\u201D would like to access other.");
    EXPECT_TRUE(std::regex_search(output.stderr, std::regex("^  [0-9]\\.[0-9]{2}s  "))) << output.stderr;  // under 10 s
    EXPECT_NE(output.stderr.find("s  subject  ls \u00B7 /bin/ls  [manual_path, high]\n"), std::string::npos);
    EXPECT_NE(output.stderr.find("s  model    skipped: AI off \u00B7 evidence only\n"), std::string::npos);
    EXPECT_NE(output.stderr.find("s  done     " + record.id.lowercasedString() + "\n"), std::string::npos);
    EXPECT_EQ(storedScans(), std::vector<std::string>{record.id.uuidString() + ".json"});

    output = veyraCli({"scan", "/bin/ls", "--no-ai", "--no-store"});
    EXPECT_EQ(output.status, 0) << output.stderr;
    EXPECT_EQ(output.stderr, "");
    EXPECT_NE(output.stdout.find("s  subject  ls \u00B7 /bin/ls  [manual_path, high]\n"), std::string::npos);
    EXPECT_EQ(storedScans().size(), 1u);
}

// "> /dev/full", or a full disk: whatever the command found, what it printed is not there, and it says so and fails.
TEST_F(BinaryTests, AStandardOutputThatCannotBeWrittenFailsEveryCommand) {
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0) GTEST_SKIP() << "this system has no /dev/full";
    const std::string said = "error: cannot write to standard output: No space left on device\n";
    const std::vector<std::vector<std::string>> commands = {
        {"scan", "/bin/ls", "--no-ai", "--json", "--no-store"},
        {"scan", "/bin/ls", "--no-ai", "--no-store"},
        {"doctor"},
        {"history"},
        {"parse", "\u201CExample\u201D would like to access the camera."},
        {"help"},
    };
    for (const auto& words : commands) {
        const auto ended = veyraCliWritingTo(full, words);
        EXPECT_EQ(ended.status, 1) << words.front();
        EXPECT_TRUE(ended.err.ends_with(said)) << ended.err;
        // Said once, after whatever else the command had to say there (a scan's events with --json).
        EXPECT_EQ(ended.err.find("error:"), ended.err.size() - said.size()) << ended.err;
    }
    ::close(full);
}

// "| head" that has read what it wanted: the program ends as it always has, by the signal, or, where its parent
// ignores that signal, goes on writing to nowhere and succeeds. Neither is said as an error.
TEST_F(BinaryTests, AClosedPipeOnStandardOutputEndsTheProgramAsBefore) {
    for (const bool ignored : {false, true}) {
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        ::close(ends[0]);
        const auto ended = veyraCliWritingTo(ends[1], {"help"}, ignored);
        ::close(ends[1]);
        if (ignored) {
            EXPECT_EQ(ended.status, 0);
        } else {
            EXPECT_EQ(ended.signal, SIGPIPE);
        }
        EXPECT_EQ(ended.err, "") << ignored;
    }
}

TEST_F(BinaryTests, ScanOfABundleTakesItsFactsAndStoresNothingWithNoStore) {
    const auto bundle = test::AppBundle{.identifier = "com.example.probe",
                                        .displayName = "Probe Meetings",
                                        .shortVersion = "3.4",
                                        .executable = "probe"}
                            .writeTo(programs, "Probe.app");
    programs.write("Probe.app/Contents/MacOS/probe", "#!/bin/sh\n");

    const auto output = veyraCli({"scan", bundle, "--no-ai", "--no-store", "--json", "--service", "camera"});
    EXPECT_EQ(output.status, 0) << output.stderr;
    const auto record = ScanRecord::fromJSON(JSONValue::parse(output.stdout));
    ASSERT_TRUE(record.subject);
    EXPECT_EQ(record.subject->path, bundle);
    EXPECT_EQ(record.subject->bundlePath, bundle);
    EXPECT_EQ(record.subject->bundleID, "com.example.probe");
    EXPECT_EQ(record.subject->version, "3.4");
    EXPECT_EQ(record.prompt.title, "\u201CProbe Meetings\u201D would like to access camera.");
    EXPECT_TRUE(record.hardScore);
    EXPECT_FALSE(record.evidence.empty());
    EXPECT_TRUE(storedScans().empty());
}

// An exit signal: the signal and its name.
struct ExitSignal {
    int number;
    const char* name;
};

void PrintTo(const ExitSignal& signal, std::ostream* out) { *out << signal.name; }

class InterruptedScan : public BinaryTests, public ::testing::WithParamInterface<ExitSignal> {};

TEST_P(InterruptedScan, EndsTheAgentsProcessGroupAndRemovesItsWorkingFolder) {
    const int signal = GetParam().number;
    // An agent that answers its version probe, then notes its process group and waits on a child of its own.
    const auto started = home.path() / "agent-group";
    home.script(".local/bin/codex", "#!/bin/sh\n"
                                    "if [ \"$1\" = --version ]; then echo codex-cli 0.9.0; exit 0; fi\n"
                                    "sleep 60 &\n"
                                    "echo $$ > \"" + started.string() + ".new\" && mv \"" + started.string() +
                                        ".new\" \"" + started.string() + "\"\n"
                                    "wait\n");
    // A scratch base of the test's own, to see that the agent's working folder goes with it.
    const auto scratch = home.path() / "tmp";
    std::filesystem::create_directory(scratch);
    std::filesystem::permissions(scratch, std::filesystem::perms::owner_all);
    const std::string path = "PATH=/usr/bin:/bin", homeVariable = "HOME=" + home.str();
    std::vector<std::string> entries = {path, homeVariable, "LANG=C.UTF-8", "TMPDIR=" + scratch.string()};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) entries.push_back(std::string(name) + "=" + value);
    }
    std::vector<char*> environment;
    for (auto& entry : entries) environment.push_back(entry.data());
    environment.push_back(nullptr);
    std::string program = VEYRA_CLI_BINARY;
    std::vector<std::string> words = {program, "scan", "/bin/ls", "--engine", "codex", "--no-store"};
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    // As a terminal starts it: default dispositions, nothing blocked, output to a file.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (home.path() / "out").c_str(), O_WRONLY | O_CREAT, 0600);
    const test::TerminalStart asFromATerminal;
    pid_t cli = 0;
    ASSERT_EQ(posix_spawn(&cli, program.c_str(), &actions, asFromATerminal.attributes(), argv.data(),
                          environment.data()),
              0);
    posix_spawn_file_actions_destroy(&actions);

    const auto waitUntil = [](auto done, std::chrono::seconds bound) {
        for (const auto end = std::chrono::steady_clock::now() + bound;;) {
            if (done()) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    const bool agentStarted = waitUntil([&] { return std::filesystem::exists(started); }, std::chrono::seconds(60));
    int status = 0;
    if (agentStarted) kill(cli, signal);
    const bool cliEnded = waitUntil([&] { return waitpid(cli, &status, WNOHANG) == cli; },
                                    std::chrono::seconds(20));
    if (!cliEnded) {
        kill(cli, SIGKILL);
        waitpid(cli, &status, 0);
    }
    ASSERT_TRUE(agentStarted) << test::readFile(home.path() / "out");
    const pid_t group = std::stoi(test::readFile(started));
    const bool groupEnded = waitUntil([&] { return !groupRuns(group); }, std::chrono::seconds(10));
    if (!groupEnded) kill(-group, SIGKILL);

    EXPECT_TRUE(cliEnded);
    // Ended by the signal, as a shell reports with 128 + its number (130 for SIGINT), and with no core file.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_FALSE(WIFSIGNALED(status) && WCOREDUMP(status)) << status;
    EXPECT_TRUE(groupEnded) << "the agent's process group outlived veyra-cli";
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(scratch / "veyra-cli-agents")) {
        left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{}) << "the agent's working folder outlived veyra-cli";
}

INSTANTIATE_TEST_SUITE_P(BinaryTests, InterruptedScan,
                         ::testing::Values(ExitSignal{SIGINT, "SIGINT"}, ExitSignal{SIGTERM, "SIGTERM"},
                                           ExitSignal{SIGHUP, "SIGHUP"}, ExitSignal{SIGQUIT, "SIGQUIT"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A folder that every user may pass through, as may every folder above it: the temporary folder where it is so,
// else the shared /tmp (a careful user's TMPDIR is a private folder, mode 0700).
std::optional<std::filesystem::path> folderEveryoneReaches() {
    const auto reachable = [](const std::filesystem::path& folder) {
        std::error_code error;
        for (auto step = std::filesystem::canonical(folder, error); !error; step = step.parent_path()) {
            struct stat info {};
            if (::stat(step.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) return false;
            if (step == step.parent_path()) return true;
        }
        return false;
    };
    for (const auto& folder : {std::filesystem::temp_directory_path(), std::filesystem::path("/tmp")}) {
        if (reachable(folder)) return folder;
    }
    return std::nullopt;
}

TEST_F(BinaryTests, AProgramItStartsCannotReadItsEnvironment) {
    // The keys veyra-cli holds are in its environment; Codex is given its own key only. The test runs veyra-cli as
    // a user other than root (root reads any process's environment), here `nobody` when the test runs as root.
    uid_t user = ::geteuid();
    gid_t group = ::getegid();
    if (user == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        user = nobody->pw_uid;
        group = nobody->pw_gid;
    }
    // Its home, the program and its agent in a folder that user can reach whatever this test's TMPDIR.
    const auto base = folderEveryoneReaches();
    ASSERT_TRUE(base) << "no folder that every user may pass through";
    const test::TempDir userHome(*base);
    userHome.script(".local/bin/codex", "#!/bin/sh\n"
                                        "if [ \"$1\" = --version ]; then\n"
                                        "  echo $PPID > \"$HOME/parent\"\n"
                                        "  if cat /proc/$PPID/environ > \"$HOME/read\"; then echo read;"
                                        " else echo refused; fi > \"$HOME/outcome\"\n"
                                        "  echo codex-cli 0.9.0\n"
                                        "fi\n");
    // The program where the user can run it whatever the build folder's permissions; it stays root's.
    const auto program = userHome.path() / "veyra-cli";
    std::error_code linking;
    std::filesystem::create_hard_link(VEYRA_CLI_BINARY, program, linking);
    if (linking) std::filesystem::copy_file(VEYRA_CLI_BINARY, program);
    std::filesystem::create_directory(userHome.path() / "tmp");
    std::vector<std::string> notGiven;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(userHome.path())) {
        if (entry.path() == program) continue;
        if (::lchown(entry.path().c_str(), user, group) != 0) notGiven.push_back(entry.path());
    }
    ASSERT_EQ(notGiven, std::vector<std::string>{});
    ASSERT_EQ(::chown(userHome.path().c_str(), user, group), 0);

    const std::string marker = "sk-ant-kept-from-codex-" + std::to_string(::getpid());
    std::vector<std::string> entries = {"PATH=/usr/bin:/bin", "HOME=" + userHome.str(), "LANG=C.UTF-8",
                                        "TMPDIR=" + (userHome.path() / "tmp").string(),
                                        "OPENAI_API_KEY=sk-codex-own", "ANTHROPIC_API_KEY=" + marker};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) entries.push_back(std::string(name) + "=" + value);
    }
    std::vector<char*> environment;
    for (auto& entry : entries) environment.push_back(entry.data());
    environment.push_back(nullptr);
    std::string path = program.string(), command = "doctor";
    char* argv[] = {path.data(), command.data(), nullptr};
    const std::string out = (userHome.path() / "out").string();

    // Only system calls between the fork and the exec.
    const pid_t cli = ::fork();
    ASSERT_GE(cli, 0);
    if (cli == 0) {
        const int file = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (file < 0 || ::dup2(file, STDOUT_FILENO) < 0 || ::dup2(file, STDERR_FILENO) < 0) ::_exit(126);
        if (::setgroups(0, nullptr) != 0 && ::geteuid() == 0) ::_exit(126);
        if (::setgid(group) != 0 || ::setuid(user) != 0) ::_exit(126);
        ::execve(path.c_str(), argv, environment.data());
        ::_exit(127);
    }
    int status = 0;
    bool ended = false;
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         !(ended = ::waitpid(cli, &status, WNOHANG) == cli) && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ended) {
        ::kill(cli, SIGKILL);
        ::waitpid(cli, &status, 0);
    }
    // The doctor ends as it should, its leak check under the sanitizers included.
    ASSERT_TRUE(ended);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << test::readFile(out);
    ASSERT_EQ(test::readFile(userHome.path() / "parent"), std::to_string(cli) + "\n") << test::readFile(out);
    EXPECT_EQ(test::readFile(userHome.path() / "outcome"), "refused\n");
    EXPECT_EQ(test::readFile(userHome.path() / "read").find(marker), std::string::npos);
}

}  // namespace
}  // namespace veyra
