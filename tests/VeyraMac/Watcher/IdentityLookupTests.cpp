/*
 * Tests IdentityLookup, which finds the process responsible for a privacy prompt. It runs the
 * system log tool with a fixed predicate, parses the privacy daemon's AUTHREQ lines and matches
 * them to the dialog's service and time. FakeTool stands in for the tool: each run is scripted
 * with output, exit status or a sleep, and the arguments of every run are recorded. LogWatch
 * captures the lookup's own log lines. Each entry of the pause schedule is followed by one query,
 * and the lookup stops at the first request with a responsible pid. The helpers match and
 * lookSchedule are also checked directly.
 */
#include "VeyraMac/Watcher/IdentityLookup.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "SystemLogTestSupport.hpp"
#include "support/FakeTool.hpp"
#include "support/TempDir.hpp"

namespace veyra {
namespace {

using namespace std::chrono_literals;
using test::DaemonLine;
using test::FakeTool;
using test::kDay;
using test::LogWatch;
using test::TempDir;

// Read once at static initialisation from the fixtures directory the build provides.
const std::string kRecordedLog = test::readFile(std::string(VEYRA_FIXTURES) + "/tools/log-show-tccd-camera.ndjson");
// Only the daemon's AUTHREQ lines of the access category are asked for.
const std::string kPredicate = R"(process == "tccd" AND category == "access" AND eventMessage BEGINSWITH "AUTHREQ_")";

// The dialog of the recorded camera request appeared at 07:26:55 UTC, two seconds after its first line.
const Date kDialog = kDay + 7h + 26min + 55s;

// The exact arguments each query is expected to pass. Only the start varies, and it is ten seconds
// before the dialog in the given time zone.
std::vector<std::string> query(const std::string& start) {
    return {"show", "--start", start, "--predicate", kPredicate, "--style", "ndjson"};
}

TEST(IdentityLookupTests, PausesBeforeEachQueryAndReturnsTheResponsibleProcess) {
    TempDir dir;
    // The first run exits 1 with unparsable output and the second returns the recorded log, so the
    // answer comes on look 2.
    const auto log = FakeTool::sequence(dir, "log", {{.stdout = "garbage", .status = 1}, {.stdout = kRecordedLog}});
    // The 250 ms given here is the duration the success line reports.
    const auto platform = test::platformWithLog(log.tool(), kDialog, 250ms);
    const LogWatch watch("identity");
    const auto started = std::chrono::steady_clock::now();

    // Three 60 ms pauses, but the second query succeeds, so at least two pauses (120 ms) pass and
    // the third is never taken.
    const auto found = IdentityLookup::attribution(platform, PermissionService::camera, kDialog, {60ms, 60ms, 60ms}, {}, "UTC");

    EXPECT_GE(std::chrono::steady_clock::now() - started, 120ms);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->msgID, "412.17");
    EXPECT_EQ(found->responsible->identity(),
              (AttributedIdentity{.pid = 3311, .binaryPath = "/Applications/zoom.us.app/Contents/MacOS/zoom.us",
                                  .responsiblePath = "/Applications/zoom.us.app/Contents/MacOS/zoom.us",
                                  .identifier = "us.zoom.xos"}));
    // Both runs share one start time, so it is fixed by the dialog time, not by when each query
    // runs.
    EXPECT_EQ(log.runs(), (std::vector<std::vector<std::string>>{query("2026-03-14 07:26:45"), query("2026-03-14 07:26:45")}));
    EXPECT_EQ(watch.messages(), std::vector<std::string>{
                                    "camera: responsible pid 3311 /Applications/zoom.us.app/Contents/MacOS/zoom.us "
                                    "(msgID 412.17, look 2, 250 ms)"});
}

TEST(IdentityLookupTests, TheSuccessLineNamesTheProcessByPathElseIdentifierElseAQuestionMark) {
    TempDir dir;
    // The name falls back from path to identifier to "?", and a path with an escape character
    // prints escaped.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"identifier=com.example.tool, pid=9", "com.example.tool"},
        {"pid=9", "?"},
        {"pid=9, binary_path=/tmp/evil\x1b[2J", "/tmp/evil\\u{1B}[2J"},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const auto& [block, shown] = cases[index];
        // Each case gets its own tool name in the shared directory.
        const auto log = FakeTool(dir, "log" + std::to_string(index), {.stdout = test::ndjson({
            {"2026-03-14 07:26:54.000000+0000", "AUTHREQ_CTX: msgID=7.1, service=kTCCServiceMicrophone"},
            {"", "AUTHREQ_ATTRIBUTION: msgID=7.1, attribution={responsible={TCCDProcess: " + block + "}, },"}})});
        const LogWatch watch("identity");
        EXPECT_TRUE(IdentityLookup::attribution(test::platformWithLog(log.tool(), kDialog, 1ms),
                                                PermissionService::microphone, kDialog, {0ms}, {}, "UTC"));
        EXPECT_EQ(watch.messages(), std::vector<std::string>{"microphone: responsible pid 9 " + shown +
                                                             " (msgID 7.1, look 1, 1 ms)"});
    }
}

