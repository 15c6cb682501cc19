/*
 * Exercises TCCDecisionLookup against a fake log tool whose output, exit status or delay is
 * scripted for each run. The platform clock steps on every reading, and LogWatch captures the
 * "decision" lines each lookup logs. The tests cover the first query's arguments and answer,
 * retries along a look schedule when a run fails or the answer arrives late, and the summary
 * logged when no answer turns up. They also cover rejection of forged attribution text, services
 * that run no query at all, and the match rules applied to parsed events. Run arguments and logged
 * messages are compared verbatim.
 */
#include "VeyraMac/Watcher/TCCDecisionLookup.hpp"
#include "VeyraMac/Watcher/TCCLogParser.hpp"

#include <gtest/gtest.h>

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

// Recorded daemon output for a camera request. Its first parsed event is the answer the first test
// expects.
const std::string kRecordedLog = test::readFile(std::string(VEYRA_FIXTURES) + "/tools/log-show-tccd-camera.ndjson");
const std::string kPredicate = R"(process == "tccd" AND category == "access" AND eventMessage BEGINSWITH "AUTHREQ_")";
// The dialog time, 07:26:55 on kDay. The query's --start shown below is five seconds earlier.
const Date kDialog = kDay + 7h + 26min + 55s;

TEST(TCCDecisionLookupTests, QueriesAtOnceAndReturnsTheAnswer) {
    TempDir dir;
    const FakeTool log(dir, "log", {.stdout = kRecordedLog});
    const LogWatch watch("decision");
    // Wall time checks that the first look happens at once. Waiting out the 30 s schedule entry
    // first would break the 10 s bound.
    const auto started = std::chrono::steady_clock::now();

    // The arguments are the platform, the service, the subject (none here), the requester's
    // display name, the dialog time, the waits between looks, a stop token and the time zone used
    // for log timestamps.
    const auto found = TCCDecisionLookup::decision(test::platformWithLog(log.tool(), kDialog, 1s), PermissionService::camera,
                                                   std::nullopt, "zoom.us", kDialog, {30s}, {}, "UTC");

    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->decision, UserDecision::allowed);
    EXPECT_EQ(found->event.msgID, "412.17");
    EXPECT_EQ(found->event, TCCLogParser::eventsFromNDJSON(kRecordedLog, "UTC").front());
    // Only one run happens, because the first look found the answer. --start is the dialog time
    // minus 5 s, written without a fraction.
    EXPECT_EQ(log.runs(), (std::vector<std::vector<std::string>>{
                              {"show", "--start", "2026-03-14 07:26:50", "--predicate", kPredicate, "--style", "ndjson"}}));
    // "look 1" counts the queries made up to the one that found the answer.
    EXPECT_EQ(watch.messages(), std::vector<std::string>{
                                    "“zoom.us” camera: allowed, read from the system log (authValue 2, reason 2, "
                                    "service kTCCServiceCamera, msgID 412.17, look 1)"});
}

TEST(TCCDecisionLookupTests, LaterLooksFindAnAnswerTheDaemonWroteLate) {
    TempDir dir;
    const std::vector<DaemonLine> asked = {
        {"2026-03-14 07:26:55.000000+0000", "AUTHREQ_CTX: msgID=8.1, service=kTCCServiceMicrophone"},
        {"2026-03-14 07:26:55.000000+0000",
         "AUTHREQ_ATTRIBUTION: msgID=8.1, attribution={responsible={TCCDProcess: pid=4, binary_path=/opt/Recorder.app/Contents/MacOS/recorder}, },"},
        {"2026-03-14 07:26:55.000000+0000", "AUTHREQ_PROMPTING: msgID=8.1, service=kTCCServiceMicrophone"}};
    auto answered = asked;
    answered.push_back({"2026-03-14 07:26:59.000000+0000", "AUTHREQ_RESULT: msgID=8.1, authValue=0, authReason=5"});
    // The first run lacks the result and the second exits 1. The third adds the result line, so
    // the answer is reported on look 3.
    const auto log = FakeTool::sequence(dir, "log", {{.stdout = test::ndjson(asked)}, {.status = 1}, {.stdout = test::ndjson(answered)}});
    const LogWatch watch("decision");

    const auto found = TCCDecisionLookup::decision(test::platformWithLog(log.tool(), kDialog, 1s), PermissionService::microphone,
                                                   std::nullopt, "RECORDER", kDialog, {20ms, 20ms, 20ms}, {}, "UTC");

    ASSERT_TRUE(found);
    EXPECT_EQ(found->decision, UserDecision::denied);
    EXPECT_EQ(log.runs().size(), 3u);
    EXPECT_EQ(watch.messages(), std::vector<std::string>{
                                    "“RECORDER” microphone: denied, read from the system log (authValue 0, reason 5, "
                                    "service kTCCServiceMicrophone, msgID 8.1, look 3)"});
}

