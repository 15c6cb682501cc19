#include <gtest/gtest.h>

#include <filesystem>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "VeyraCore/Analyst/InspectSubcommands.hpp"
#include "support/AppBundle.hpp"
#include "support/FakeTool.hpp"
#include "support/StartedChild.hpp"
#include "support/TempDir.hpp"
#include "veyra-inspect/Inspect.hpp"

extern char** environ;

namespace veyra::inspect {

void PrintTo(const Inspect::Subject& subject, std::ostream* out) {
    *out << "{path " << subject.path << ", executable " << subject.executable << ", pid "
         << (subject.pid ? std::to_string(*subject.pid) : "none") << ", bundle " << subject.isBundle << "}";
}

namespace {

using namespace std::chrono_literals;
using Environment = std::map<std::string, std::string>;

const std::string helpText =
    "veyra-inspect: inspects the program Veyra is checking. Subcommands:\n"
    "  signature   code signature and entitlements (codesign -dvvv --entitlements -)\n"
    "  gatekeeper  Gatekeeper assessment (spctl --assess --type execute -vv)\n"
    "  libraries   linked libraries of the executable (otool -L)\n"
    "  headers     Mach-O header of the executable (otool -h)\n"
    "  plist       Info.plist of the bundle (plutil -p)\n"
    "  attributes  extended attributes, stat, file type and Spotlight metadata\n"
    "  process     the running process, if any (ps)\n"
    "  network     its open network connections (lsof -i)\n"
    "  files       folders under the home directory it has files open in (never file names)\n"
    "  help        this list\n";

const std::string usageLine =
    "veyra-inspect: usage: veyra-inspect <subcommand>; run `veyra-inspect help` for the list\n";

// The inspector as an agent runs it, in process: captured streams, a working folder of its own, a home folder, and
// a tool table whose entries point at fake tools (or at nothing) unless a test puts real ones in.
class InspectTests : public ::testing::Test {
protected:
    InspectTests() {
        bundle = test::AppBundle{.executable = "Tool"}.writeTo(dir, "Apps/Tool.app");
        executable = dir.write("Apps/Tool.app/Contents/MacOS/Tool", "binary").string();
        bare = dir.write("bin/tool", "binary").string();
        subjectEnvironment = {
            {"VEYRA_SUBJECT_PATH", bundle}, {"VEYRA_SUBJECT_EXECUTABLE", executable}, {"VEYRA_SUBJECT_PID", "4242"}};
        for (auto* tool : {&tools.codesign, &tools.spctl, &tools.mdls, &tools.lsof, &tools.otool, &tools.plutil,
                           &tools.xattr, &tools.stat, &tools.file, &tools.ps}) {
            tool->path = dir.str() + "/missing/" + std::filesystem::path(tool->path).filename().string();
        }
    }

    // A fake tool under its real name, put into the table.
    const test::FakeTool& fake(SystemTool& entry, const test::FakeTool::Behaviour& behaviour) {
        fakeDirs.push_back(std::make_unique<test::TempDir>());
        fakes.push_back(std::make_unique<test::FakeTool>(*fakeDirs.back(), lastName(entry.path), behaviour));
        entry.path = fakes.back()->path();
        return *fakes.back();
    }
    static std::string lastName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

    int run(std::vector<std::string> arguments, Environment environment) {
        out.clear();
        err.clear();
        InspectContext context;
        context.arguments = std::move(arguments);
        context.environment = std::move(environment);
        context.out = [this](std::string_view text) { out += text; };
        context.err = [this](std::string_view text) { err += text; };
        context.home = home;
        context.userName = userName;
        context.currentDirectory = dir.str();
        context.tools = tools;
        context.timeouts = timeouts;
        return inspect::run(context);
    }
    int run(const std::string& subcommand) { return run({subcommand}, subjectEnvironment); }