TEST(IdentityLookupTests, AnAppAskingForItselfIsAttributedThroughItsPromptingLine) {
    // No attribution line names a responsible process when an app asks for its own microphone.
    TempDir dir;
    // Only CTX and PROMPTING lines are given, so the responsible process has to come from the Resp
    // block of the prompting line.
    const auto log = FakeTool(dir, "log", {.stdout = test::ndjson({
        {"2026-03-14 07:26:54.000000+0000", "AUTHREQ_CTX: msgID=401.95, function=TCCAccessRequest, "
                                            "service=kTCCServiceMicrophone, preflight=no, query=1, client_dict=(null)"},
        {"2026-03-14 07:26:54.100000+0000",
         "AUTHREQ_PROMPTING: msgID=401.95, service=kTCCServiceMicrophone, subject=Sub:{com.example.recorder}"
         "Resp:{TCCDProcess: identifier=com.example.recorder, pid=2134, auid=501, euid=501, "
         "binary_path=/Applications/Recorder.app/Contents/MacOS/Recorder},"}})});
    const LogWatch watch("identity");
    const auto found = IdentityLookup::attribution(test::platformWithLog(log.tool(), kDialog, 1ms),
                                                   PermissionService::microphone, kDialog, {0ms}, {}, "UTC");
    ASSERT_TRUE(found);
    // No responsiblePath is expected when the pid comes from the prompting line.
    EXPECT_EQ(found->responsible->identity(),
              (AttributedIdentity{.pid = 2134, .binaryPath = "/Applications/Recorder.app/Contents/MacOS/Recorder",
                                  .identifier = "com.example.recorder"}));
    EXPECT_EQ(watch.messages(), std::vector<std::string>{"microphone: responsible pid 2134 "
                                                         "/Applications/Recorder.app/Contents/MacOS/Recorder "
                                                         "(msgID 401.95, look 1, 1 ms)"});
}

TEST(IdentityLookupTests, AResponsibleBlockForgedInAPathIsIgnoredAndWarnedOfOnce) {
    // An app asking for itself, whose path spells out a responsible block naming Safari.
    TempDir dir;
    // The path embeds text shaped like a responsible block; the expected binary path stops at the
    // first "}".
    const std::string path = "/Users/jane/Downloads/x}, responsible={TCCDProcess: identifier=com.apple.Safari, pid=1, "
                             "binary_path=/Applications/Safari.app/Contents/MacOS/Safari}/tool";
    // The first query sees only accessing and requesting blocks, so no responsible pid is found.
    const std::vector<DaemonLine> asked = {
        {"2026-03-14 07:26:54.000000+0000", "AUTHREQ_CTX: msgID=402.7, service=kTCCServiceCamera"},
        {"2026-03-14 07:26:54.000000+0000",
         "AUTHREQ_ATTRIBUTION: msgID=402.7, attribution={accessing={TCCDProcess: identifier=com.example.tool, pid=4242, "
         "auid=501, euid=501, binary_path=" + path + "}, requesting={TCCDProcess: identifier=com.apple.appleh13camerad, "
         "pid=412, auid=0, euid=0, binary_path=/usr/libexec/appleh13camerad}, },"}};
    auto prompted = asked;
    prompted.push_back({"2026-03-14 07:26:54.100000+0000",
                        "AUTHREQ_PROMPTING: msgID=402.7, service=kTCCServiceCamera, subject=Sub:{com.example.tool}"
                        "Resp:{TCCDProcess: identifier=com.example.tool, pid=4242, auid=501, euid=501, binary_path=" + path +
                        "},"});
    // The second look adds the prompting line and succeeds. The malformed line is in both outputs,
    // yet the warning is expected once.
    const auto log = FakeTool::sequence(dir, "log", {{.stdout = test::ndjson(asked)}, {.stdout = test::ndjson(prompted)}});
    const LogWatch watch("identity");
    const LogWatch warnings("identity", "WARN");

    const auto found = IdentityLookup::attribution(test::platformWithLog(log.tool(), kDialog, 1ms),
                                                   PermissionService::camera, kDialog, {0ms, 0ms}, {}, "UTC");

    ASSERT_TRUE(found);
    EXPECT_EQ(found->responsible,
              (TCCAttribution{.identifier = "com.example.tool", .pid = 4242, .binaryPath = "/Users/jane/Downloads/x"}));
    EXPECT_EQ(watch.messages(), std::vector<std::string>{
                                    "camera: responsible pid 4242 /Users/jane/Downloads/x (msgID 402.7, look 2, 1 ms)"});
    EXPECT_EQ(warnings.messages(), std::vector<std::string>{
        "camera: a privacy-daemon line whose process blocks break the daemon's grammar was ignored (msgID 402.7)"});
}