TEST(TCCDecisionLookupTests, NoAnswerAfterEveryWaitEvenWhenCancelledLogsTheUserAnswersSeen) {
    TempDir dir;
    std::vector<DaemonLine> lines;
    // Each request adds a context line only when it has a service and a subject line only when it
    // has an identifier, then always a result line. Only the context line carries a timestamp.
    const auto request = [&](const std::string& id, const std::string& service, const std::string& result,
                             const std::string& identifier) {
        if (!service.empty()) lines.push_back({"2026-03-14 07:26:56.000000+0000", "AUTHREQ_CTX: msgID=" + id + ", service=" + service});
        if (!identifier.empty()) lines.push_back({"", "AUTHREQ_SUBJECT: msgID=" + id + ", subject=" + identifier + ","});
        lines.push_back({"", "AUTHREQ_RESULT: msgID=" + id + ", " + result});
    };
    request("1", "kTCCServicePhotos", "authValue=2, authReason=2", "com.other.one");
    request("2", "kTCCServiceCamera", "authValue=2, authReason=4", "com.example.evil");   // no answer: reason 4, not prompted
    request("3", "kTCCServiceCamera", "authValue=1, authReason=2", "com.example.evil");   // an answer without a decision
    request("4", "kTCCServiceMicrophone", "authValue=0, authReason=3", "com.other.two");
    // No context line, so this request's service prints as "?" in the summary.
    request("5", "", "authValue=3, authReason=3", "com.other.three");
    request("6", "kTCCServiceCamera", "authValue=2, authReason=3", "com.other.\x1b");
    request("7", "kTCCServicePhotos", "authReason=3", "com.other.four");                  // no value: no answer
    request("8", "kTCCServicePhotos", "authValue=0, authReason=2", "");
    // The first query exits 1, the second reads the requests, the third runs out of time.
    const auto log = FakeTool::sequence(dir, "log", {{.status = 1}, {.stdout = test::ndjson(lines)}, {.sleepSeconds = 5}});
    const LogWatch watch("decision");
    // The stop is requested before the call. The expectations below still see three runs and a
    // full summary.
    std::stop_source cancelled;
    cancelled.request_stop();

    EXPECT_FALSE(TCCDecisionLookup::decision(test::platformWithLog(log.tool(1s), kDialog + 12900ms, 1ms), PermissionService::camera,
                                             std::nullopt, "Evil\x1b", kDialog, {30s, 30s}, cancelled.get_token(), "UTC"));

    EXPECT_EQ(log.runs().size(), 3u);
    // The summary counts all 8 requests and lists their services sorted, each once. Each listed
    // answer shows msgID, service, value, reason and identifiers, with "?" for the missing service
    // and empty ids for request 8.
    EXPECT_EQ(watch.messages(), std::vector<std::string>{
        "“Evil\\u{1B}” camera: no answer in the system log after 3 looks over 12 s · 8 requests since the dialog, "
        "services [Camera, Microphone, Photos] · user answers: 3 Camera value=1 reason=2 ids=com.example.evil ; "
        "4 Microphone value=0 reason=3 ids=com.other.two ; 5 ? value=3 reason=3 ids=com.other.three ; "
        "6 Camera value=2 reason=3 ids=com.other.\\u{1B} ; 8 Photos value=0 reason=2 ids="});
}