    test::TempDir dir;
    std::string bundle;
    std::string executable;
    std::string bare;
    std::string home = "/home/nobody";
    std::string userName;
    SystemTools tools;
    InspectTimeouts timeouts{.standard = 5s, .extended = 5s};
    std::vector<std::unique_ptr<test::TempDir>> fakeDirs;
    std::vector<std::unique_ptr<test::FakeTool>> fakes;
    Environment subjectEnvironment;
    std::string out;
    std::string err;
};

TEST_F(InspectTests, CommandLineIsOneKnownWordAndHelpNeedsNoSubject) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string out;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{}, 2, "", usageLine},
        {{"signature", "gatekeeper"}, 2, "", usageLine},
        {{"help", "help"}, 2, "", usageLine},
        {{"help"}, 0, helpText, ""},
        {{"Signature"}, 2, "", "veyra-inspect: unknown subcommand: Signature\n"},
        {{"--help"}, 2, "", "veyra-inspect: unknown subcommand: --help\n"},
        {{""}, 2, "", "veyra-inspect: unknown subcommand: \n"},
        {{"sig\x1b[2J"}, 2, "", "veyra-inspect: unknown subcommand: sig\\u{1B}[2J\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.arguments, {}), c.status) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(out, c.out) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(err, c.err) << ::testing::PrintToString(c.arguments);
    }
    EXPECT_EQ(Inspect::usage() + "\n", helpText);
}

TEST_F(InspectTests, HelpListIsTheSharedSubcommandList) {
    std::vector<std::string> listed;
    const auto text = Inspect::usage();
    for (std::size_t start = text.find('\n'); start != std::string::npos; start = text.find('\n', start + 1)) {
        const auto name = text.substr(start + 3, text.find(' ', start + 3) - start - 3);
        listed.push_back(name);
    }
    EXPECT_EQ(listed, std::vector<std::string>(kInspectSubcommands.begin(), kInspectSubcommands.end()));
}

TEST_F(InspectTests, BadEnvironmentFailsWithItsMessage) {
    std::filesystem::create_directories(dir.path() / "plain");
    const std::string folder = dir.str() + "/plain";
    struct Case {
        Environment environment;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{}, "VEYRA_SUBJECT_PATH is not set; this tool only runs inside Veyra"},
        {{{"VEYRA_SUBJECT_PATH", ""}, {"VEYRA_SUBJECT_PID", "1"}},
         "VEYRA_SUBJECT_PATH is not set; this tool only runs inside Veyra"},
        {{{"VEYRA_SUBJECT_PATH", "/nonexistent/Thing.app"}}, "subject does not exist: /nonexistent/Thing.app"},
        // A relative path is read against the working folder, and the message shows where it was looked for.
        {{{"VEYRA_SUBJECT_PATH", "-rf"}}, "subject does not exist: " + dir.str() + "/-rf"},
        {{{"VEYRA_SUBJECT_PATH", folder}}, "subject is a folder, not a program: " + folder},
        {{{"VEYRA_SUBJECT_PATH", "plain"}}, "subject is a folder, not a program: " + folder},
    };
    fake(tools.codesign, {});
    for (const auto& c : cases) {
        EXPECT_EQ(run({"signature"}, c.environment), 2) << c.message;
        EXPECT_EQ(err, "veyra-inspect: " + c.message + "\n");
        EXPECT_EQ(out, "");
    }
    EXPECT_TRUE(fakes.front()->runs().empty());
}