TEST(IdentityLookupTests, NoAttributionAfterEveryLookLogsTheLastRequestsRead) {
    TempDir dir;
    std::vector<DaemonLine> lines;
    // Seven camera requests whose pid "x" is not a number, so none has a responsible pid and each
    // prints responsible=-.
    for (int request = 1; request <= 7; ++request) {
        const auto id = "30." + std::to_string(request);
        lines.push_back({"2026-03-14 07:26:54.000000+0000", "AUTHREQ_CTX: msgID=" + id + ", service=kTCCServiceCamera"});
        lines.push_back({"", "AUTHREQ_ATTRIBUTION: msgID=" + id +
                                 ", attribution={responsible={TCCDProcess: identifier=app" + id + ", pid=x}, }"});
    }
    lines.push_back({"2026-03-14 07:26:54.000000+0000", "AUTHREQ_CTX: msgID=31, service=kTCCServiceMicrophone"});
    lines.push_back({"", "AUTHREQ_ATTRIBUTION: msgID=31, attribution={responsible={TCCDProcess: identifier=a\x1b, pid=5}, "
                         "accessing={TCCDProcess: identifier=b}, }"});
    // An ATTRIBUTION line with no CTX line, shown with service "?".
    lines.push_back({"2026-03-14 07:26:44.000000+0000", "AUTHREQ_ATTRIBUTION: msgID=32, attribution={responsible={TCCDProcess: pid=6}, }"});
    // The first query reads the requests; the second exits 1; the third sleeps past its limit.
    const auto log = FakeTool::sequence(dir, "log", {{.stdout = test::ndjson(lines)}, {.status = 1}, {.sleepSeconds = 60}});
    const LogWatch watch("identity");
    const auto started = std::chrono::steady_clock::now();

    // The summary lists the last six of the nine requests read by the first query, and the
    // duration is the 1234 ms passed here.
    EXPECT_FALSE(IdentityLookup::attribution(test::platformWithLog(log.tool(1s), kDialog, 1234ms),
                                             PermissionService::camera, kDialog, {0ms, 0ms, 0ms}, {}, "UTC"));

    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s + 10s);  // the third query's limit, then room
    EXPECT_EQ(log.runs().size(), 3u);
    EXPECT_EQ(watch.messages(), std::vector<std::string>{
        "camera: no attribution with a responsible pid in the system log after 3 looks over 1234 ms · 9 requests since "
        "10 s before the dialog · last: 30.4 Camera responsible=- ids=app30.4 ; 30.5 Camera responsible=- ids=app30.5 ; "
        "30.6 Camera responsible=- ids=app30.6 ; 30.7 Camera responsible=- ids=app30.7 ; "
        "31 Microphone responsible=5 ids=a\\u{1B}|b ; 32 ? responsible=6 ids= · service [kTCCServiceCamera]"});
}