TEST(TCCDecisionLookupTests, ABinaryPathForgedInAPathNamesNoProgramAndIsWarnedOf) {
    // The tool's own folder is named so that its responsible path spells out Safari's binary path.
    TempDir dir;
    // The path holds ", binary_path=", so the attribution text seems to carry a second binary path
    // for a different program.
    const std::string path = "/Users/jane/Downloads/x, binary_path=/Applications/Safari.app/Contents/MacOS/Safari";
    // Request 9.10 has no result line. 9.9 is still listed as an answer, with empty ids, because
    // its attribution was ignored.
    const auto log = FakeTool(dir, "log", {.stdout = test::ndjson({
        {"2026-03-14 07:26:56.000000+0000", "AUTHREQ_CTX: msgID=9.9, service=kTCCServiceCamera"},
        {"", "AUTHREQ_ATTRIBUTION: msgID=9.9, attribution={responsible={TCCDProcess: identifier=com.example.tool, "
             "pid=4242, auid=501, euid=501, responsible_path=" + path + ", binary_path=" + path + "}, },"},
        {"", "AUTHREQ_RESULT: msgID=9.9, authValue=2, authReason=2"},
        {"", "AUTHREQ_CTX: msgID=9.10, service=kTCCServiceMicrophone"}})});
    const LogWatch watch("decision");
    // Two watches share the category: one takes INFO lines and the other WARN lines.
    const LogWatch warnings("decision", "WARN");

    // An empty schedule still makes one look, so the summary reads "1 looks over 0 s".
    EXPECT_FALSE(TCCDecisionLookup::decision(test::platformWithLog(log.tool(), kDialog, 1ms), PermissionService::camera,
                                             std::nullopt, "Safari", kDialog, {}, {}, "UTC"));

    EXPECT_EQ(watch.messages(), std::vector<std::string>{
        "“Safari” camera: no answer in the system log after 1 looks over 0 s · 2 requests since the dialog, "
        "services [Camera, Microphone] · user answers: 9.9 Camera value=2 reason=2 ids="});
    // The warning names the msgID whose attribution was ignored.
    EXPECT_EQ(warnings.messages(), std::vector<std::string>{
        "camera: a privacy-daemon line whose process blocks break the daemon's grammar was ignored (msgID 9.9)"});
}

TEST(TCCDecisionLookupTests, ServicesTheDaemonDoesNotNameRunNoQueryAndAnEmptyScheduleRunsOne) {
    TempDir dir;
    const FakeTool log(dir, "log", {.stdout = ""});
    const auto platform = test::platformWithLog(log.tool(), kDialog, 2500ms);
    const LogWatch watch("decision");
    // These services name no daemon service, so each call returns nothing without running the tool
    // or logging.
    for (const auto service : {PermissionService::keychain, PermissionService::adminRights, PermissionService::other}) {
        EXPECT_FALSE(TCCDecisionLookup::decision(platform, service, std::nullopt, "Zoom", kDialog, {0ms}));
    }
    EXPECT_TRUE(log.runs().empty());
    EXPECT_TRUE(watch.messages().empty());
    // An empty schedule runs one query. With empty output the summary has no user-answers part.
    EXPECT_FALSE(TCCDecisionLookup::decision(platform, PermissionService::photos, std::nullopt, "Zoom", kDialog, {}));
    EXPECT_EQ(log.runs().size(), 1u);
    EXPECT_EQ(watch.messages(), std::vector<std::string>{
        "“Zoom” photos: no answer in the system log after 1 looks over 0 s · 0 requests since the dialog, services []"});
}

