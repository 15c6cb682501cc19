#include <glob.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "VeyraCore/Support/Command.hpp"
#include "VeyraMac/Checks/PersistenceCheck.hpp"
#include "support/CheckContexts.hpp"
#include "support/RefusingFileAccess.hpp"
#include "support/TempDir.hpp"

namespace veyra {
namespace {

using test::TempDir;

// Launch agents judged by running them: each agent's command is run here as launchd runs a job (its program, or its
// first argument, with its arguments, in its working folder or "/", HOME set, and each argument expanded as glob(3)
// with GLOB_TILDE expands it under "EnableGlobbing"), with `open` and `osascript` as stubs first on PATH and the
// app's program a stub that records that it ran. So whether an agent launches the app is what running it gives, not
// what the check's rules say, and the check must agree: "launches automatically" where it does, a plain pass where it
// does not. What cannot run here is stated with its reason: APFS folds letter case and Unicode normalization where
// this machine's file system does not, and no AppleScript runs here (the stub records the script it is given, and an
// AppleScript that tells an application by its identifier to launch launches it).

// `open` as macOS has it, as far as the agents use it: it opens the app when given its bundle's identifier (after
// "-b" or "--bundle", letter case aside, as Launch Services finds it) or a path that leads to its bundle or into it
// (every component there, links followed as the kernel follows them). Each run's arguments are recorded.
const char* const openStub = R"sh(#!/bin/sh
printf 'open' >> "$JUDGE_RECORD.calls"
for word in "$@"; do printf ' [%s]' "$word" >> "$JUDGE_RECORD.calls"; done
echo >> "$JUDGE_RECORD.calls"
lower() { printf '%s' "$1" | tr 'A-Z' 'a-z'; }
bundle_next=0
for word in "$@"; do
  if [ "$bundle_next" = 1 ]; then
    bundle_next=0
    if [ "$(lower "$word")" = "$(lower "$JUDGE_ID")" ]; then echo launched >> "$JUDGE_RECORD"; fi
    continue
  fi
  case "$word" in
    --args) break ;;
    -b|--bundle) bundle_next=1 ;;
    -*) ;;
    *) real=$(readlink -e -- "$word") && case "$real/" in "$JUDGE_BUNDLE"/*) echo launched >> "$JUDGE_RECORD" ;; esac ;;
  esac
done
)sh";

const char* const osascriptStub = R"sh(#!/bin/sh
while [ $# -gt 0 ]; do
  if [ "$1" = -e ]; then printf '%s\n' "$2" >> "$JUDGE_RECORD.scripts"; shift; fi
  shift
done
)sh";

const char* const programStub = "#!/bin/sh\necho ran >> \"$JUDGE_RECORD\"\n";

struct Agent {
    std::string name;
    std::vector<std::string> arguments;  // "DIR" stands for the test's folder, "REL" for it without its leading "/"
    std::optional<std::string> program = std::nullopt;
    std::optional<std::string> workingDirectory = std::nullopt;
    bool globbing = false;
    bool launches = true;  // what running it gives (or, where it cannot run here, what macOS gives)
    std::string identifier = "com.acme.notes";
    std::string app = "Acme Notes";  // the app in ~/Applications
    // Where it cannot run here: why. Its truth is `launches`, stated.
    std::string stated = "";
    // The AppleScript `osascript` is given, whose truth is stated.
    std::string appleScript = "";
    bool refusedList = false;    // the scan may not read the list
    bool refusedFolder = false;  // the scan may not list the launch folder
};

std::string xmlEscaped(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        if (c == '&') escaped += "&amp;";
        else if (c == '<') escaped += "&lt;";
        else if (c == '>') escaped += "&gt;";
        else escaped += c;
    }
    return escaped;
}

std::string replacing(std::string text, const std::string& dir) {
    for (std::size_t at; (at = text.find("DIR")) != std::string::npos;) text.replace(at, 3, dir);
    for (std::size_t at; (at = text.find("REL")) != std::string::npos;) text.replace(at, 3, dir.substr(1));
    return text;
}

class PersistenceJudge : public ::testing::Test {
protected:
    PersistenceJudge() {
        for (const std::string app : {"Acme Notes", "Acm\u00e9 Notes"}) {
            dir.script("home/Applications/" + app + ".app/Contents/MacOS/" + app, programStub);
            dir.write("home/Applications/" + app + ".app/Contents/Info.plist", "<plist/>");
        }
        dir.script("stubs/open", openStub);
        dir.script("stubs/osascript", osascriptStub);
        const std::string bundle = home() + "/Applications/Acme Notes.app";
        dir.link("links/app", bundle);
        dir.link("links/macos", bundle + "/Contents/MacOS");
        dir.link("links/applications", home() + "/Applications");
        std::filesystem::create_directories(dir.path() / "bin");
        std::filesystem::create_hard_link(bundle + "/Contents/MacOS/Acme Notes", dir.path() / "bin/notes");
        std::filesystem::create_directories(agents());
    }

    std::string home() const { return dir.str() + "/home"; }
    std::string agents() const { return home() + "/Library/LaunchAgents"; }
    std::string record() const { return dir.str() + "/record"; }

    // Runs the agent as launchd runs its job; whether the app launched, and the scripts `osascript` was given.
    std::pair<bool, std::string> run(const Agent& agent) const {
        std::filesystem::remove(record());
        std::filesystem::remove(record() + ".scripts");
        std::vector<std::string> words;
        for (const auto& argument : agent.arguments) {
            const std::string word = replacing(argument, dir.str());
            if (!agent.globbing) {
                words.push_back(word);
                continue;
            }
            // launchd's glob(3) with GLOB_TILDE takes "~" as its own HOME: the agent's home folder here.
            const std::string pattern = word.starts_with("~/") ? home() + word.substr(1) : word;
            glob_t found{};
            if (::glob(pattern.c_str(), GLOB_TILDE | GLOB_NOCHECK, nullptr, &found) == 0) {
                for (std::size_t index = 0; index < found.gl_pathc; ++index) words.emplace_back(found.gl_pathv[index]);
            }
            ::globfree(&found);
        }
        std::string executable = agent.program ? replacing(*agent.program, dir.str()) : words.at(0);
        // macOS's tools are the stubs here.
        if (executable == "/usr/bin/open") executable = dir.str() + "/stubs/open";
        if (executable == "/usr/bin/osascript") executable = dir.str() + "/stubs/osascript";
        std::vector<std::string> arguments(words.begin() + 1, words.end());
        const std::string folder = agent.workingDirectory ? replacing(*agent.workingDirectory, dir.str()) : "/";
        if (!executable.starts_with('/')) {
            // launchd starts a relative program from the job's working folder.
            arguments.insert(arguments.begin(), {"-c", "exec \"$0\" \"$@\"", executable});
            executable = "/bin/sh";
        }
        const Command::Environment environment{
            {"HOME", home()},
            {"PATH", dir.str() + "/stubs:/usr/bin:/bin"},
            {"JUDGE_RECORD", record()},
            {"JUDGE_BUNDLE", std::filesystem::canonical(home() + "/Applications/" + agent.app + ".app").string()},
            {"JUDGE_ID", agent.identifier},
        };
        const auto output = Command::run(executable, arguments, std::chrono::seconds(30), environment, folder);
        EXPECT_FALSE(output.timedOut);
        const bool launched = std::filesystem::exists(record());
        const std::string scripts =
            std::filesystem::exists(record() + ".scripts") ? test::readFile(record() + ".scripts") : "";
        return {launched, scripts};
    }

    // The check's answer for the agent's list: true for "launches automatically", false for a plain pass, nothing
    // for an incomplete search.
    std::optional<bool> verdict(const Agent& agent, std::string& summary) const {
        std::string entries = "<key>Label</key><string>com.acme.agent</string>";
        if (agent.program) entries += "<key>Program</key><string>" + xmlEscaped(*agent.program) + "</string>";
        entries += "<key>ProgramArguments</key><array>";
        for (const auto& argument : agent.arguments) entries += "<string>" + xmlEscaped(argument) + "</string>";
        entries += "</array>";
        if (agent.workingDirectory) {
            entries += "<key>WorkingDirectory</key><string>" + xmlEscaped(*agent.workingDirectory) + "</string>";
        }
        if (agent.globbing) entries += "<key>EnableGlobbing</key><true/>";
        const std::string list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>" +
                                 replacing(entries, dir.str()) + "</dict>\n</plist>\n";
        dir.write("home/Library/LaunchAgents/com.acme.agent.plist", list);
        auto files = std::make_shared<test::RefusingFileAccess>();
        if (agent.refusedList) files->refusedFile = agents() + "/com.acme.agent.plist";
        if (agent.refusedFolder) files->refusedFolder = agents();
        auto platform = std::make_shared<Platform>();
        platform->home = home();
        platform->files = files;
        const std::string bundle = home() + "/Applications/" + agent.app + ".app";
        auto subject = test::subjectAt(bundle + "/Contents/MacOS/" + agent.app);
        subject.bundlePath = bundle;
        subject.bundleID = agent.identifier;
        const auto item = PersistenceCheck({agents()}, platform).run(subject, test::checkContext(), {});
        summary = item.summary;
        const auto present = item.facts.find("persistence.present");
        if (present == item.facts.end()) return std::nullopt;
        return present->second == "true";
    }

    TempDir dir;
};

TEST_F(PersistenceJudge, TheCheckNamesEveryAgentThatLaunchesTheAppAndNoOther) {
    const std::string notes = "~/Applications/Acme\\ Notes.app";
    const std::vector<Agent> agents = {
        {.name = "a link to the app folder", .arguments = {"/usr/bin/open", "DIR/links/app"}},
        {.name = "lnk/.. where lnk is a link", .arguments = {"Acme Notes"},
         .program = "DIR/links/macos/../MacOS/Acme Notes"},
        {.name = "a hard link to the program", .arguments = {"notes"}, .program = "DIR/bin/notes"},
        {.name = "a path relative to /", .arguments = {"REL/home/Applications/Acme Notes.app/Contents/MacOS/Acme Notes"}},
        {.name = "WorkingDirectory with ./Acme Notes", .arguments = {"./Acme Notes"},
         .workingDirectory = "DIR/home/Applications/Acme Notes.app/Contents/MacOS"},
        {.name = "EnableGlobbing", .arguments = {"/usr/bin/open", "~/Applications/Acme*.app"}, .globbing = true},
        {.name = "no EnableGlobbing", .arguments = {"/usr/bin/open", "~/Applications/Acme*.app"}, .launches = false},
        {.name = "a pattern the shell expands", .arguments = {"/bin/sh", "-c", "open ~/Applications/Acme*.app"}},
        {.name = "a pattern in quotes", .arguments = {"/bin/sh", "-c", "open ~/Applications/\"Acme*\".app"},
         .launches = false},
        {.name = "a quote in a comment", .arguments = {"/bin/sh", "-c", "echo hi # it's 5\" tall\nopen " + notes}},
        {.name = "the command in a comment", .arguments = {"/bin/sh", "-c", "echo hi # open " + notes},
         .launches = false},
        {.name = "a shell run by a shell",
         .arguments = {"/bin/sh", "-c", "A=\"a'b\\\"c\" sh -c 'open " + notes + "'"}},
        {.name = "open -b without a dot", .arguments = {"/bin/sh", "-c", "open -b AcmeNotes"},
         .identifier = "AcmeNotes"},
        {.name = "open -b another identifier", .arguments = {"/bin/sh", "-c", "open -b AcmeNotesBeta"},
         .launches = false, .identifier = "AcmeNotes"},
        {.name = "osascript application id without a dot",
         .arguments = {"/bin/sh", "-c", "osascript -e 'tell application id \"AcmeNotes\" to launch'"},
         .identifier = "AcmeNotes", .appleScript = "tell application id \"AcmeNotes\" to launch\n"},
        {.name = "an identifier shorter than four characters", .arguments = {"/bin/sh", "-c", "open -b Acm"},
         .identifier = "Acm"},
        {.name = "an operator ends a word", .arguments = {"/bin/sh", "-c", "true;open " + notes}},
        {.name = "an operator ends a word before open -b", .arguments = {"/bin/sh", "-c", "true;open -b AcmeNotes"},
         .identifier = "AcmeNotes"},
        {.name = "a link to the folder above the app", .arguments = {"/usr/bin/open", "DIR/links/applications"},
         .launches = false},
        {.name = "another letter case", .arguments = {"/usr/bin/open", "DIR/home/applications/ACME NOTES.APP"},
         .stated = "APFS folds letter case; this machine's file system does not"},
        {.name = "another Unicode normalization",
         .arguments = {"/usr/bin/open", "DIR/home/Applications/Acme\u0301 Notes.app"}, .app = "Acm\u00e9 Notes",
         .stated = "APFS folds Unicode normalization; this machine's file system does not"},
        {.name = "a list the scan may not read", .arguments = {"/usr/bin/open", "DIR/links/app"}, .refusedList = true},
        {.name = "a launch folder the scan may not list", .arguments = {"/usr/bin/open", "DIR/links/app"},
         .refusedFolder = true},
    };
    for (const auto& agent : agents) {
        SCOPED_TRACE(agent.name);
        bool launches = agent.launches;
        if (agent.stated.empty()) {
            const auto [launched, scripts] = run(agent);
            if (!agent.appleScript.empty()) {
                // The AppleScript reached osascript whole; what it does is stated.
                EXPECT_EQ(scripts, agent.appleScript);
                EXPECT_FALSE(launched);
            } else {
                EXPECT_EQ(launched, agent.launches) << "the row's own truth";
                launches = launched;
            }
        }
        std::string summary;
        const auto named = verdict(agent, summary);
        if (agent.refusedList || agent.refusedFolder) {
            EXPECT_EQ(summary, "not registered to launch automatically (not every launch list was read)");
            EXPECT_EQ(named, std::nullopt);
        } else if (launches) {
            EXPECT_EQ(named, true) << summary;
        } else {
            EXPECT_EQ(named, false) << summary;
        }
    }
}

// zsh as macOS has it, where this machine has it.
TEST_F(PersistenceJudge, AShellWithinZsh) {
    if (::access("/bin/zsh", X_OK) != 0) GTEST_SKIP() << "no /bin/zsh on this machine (scripts/bootstrap installs it)";
    const Agent agent{.name = "zsh -c sh -c",
                      .arguments = {"/bin/zsh", "-c", "sh -c 'cd /tmp; open $HOME/Applications/Acme\\ Notes.app'"}};
    EXPECT_TRUE(run(agent).first);
    std::string summary;
    EXPECT_EQ(verdict(agent, summary), true) << summary;
}

}  // namespace
}  // namespace veyra