TEST_F(InspectTests, SubjectIsReadFromTheEnvironmentWithAbsolutePaths) {
    const auto relative = dir.write("-rf", "binary").string();
    // A bundle without an Info.plist is a bundle all the same: macOS runs its program.
    const auto listless = dir.write("Apps/Listless.app/Contents/MacOS/Helper", "binary").string();
    const auto listlessBundle = dir.str() + "/Apps/Listless.app";
    struct Case {
        Environment environment;
        Inspect::Subject subject;
    };
    const std::vector<Case> cases = {
        {subjectEnvironment, {.path = bundle, .executable = executable, .pid = 4242, .isBundle = true}},
        {{{"VEYRA_SUBJECT_PATH", "-rf"}, {"VEYRA_SUBJECT_EXECUTABLE", "Apps/Tool.app/Contents/MacOS/Tool"}},
         {.path = relative, .executable = executable, .pid = std::nullopt, .isBundle = false}},
        {{{"VEYRA_SUBJECT_PATH", bare}, {"VEYRA_SUBJECT_EXECUTABLE", dir.str() + "/gone"}, {"VEYRA_SUBJECT_PID", "+7"}},
         {.path = bare, .executable = bare, .pid = 7, .isBundle = false}},
        {{{"VEYRA_SUBJECT_PATH", bundle}, {"VEYRA_SUBJECT_EXECUTABLE", ""}, {"VEYRA_SUBJECT_PID", "-5"}},
         {.path = bundle, .executable = bundle, .pid = std::nullopt, .isBundle = true}},
        {{{"VEYRA_SUBJECT_PATH", listlessBundle}, {"VEYRA_SUBJECT_EXECUTABLE", listless}},
         {.path = listlessBundle, .executable = listless, .pid = std::nullopt, .isBundle = true}},
    };
    for (const auto& c : cases) {
        InspectContext context;
        context.environment = c.environment;
        context.currentDirectory = dir.str();
        EXPECT_EQ(Inspect::Subject::fromEnvironment(context), c.subject) << c.subject.path;
    }
    for (const std::string pid : {"0", "-5", "abc", "", " 5", "5 ", "+-5", "2147483648", "0x10", "1e3"}) {
        InspectContext context;
        context.environment = {{"VEYRA_SUBJECT_PATH", bare}, {"VEYRA_SUBJECT_PID", pid}};
        EXPECT_EQ(Inspect::Subject::fromEnvironment(context).pid, std::nullopt) << pid;
    }
    InspectContext context;
    context.environment = {{"VEYRA_SUBJECT_PATH", bare}, {"VEYRA_SUBJECT_PID", "2147483647"}};
    EXPECT_EQ(Inspect::Subject::fromEnvironment(context).pid, 2147483647);
}

TEST_F(InspectTests, EachSubcommandRunsItsOneToolAndPassesItsStatusAndStreams) {
    struct Case {
        std::string subcommand;
        SystemTool* tool;
        std::vector<std::string> arguments;
    };
    const std::string plist = bundle + "/Contents/Info.plist";
    const std::vector<Case> cases = {
        {"signature", &tools.codesign, {"-dvvv", "--entitlements", "-", bundle}},
        {"gatekeeper", &tools.spctl, {"--assess", "--type", "execute", "-vv", bundle}},
        {"libraries", &tools.otool, {"-L", executable}},
        {"headers", &tools.otool, {"-h", executable}},
        {"plist", &tools.plutil, {"-p", plist}},
        {"process", &tools.ps, {"-p", "4242", "-o", "pid,ppid,user,lstart,command"}},
        {"network", &tools.lsof, {"-a", "-p", "4242", "-i", "-n", "-P"}},
    };
    for (const auto& c : cases) {
        const auto saved = *c.tool;
        const auto& tool = fake(*c.tool, {.stdout = "out of " + c.subcommand, .stderr = "warning\n", .status = 3});
        EXPECT_EQ(run(c.subcommand), 3) << c.subcommand;
        EXPECT_EQ(out, "out of " + c.subcommand + "\n");
        EXPECT_EQ(err, "warning\n");
        EXPECT_EQ(tool.runs(), std::vector<std::vector<std::string>>{c.arguments});
        *c.tool = saved;
    }
}

// plutil is shown the list macOS reads: its platform's "Info-macos.plist" before "Info.plist", each matched in any
// letter case and opened by its fixed name, so that a decoy in other letter case is passed over where case counts.
TEST_F(InspectTests, PlistShowsTheListMacOSReads) {
    const auto& plutil = fake(tools.plutil, {.stdout = "{}"});
    dir.write("Apps/Tool.app/Contents/Info-macos.plist", "{}");
    EXPECT_EQ(run("plist"), 0);
    std::filesystem::rename(bundle + "/Contents/Info-macos.plist", bundle + "/Contents/INFO-MACOS.PLIST");
    EXPECT_EQ(run("plist"), 0);
    EXPECT_EQ(plutil.runs(), (std::vector<std::vector<std::string>>{{"-p", bundle + "/Contents/Info-macos.plist"},
                                                                     {"-p", bundle + "/Contents/Info.plist"}}));
}

