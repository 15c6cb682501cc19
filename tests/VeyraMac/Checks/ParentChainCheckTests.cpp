#include "VeyraMac/Checks/ParentChainCheck.hpp"

#include <gtest/gtest.h>

#include "VeyraMac/Platform/MacProcessInspector.hpp"
#include "support/CheckContexts.hpp"
#include "support/FakeProcRoot.hpp"
#include "support/FakeSecurityFramework.hpp"
#include "support/FakeWorkspace.hpp"
#include "support/FixedProcessInspector.hpp"

namespace veyra {
namespace {

const std::string kChrome = "/Applications/Google Chrome.app/Contents/MacOS/Google Chrome";

// The signatures of the ancestors below; any other path has no code.
const auto kSecurity = test::FakeSecurityFramework::fromJSON(R"json({"paths": {
  "/Applications/Google Chrome.app/Contents/MacOS/Google Chrome": {"signing": {"6": {"info": {
    "kSecCodeInfoCertificates": [{"$certificate": "Developer ID Application: Google LLC (EQHXZ8M8AV)"}]}}}},
  "/Applications/Shop.app/Contents/MacOS/Shop": {"signing": {"6": {"info": {
    "kSecCodeInfoCertificates": [{"$certificate": "Apple Mac OS Application Signing"}]}}}},
  "/System/Applications/Utilities/Terminal.app/Contents/MacOS/Terminal": {"signing": {"6": {"info": {
    "kSecCodeInfoPlatformIdentifier": 15, "kSecCodeInfoCertificates": [{"$certificate": "Software Signing"}]}}}},
  "/usr/bin/login": {"signing": {"6": {"info": {"kSecCodeInfoPlatformIdentifier": 15,
    "kSecCodeInfoCertificates": [{"$certificate": "Software Signing"}]}}}},
  "/sbin/launchd": {"signing": {"6": {"info": {"kSecCodeInfoPlatformIdentifier": 15,
    "kSecCodeInfoCertificates": [{"$certificate": "Software Signing"}]}}}},
  "/usr/local/bin/adhoc-tool": {"signing": {"6": {"info": {"kSecCodeInfoFlags": 2}}}},
  "/usr/local/bin/plain-tool": {"validity": {"17": {"status": -67062}}}
}})json");

RunningProcess process(int32_t pid, int32_t ppid, const std::string& path,
                       std::optional<std::string> bundleID = std::nullopt,
                       std::optional<std::string> localizedName = std::nullopt) {
    const bool isApplication = localizedName.has_value();
    return RunningProcess({.pid = pid,
                           .ppid = ppid,
                           .path = path,
                           .bundleID = std::move(bundleID),
                           .localizedName = std::move(localizedName),
                           .isApplication = isApplication});
}

const RunningProcess kLaunchd = process(1, 0, "/sbin/launchd");
const RunningProcess kChromeProcess = process(400, 1, kChrome, "com.google.Chrome", "Google Chrome");

// A check over the platform's own process inspector.
ParentChainCheck checkOver(std::vector<RunningProcess> processes) {
    auto platform = test::platformWith(kSecurity);
    platform->processes = std::make_shared<test::FixedProcessInspector>(std::move(processes));
    return ParentChainCheck(platform);
}

Subject running(const std::string& path, int32_t pid, std::optional<std::string> bundlePath = std::nullopt) {
    auto subject = test::subjectAt(path);
    subject.pid = pid;
    subject.bundlePath = std::move(bundlePath);
    return subject;
}

TEST(ParentChainCheckTests, ABareExecutableLaunchedByABrowserWarns) {
    const auto check = checkOver({process(500, 400, "/Users/jane/Downloads/tool"), kChromeProcess, kLaunchd});
    const auto item = check.run(running("/Users/jane/Downloads/tool", 500), test::checkContext(), {});
    EXPECT_EQ(item.key, EvidenceKey("parent_chain"));
    EXPECT_EQ(item.weight, EvidenceWeight::high);
    EXPECT_EQ(item.status, EvidenceStatus::warn);
    EXPECT_EQ(item.summary, "launched by a browser: Google Chrome (Google LLC) \u2190 launchd");
    EXPECT_EQ(item.raw, "pid\tppid\tpath\tsigner\n"
                        "400\t1\t" + kChrome + "\tDeveloper ID Application: Google LLC (EQHXZ8M8AV)\n"
                        "1\t0\t/sbin/launchd\tSoftware Signing");
    EXPECT_EQ(item.method, "proc_pidinfo + SecCode");
    EXPECT_EQ(item.facts, (std::map<std::string, std::string>{{"parent.browser", "true"}}));
}

TEST(ParentChainCheckTests, ABrowserParentIsKnownFromTheWorkspacesRunningApplications) {
    // The kernel's processes, and the workspace naming the parent as the browser it is.
    const test::FakeProcRoot proc;
    proc.add(1, 0, "/sbin/launchd");
    proc.add(400, 1, kChrome);
    proc.add(500, 400, "/Users/jane/Downloads/tool");
    const auto workspace = std::make_shared<test::FakeWorkspace>();
    workspace->running = {{.pid = 400, .bundleIdentifier = "com.google.Chrome", .localizedName = "Google Chrome"}};
    const ParentChainCheck check(std::make_shared<MacProcessInspector>(ProcFileSystem(proc.root()), workspace),
                                 test::platformWith(kSecurity));
    const auto item = check.run(running("/Users/jane/Downloads/tool", 500), test::checkContext(), {});
    EXPECT_EQ(item.status, EvidenceStatus::warn);
    EXPECT_EQ(item.summary, "launched by a browser: Google Chrome (Google LLC) \u2190 launchd");
    EXPECT_EQ(item.facts, (std::map<std::string, std::string>{{"parent.browser", "true"}}));
}