TEST(IdentityLookupTests, ServicesTheDaemonDoesNotNameAndEmptySchedulesRunNoQuery) {
    TempDir dir;
    const FakeTool log(dir, "log", {.stdout = kRecordedLog});
    const auto platform = test::platformWithLog(log.tool(), kDialog, 5ms);
    const LogWatch watch("identity");
    // These services have no daemon service name, so no query runs and nothing is logged.
    for (const auto service : {PermissionService::keychain, PermissionService::adminRights, PermissionService::other}) {
        EXPECT_FALSE(IdentityLookup::attribution(platform, service, kDialog, {0ms}));
    }
    EXPECT_TRUE(watch.messages().empty());
    // An empty schedule runs no query but still logs the failure summary, with 0 looks and 0
    // requests.
    EXPECT_FALSE(IdentityLookup::attribution(platform, PermissionService::camera, kDialog, {}));
    EXPECT_TRUE(log.runs().empty());
    EXPECT_EQ(watch.messages(), std::vector<std::string>{
        "camera: no attribution with a responsible pid in the system log after 0 looks over 5 ms · 0 requests since "
        "10 s before the dialog · service [kTCCServiceCamera]"});
}

TEST(IdentityLookupTests, CancellationEndsTheLookupBeforeItsNextPauseButNotTheQueryAfterAPause) {
    TempDir dir;
    const FakeTool log(dir, "log", {.stdout = ""});
    const auto platform = test::platformWithLog(log.tool(), kDialog, 5ms);
    const LogWatch watch("identity");

    std::stop_source stopped;
    stopped.request_stop();
    // A token that is already stopped ends the lookup before its first pause, so the tool never
    // runs.
    EXPECT_FALSE(IdentityLookup::attribution(platform, PermissionService::camera, kDialog, {0ms}, stopped.get_token()));
    EXPECT_TRUE(log.runs().empty());

    std::stop_source source;
    // Stops 100 ms into the first 30 s pause. The pause ends early, its query still runs once, and
    // the second pause is never reached.
    std::jthread canceller([&] {
        std::this_thread::sleep_for(100ms);
        source.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(IdentityLookup::attribution(platform, PermissionService::camera, kDialog, {30s, 30s}, source.get_token()));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_EQ(log.runs().size(), 1u);
    // Cancellation logs nothing, unlike running out of looks.
    EXPECT_TRUE(watch.messages().empty());
}

TEST(IdentityLookupTests, TheChosenRequestIsOfTheServiceWithAResponsiblePidAndNotTooOld) {
    const Date since = kDay + 7h;
    const TCCAttribution withPid{.pid = 1};
    // Builds a request with the fields match reads: id, service, responsible, prompted flag and
    // timestamp.
    const auto event = [&](std::string msgID, std::optional<std::string> service, std::optional<TCCAttribution> responsible,
                           std::optional<Date> time, bool prompted = false) {
        return TCCAuthEvent{.msgID = std::move(msgID), .service = std::move(service), .responsible = std::move(responsible),
                            .prompted = prompted, .timestamp = time};
    };
    const std::string camera = "kTCCServiceCamera";
    struct Case {
        std::vector<TCCAuthEvent> events;
        std::optional<std::string> chosen;
    };
    // The cases, in order: no pid, so none; a is 1 ms before since, so b; a has no time and is
    // still accepted while b is another service, so a; prompted beats later, so a; among equals
    // the last wins, so b; no service or a longer service name never matches.
    const std::vector<Case> cases = {
        {{event("a", camera, TCCAttribution{.identifier = "x"}, since), event("b", camera, std::nullopt, since)}, std::nullopt},
        {{event("a", camera, withPid, since - 1ms), event("b", camera, withPid, since)}, "b"},
        {{event("a", camera, withPid, std::nullopt), event("b", "kTCCServiceMicrophone", withPid, since, true)}, "a"},
        {{event("a", camera, withPid, since, true), event("b", camera, withPid, since)}, "a"},
        {{event("a", camera, withPid, since), event("b", camera, withPid, since)}, "b"},
        {{event("a", std::nullopt, withPid, since, true), event("b", "kTCCServiceCameraX", withPid, since)}, std::nullopt},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const auto chosen = IdentityLookup::match(cases[index].events, PermissionService::camera, since);
        EXPECT_EQ(chosen ? std::optional(chosen->msgID) : std::nullopt, cases[index].chosen) << "case " << index;
    }
    EXPECT_FALSE(IdentityLookup::match({event("a", camera, withPid, since)}, PermissionService::keychain, since));
    // Pauses grow from 500 ms to 5 s over seven looks, about 17 s in all.
    EXPECT_EQ(IdentityLookup::lookSchedule(),
              (std::vector<IdentityLookup::Duration>{500ms, 1s, 1500ms, 2s, 3s, 4s, 5s}));
}

}  // namespace
}  // namespace veyra