TEST_F(InspectTests, ToolOutputEndsInExactlyOneAddedLineFeed) {
    struct Case {
        std::string stdout;
        std::string printed;
    };
    const std::vector<Case> cases = {
        {"line", "line\n"}, {"line\n", "line\n"}, {"a\nb", "a\nb\n"}, {"a\n\n", "a\n\n"}, {"", ""},
    };
    for (const auto& c : cases) {
        fake(tools.codesign, {.stdout = c.stdout});
        EXPECT_EQ(run("signature"), 0);
        EXPECT_EQ(out, c.printed) << c.stdout;
        EXPECT_EQ(err, "");
    }
}

TEST_F(InspectTests, AttributesRunsFourToolsUnderHeadersAndEndsWithTheLargestStatus) {
    const auto& xattr = fake(tools.xattr, {.stdout = "com.apple.quarantine: 0083;\n"});
    const auto& stat = fake(tools.stat, {.stdout = "16777220 1234 -rwxr-xr-x", .stderr = "stat: odd\n", .status = 1});
    const auto& file = fake(tools.file, {.stdout = "Mach-O 64-bit executable\n"});
    const auto& mdls = fake(tools.mdls, {});
    EXPECT_EQ(run("attributes"), 1);
    EXPECT_EQ(out,
              "$ xattr -l\ncom.apple.quarantine: 0083;\n"
              "$ stat\n16777220 1234 -rwxr-xr-x\n"
              "$ file\nMach-O 64-bit executable\n"
              "$ mdls\n");
    EXPECT_EQ(err, "stat: odd\n");
    const std::vector<std::vector<std::string>> onPath = {{bundle}};
    EXPECT_EQ(xattr.runs(), (std::vector<std::vector<std::string>>{{"-l", bundle}}));
    EXPECT_EQ(stat.runs(), onPath);
    EXPECT_EQ(file.runs(), onPath);
    EXPECT_EQ(mdls.runs(), onPath);
}

TEST_F(InspectTests, FailuresOfItsOwnEndWithStatusTwoBeforeAnyTool) {
    const auto& ps = fake(tools.ps, {});
    const auto& lsof = fake(tools.lsof, {});
    const auto& plutil = fake(tools.plutil, {});
    const Environment noPID = {{"VEYRA_SUBJECT_PATH", bundle}, {"VEYRA_SUBJECT_PID", "0"}};
    const Environment bareFile = {{"VEYRA_SUBJECT_PATH", bare}};
    dir.write("Apps/Listless.app/Contents/MacOS/Helper", "binary");
    const Environment listless = {{"VEYRA_SUBJECT_PATH", dir.str() + "/Apps/Listless.app"}};
    struct Case {
        std::string subcommand;
        Environment environment;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"process", noPID, "the subject is not running (VEYRA_SUBJECT_PID is not set)"},
        {"network", noPID, "the subject is not running (VEYRA_SUBJECT_PID is not set)"},
        {"files", noPID, "the subject is not running (VEYRA_SUBJECT_PID is not set)"},
        {"plist", bareFile, "the subject is not an application bundle"},
        {"plist", listless, "the bundle's Info.plist could not be read"},
        // The tool table names a tool this machine lacks.
        {"signature", subjectEnvironment, "not executable: " + tools.codesign.path},
        {"attributes", subjectEnvironment, "not executable: " + tools.xattr.path},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run({c.subcommand}, c.environment), 2) << c.subcommand;
        EXPECT_EQ(err, "veyra-inspect: " + c.message + "\n");
        EXPECT_EQ(out, c.subcommand == "attributes" ? "$ xattr -l\n" : "");
    }
    EXPECT_TRUE(ps.runs().empty());
    EXPECT_TRUE(lsof.runs().empty());
    EXPECT_TRUE(plutil.runs().empty());
}