TEST(ParentChainCheckTests, NamesEachAncestorWithItsSigner) {
    struct Case {
        std::string name;
        Subject subject;
        std::vector<RunningProcess> processes;
        EvidenceStatus status;
        std::string summary;
        std::string browser;
    };
    const std::string app = "/Applications/Tool.app/Contents/MacOS/Tool";
    const std::vector<Case> cases = {
        {"an application opened from a browser", running(app, 500, "/Applications/Tool.app"),
         {process(500, 400, app), kChromeProcess, kLaunchd}, EvidenceStatus::pass,
         "Google Chrome (Google LLC) \u2190 launchd", "true"},
        {"a browser identifier in another letter case", running("/tmp/tool", 500),
         {process(500, 400, "/tmp/tool"), process(400, 1, kChrome, "com.google.chrome"), kLaunchd},
         EvidenceStatus::pass, "Google Chrome (Google LLC) \u2190 launchd", "false"},
        {"every signer kind", running("/tmp/tool", 600),
         {process(600, 601, "/tmp/tool"), process(601, 602, "/usr/local/bin/adhoc-tool"),
          process(602, 603, "/usr/local/bin/plain-tool"), process(603, 604, "/opt/gone/helper"),
          process(604, 605, "/Applications/Shop.app/Contents/MacOS/Shop", "com.example.shop", "Shop"),
          process(605, 606, "/System/Applications/Utilities/Terminal.app/Contents/MacOS/Terminal",
                  "com.apple.Terminal", "Terminal"),
          process(606, 1, "/usr/bin/login"), kLaunchd},
         EvidenceStatus::pass,
         "adhoc-tool (ad-hoc) \u2190 plain-tool (unsigned) \u2190 helper (?) \u2190 Shop (Apple Mac OS Application "
         "Signing) \u2190 Terminal (Apple) \u2190 login (Apple) \u2190 launchd",
         "false"},
        // A chain cut short before launchd (an ancestor's path could not be read).
        {"a chain without launchd", running("/tmp/tool", 500),
         {process(500, 400, "/tmp/tool"), process(400, 300, "/usr/bin/login")}, EvidenceStatus::pass,
         "login (Apple)", "false"},
    };
    for (const auto& c : cases) {
        const auto item = checkOver(c.processes).run(c.subject, test::checkContext(), {});
        EXPECT_EQ(item.status, c.status) << c.name;
        EXPECT_EQ(item.summary, c.summary) << c.name;
        EXPECT_EQ(item.facts, (std::map<std::string, std::string>{{"parent.browser", c.browser}})) << c.name;
    }
    const auto item = checkOver(cases[2].processes).run(cases[2].subject, test::checkContext(), {});
    EXPECT_EQ(item.raw, "pid\tppid\tpath\tsigner\n"
                        "601\t602\t/usr/local/bin/adhoc-tool\t-\n"
                        "602\t603\t/usr/local/bin/plain-tool\t-\n"
                        "603\t604\t/opt/gone/helper\t-\n"
                        "604\t605\t/Applications/Shop.app/Contents/MacOS/Shop\tApple Mac OS Application Signing\n"
                        "605\t606\t/System/Applications/Utilities/Terminal.app/Contents/MacOS/Terminal\tSoftware Signing\n"
                        "606\t1\t/usr/bin/login\tSoftware Signing\n"
                        "1\t0\t/sbin/launchd\tSoftware Signing");
}

TEST(ParentChainCheckTests, WithoutAncestorsThereIsNoChainToShow) {
    EXPECT_EQ(checkOver({}).run(test::subjectAt("/tmp/tool"), test::checkContext(), {}),
              EvidenceItem::skipped("parent_chain", EvidenceWeight::high, "not running, no launch chain"));
    // Only the process itself: its parent could not be read.
    for (const auto& processes : {std::vector<RunningProcess>{process(500, 400, "/tmp/tool")}, std::vector<RunningProcess>{}}) {
        EXPECT_EQ(checkOver(processes).run(running("/tmp/tool", 500), test::checkContext(), {}),
                  (EvidenceItem{.key = "parent_chain",
                                .status = EvidenceStatus::info,
                                .weight = EvidenceWeight::high,
                                .summary = "no parent information",
                                .method = "proc_pidinfo",
                                .durationMs = 0}));
    }
    auto inspector = std::make_shared<test::FixedProcessInspector>();
    inspector->failure = "process table unavailable";
    const ParentChainCheck failing(inspector, test::platformWith(kSecurity));
    EXPECT_THROW(failing.run(running("/tmp/tool", 500), test::checkContext(), {}), Error);
}

}  // namespace
}  // namespace veyra