TEST(TCCDecisionLookupTests, TheAnswerIsAboutTheProgramOfThisServiceElseWithoutAService) {
    // Events timestamped before since are dropped, and events without a timestamp are kept.
    const Date since = kDay + 7h;
    const std::string camera = "kTCCServiceCamera";
    // By default the answer has value 2 and reason 3, is not prompted and has no timestamp.
    const auto answer = [&](std::string msgID, std::optional<std::string> service, std::vector<std::string> ids,
                            std::vector<std::string> paths = {}, int64_t value = 2, std::optional<int64_t> reason = 3,
                            bool prompted = false, std::optional<Date> time = std::nullopt) {
        return TCCAuthEvent{.msgID = std::move(msgID), .service = std::move(service), .identifiers = std::move(ids),
                            .binaryPaths = std::move(paths), .authValue = value, .authReason = reason, .prompted = prompted,
                            .timestamp = time};
    };
    const auto foo = Subject::make({.path = "/Applications/Foo.app", .bundleID = "com.example.foo",
                                    .displayName = "Foo", .bundlePath = "/Applications/Foo.app"});
    struct Case {
        std::string label;
        std::vector<TCCAuthEvent> events;
        std::optional<Subject> subject;
        std::string requester;
        std::optional<std::string> chosen;
    };
    // Each row reads label, events in log order, subject, requester name, expected msgID. An
    // answer naming the program under the camera service beats one without a service. Among equal
    // answers the later one wins. An answer that names no program is never chosen.
    const std::vector<Case> cases = {
        {"a prompted denial named by a binary's name",
         {answer("a", camera, {}, {"/opt/x/FOO"}, 0, std::nullopt, true)}, std::nullopt, "foo", "a"},
        {"value 1 is never chosen", {answer("a", camera, {"com.example.foo"}, {}, 1, 2, true)}, foo, "Foo", std::nullopt},
        {"value 2 neither prompted nor with reason 2 or 3",
         {answer("a", camera, {"com.example.foo"}, {}, 2, 4)}, foo, "Foo", std::nullopt},
        {"another service is ignored", {answer("a", "kTCCServiceMicrophone", {"com.example.foo"})}, foo, "Foo", std::nullopt},
        {"the later of two wins", {answer("a", camera, {"com.example.foo"}), answer("b", camera, {"foo"})}, foo, "Foo", "b"},
        {"without a service only when none of this service names the program",
         {answer("a", std::nullopt, {"com.example.foo"}), answer("b", camera, {"Foo"}), answer("c", std::nullopt, {"foo"})},
         foo, "Foo", "b"},
        {"without a service", {answer("a", std::nullopt, {"com.example.foo"}), answer("b", camera, {"other"})}, foo, "Foo", "a"},
        {"without a subject only the requester name", {answer("a", camera, {"com.example.foo"})}, std::nullopt, "Bar", std::nullopt},
        {"an empty requester name leaves the subject", {answer("a", camera, {}, {"/Applications/Foo.app/Contents/MacOS/Foo"})},
         foo, "", "a"},
        // An answer that names no program is handed to no requester, even when it is the only one.
        {"the one unnamed answer", {answer("a", camera, {}), answer("b", std::nullopt, {})}, foo, "Foo", std::nullopt},
        {"the one unnamed answer, any name", {answer("a", camera, {})}, std::nullopt, "nobody", std::nullopt},
        {"two unnamed answers", {answer("a", camera, {}), answer("b", camera, {})}, foo, "Foo", std::nullopt},
        {"an unnamed answer beside a named one", {answer("a", camera, {}), answer("b", camera, {"other"})}, foo, "Foo",
         std::nullopt},
        {"too old, on time and timeless",
         {answer("a", camera, {"foo"}, {}, 2, 3, false, since + 1ms), answer("b", camera, {"foo"}, {}, 2, 3, false, since - 1ms)},
         foo, "Foo", "a"},
        {"timeless", {answer("a", camera, {"foo"}), answer("b", camera, {"foo"}, {}, 2, 3, false, since - 1ms)}, foo, "Foo", "a"},
    };
    for (const auto& c : cases) {
        // Only the chosen event's msgID is compared, or none when nothing matches.
        const auto chosen = TCCDecisionLookup::match(c.events, PermissionService::camera, c.subject, c.requester, since);
        EXPECT_EQ(chosen ? std::optional(chosen->msgID) : std::nullopt, c.chosen) << c.label;
    }
    // Admin rights names no daemon service, so even an answer without a service that names the
    // program is not matched.
    EXPECT_FALSE(TCCDecisionLookup::match({answer("a", std::nullopt, {"foo"})}, PermissionService::adminRights, foo, "Foo", since));
    // The default waits between looks grow from 1.5 s to 12 s.
    EXPECT_EQ(TCCDecisionLookup::lookSchedule(), (std::vector<TCCDecisionLookup::Duration>{1500ms, 2s, 3s, 5s, 8s, 12s}));
}

}  // namespace
}  // namespace veyra