TEST_F(InspectTests, ToolTimeOutFailsTheRunExceptForFiles) {
    timeouts = {.standard = 200ms, .extended = 200ms};
    fake(tools.spctl, {.stdout = "partial", .sleepSeconds = 5});
    EXPECT_EQ(run("gatekeeper"), 2);
    EXPECT_EQ(err, "veyra-inspect: spctl timed out\n");

    // The first attribute tool that overruns ends the run: the later ones never start.
    fake(tools.xattr, {.sleepSeconds = 5});
    const auto& stat = fake(tools.stat, {});
    EXPECT_EQ(run("attributes"), 2);
    EXPECT_EQ(out, "$ xattr -l\n");
    EXPECT_EQ(err, "veyra-inspect: xattr timed out\n");
    EXPECT_TRUE(stat.runs().empty());

    // "files" reports an overrun with status 1 and is not a failure of its own.
    fake(tools.lsof, {.stdout = "n/home/nobody/Documents/a\n", .sleepSeconds = 5});
    EXPECT_EQ(run("files"), 1);
    EXPECT_EQ(err, "");
}

TEST_F(InspectTests, FilesShowsFoldersUnderHomeAndNeverFileNames) {
    const auto& lsof = fake(tools.lsof, {.stdout = "p4242\nfcwd\nn/home/nobody/a.txt\nf3\nn/home/nobody/Documents/x\n"
                                                   "n/home/nobody/Documents/y\nn/tmp/z\nn/home/nobodyelse/w\n",
                                         .stderr = "lsof: WARNING: odd\n"});
    EXPECT_EQ(run("files"), 0);
    EXPECT_EQ(out, "~\n~/Documents\n");
    EXPECT_EQ(err, "lsof: WARNING: odd\n");
    EXPECT_EQ(lsof.runs(), (std::vector<std::vector<std::string>>{{"-p", "4242", "-F", "n"}}));

    fake(tools.lsof, {.stdout = "n/home/nobody/Documents/x\n", .status = 1});
    EXPECT_EQ(run("files"), 1);
    EXPECT_EQ(out, "~/Documents\n");
}

// What every subcommand tells the agent reaches a model: the home folder, given through a link here and also
// named by its real path, shows as "~"; the login name where it stands as a whole word, and the owner's numeric id
// in stat's "Uid:" field, show as "(user)".
TEST_F(InspectTests, EveryAnswerShowsTheHomeFolderAsTildeAndLeavesOutTheUser) {
    std::filesystem::create_directories(dir.path() / "Users/ann");
    const auto real = std::filesystem::canonical(dir.path() / "Users/ann").string();
    home = dir.link("home/ann", real).string();
    userName = "ann";
    const std::string said = "Executable=" + home + "/Apps/T.app by ann (annex, joann, ann_b, ann.old, Ann)\n"
                             "  File: " + real + "/x\n  Uid: (  501/     ann)   Gid: (   20/   staff)\n"
                             "ann  4242 /Users/anna/x Uid: 7";
    const std::string told = "Executable=~/Apps/T.app by (user) (annex, joann, ann_b, (user).old, Ann)\n"
                             "  File: ~/x\n  Uid: (  (user)/     (user))   Gid: (   20/   staff)\n"
                             "(user)  4242 /Users/anna/x Uid: 7\n";
    const test::FakeTool::Behaviour tool{.stdout = said, .stderr = said + "\n", .status = 0};
    struct Case {
        std::string subcommand;
        std::vector<SystemTool*> tools;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"signature", {&tools.codesign}, told},
        {"gatekeeper", {&tools.spctl}, told},
        {"libraries", {&tools.otool}, told},
        {"headers", {&tools.otool}, told},
        {"plist", {&tools.plutil}, told},
        {"attributes", {&tools.xattr, &tools.stat, &tools.file, &tools.mdls},
         "$ xattr -l\n" + told + "$ stat\n" + told + "$ file\n" + told + "$ mdls\n" + told},
        {"process", {&tools.ps}, told},
        {"network", {&tools.lsof}, told},
    };
    for (const auto& c : cases) {
        for (auto* entry : c.tools) fake(*entry, tool);
        EXPECT_EQ(run(c.subcommand), 0) << c.subcommand;
        EXPECT_EQ(out, c.out) << c.subcommand;
        std::string errors;
        for (std::size_t count = 0; count < c.tools.size(); ++count) errors += told;
        EXPECT_EQ(err, errors) << c.subcommand;
    }

    // "files": its folders and lsof's complaints alike.
    fake(tools.lsof, {.stdout = "n" + home + "/ann/x\nn" + home + "/Documents/y\n",
                      .stderr = "lsof: WARNING: can't stat() " + real + "/z (ann)\n"});
    EXPECT_EQ(run("files"), 0);
    EXPECT_EQ(out, "~/Documents\n~/(user)\n");  // sorted as lsof named them
    EXPECT_EQ(err, "lsof: WARNING: can't stat() ~/z ((user))\n");

    // The inspector's own failures too.
    auto environment = subjectEnvironment;
    environment["VEYRA_SUBJECT_PATH"] = real + "/Missing.app";
    EXPECT_EQ(run({"signature"}, environment), 2);
    EXPECT_EQ(err, "veyra-inspect: subject does not exist: ~/Missing.app\n");
}

TEST(OpenFolders, ReducesNamesToFoldersUnderHome) {
    struct Case {
        std::string names;
        std::string home;
        std::vector<std::string> folders;
    };
    const std::vector<Case> cases = {
        {"n/Users/u/a.txt\nn/Users/u/Documents/x\nn/Users/u/Documents/y\nn/tmp/z\nn/Users/uv/w\n", "/Users/u",
         {"~", "~/Documents"}},
        {"n/Users/u/b/c/d\n\n\nn/Users/u/a/e\nf4\nn/Users/u/a/f", "/Users/u", {"~/a", "~/b/c"}},
        {"n/Users/u/a.txt\n", "/Users/u/", {"~"}},
        {"n/Users/u\nn/Users/u/\nx/Users/u/Documents/y\n", "/Users/u", {"~"}},
        {"n/Users/u/a\n", "", {}},
        {"n/etc/passwd\n", "/", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Inspect::openFolders(c.names, c.home), c.folders) << c.names;
}

// The real ps and lsof against a child that holds a file open in a folder under the home folder.
TEST_F(InspectTests, ProcessAndFilesLookAtARealChild) {
    const auto held = dir.write("home/Documents/secret-name.txt", "x");
    home = dir.str() + "/home";
    tools = SystemTools::standard();
    const std::string script = "exec /bin/sleep 30 3<'" + held.string() + "'";
    char* argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(script.c_str()), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, "/bin/sh", nullptr, nullptr, argv, environ), 0);
    const std::unique_ptr<pid_t, void (*)(pid_t*)> reaper(&child, [](pid_t* pid) {
        kill(*pid, SIGKILL);
        waitpid(*pid, nullptr, 0);
    });
    // Looked at once the child is sleep, which the shell started holding the file.
    ASSERT_TRUE(test::waitUntilChildIsProgram(child, "/bin/sleep"));
    ASSERT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/fd/3"),
              std::filesystem::canonical(held));
    auto environment = subjectEnvironment;
    environment["VEYRA_SUBJECT_PID"] = std::to_string(child);

    EXPECT_EQ(run({"files"}, environment), 0) << err;
    EXPECT_EQ(out, "~/Documents\n");
    EXPECT_EQ(out.find("secret-name"), std::string::npos);

    EXPECT_EQ(run({"process"}, environment), 0) << err;
    EXPECT_NE(out.find("PID"), std::string::npos) << out;
    EXPECT_NE(out.find(std::to_string(child) + " "), std::string::npos) << out;
    EXPECT_NE(out.find("sleep 30"), std::string::npos) << out;
}

}  // namespace
}  // namespace veyra::inspect
