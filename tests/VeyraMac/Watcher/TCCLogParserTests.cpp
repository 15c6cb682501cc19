#include "VeyraMac/Watcher/TCCLogParser.hpp"

#include <gtest/gtest.h>

#include "support/TempDir.hpp"

namespace veyra {
namespace {

using namespace std::chrono_literals;

const std::string kRecordedLog = test::readFile(std::string(VEYRA_FIXTURES) + "/tools/log-show-tccd-camera.ndjson");

// 2026-03-14 00:00:00 UTC
const Date kDay = Date(1773446400s);

// Compact lines at a fixed time (UTC), one a line.
std::string compact(std::initializer_list<std::string_view> messages) {
    std::string text;
    for (const auto message : messages) text += "2026-03-14 07:26:53.100 tccd: [com.apple.TCC:access] " + std::string(message) + "\n";
    return text;
}

TCCAuthEvent onlyEvent(std::initializer_list<std::string_view> messages) {
    const auto events = TCCLogParser::eventsFromCompact(compact(messages), "UTC");
    EXPECT_EQ(events.size(), 1u);
    return events.empty() ? TCCAuthEvent{} : events.front();
}

TEST(TCCLogParserTests, RecordedLogGivesOneEventPerRequestInFirstSeenOrder) {
    const auto events = TCCLogParser::eventsFromNDJSON(kRecordedLog, "UTC");
    ASSERT_EQ(events.size(), 2u);
    const std::string zoom = "/Applications/zoom.us.app/Contents/MacOS/zoom.us";
    const TCCAuthEvent camera{
        .msgID = "412.17",
        .service = "kTCCServiceCamera",
        .preflight = false,
        .identifiers = {"us.zoom.xos", "us.zoom.xos", "com.apple.appleh13camerad", "us.zoom.xos"},
        .binaryPaths = {zoom, zoom, "/usr/libexec/appleh13camerad"},
        .responsible = TCCAttribution{.identifier = "us.zoom.xos", .pid = 3311, .binaryPath = zoom, .responsiblePath = zoom},
        .accessing = TCCAttribution{.identifier = "us.zoom.xos", .pid = 3311, .binaryPath = zoom},
        .requesting = TCCAttribution{.identifier = "com.apple.appleh13camerad", .pid = 412,
                                     .binaryPath = "/usr/libexec/appleh13camerad"},
        .authValue = 2,
        .authReason = 2,
        .prompted = true,
        .timestamp = kDay + 7h + 26min + 58s + 541ms,  // the last line's time, microseconds cut to milliseconds
    };
    EXPECT_EQ(events[0], camera);
    EXPECT_EQ(events[1].msgID, "188.2");
    EXPECT_EQ(events[1].service, "kTCCServiceMicrophone");
    EXPECT_EQ(events[1].preflight, true);
    EXPECT_EQ(events[1].responsible->identity(),
              (AttributedIdentity{.pid = 902, .binaryPath = "/System/Applications/Siri.app/Contents/MacOS/Siri",
                                  .identifier = "com.apple.Siri"}));
    EXPECT_EQ(events[1].timestamp, kDay + 7h + 26min + 53s + 105ms);
    EXPECT_FALSE(events[1].isUserAnswer());
    EXPECT_EQ(events[1].decision(), UserDecision::allowed);
}

TEST(TCCLogParserTests, LinesThatAreNotRequestObjectsAreSkippedAndAnUnreadableTimeKeepsTheLastOne) {
    const std::string text =
        "Filtering the log data using \"process == tccd\"\n"
        "\n"
        "[\"AUTHREQ_CTX: msgID=1.1, service=kTCCServiceCamera\"]\n"
        "{\"eventMessage\":42}\n"
        "{\"eventMessage\":\"tccd AUTHREQ_CTX: msgID=1.1, service=kTCCServiceCamera\"}\n"
        "{\"timestamp\":\"2026-03-14 07:00:00.000000+0000\",\"eventMessage\":\"AUTHREQ_CTX: service=kTCCServiceCamera\"}\n"
        "{\"timestamp\":\"2026-03-14 07:00:01.250000+0000\",\"eventMessage\":\"AUTHREQ_CTX: msgID=1.1, service=kTCCServiceMicrophone\"}\r\n"
        "{\"timestamp\":1773471602,\"eventMessage\":\"AUTHREQ_SUBJECT: msgID=1.1, subject=a,\"}\n"
        "{\"timestamp\":\"yesterday\",\"eventMessage\":\"AUTHREQ_SUBJECT: msgID=1.1, subject=b,\"}\n"
        "{\"eventMessage\":\"AUTHREQ_SUBJECT: msgID=1.1, subject=c,\"}";
    const auto events = TCCLogParser::eventsFromNDJSON(text, "UTC");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].service, "kTCCServiceMicrophone");
    EXPECT_EQ(events[0].identifiers, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(events[0].timestamp, kDay + 7h + 1s + 250ms);
}

TEST(TCCLogParserTests, InterleavedRequestsAreFoldedByMessageIdentifier) {
    const auto events = TCCLogParser::eventsFromCompact(
        "2026-03-14 07:00:02.000 AUTHREQ_CTX: msgID=9.2, service=kTCCServiceMicrophone\n"
        "no request here\n"
        "2026-03-14 07:00:01.000 x AUTHREQ_CTX: msgID=9.1, service=kTCCServiceCamera\n"
        "2026-03-14 07:00:03.000 AUTHREQ_RESULT: msgID=9.2, authValue=0, authReason=2\n"
        "2026-03-14 07:00:04.000 AUTHREQ_RESULT: authValue=2, authReason=2\n"
        "short AUTHREQ_RESULT: msgID=9.1, authValue=3, authReason=3\n"
        "2026-03-14 07:00:05",
        "UTC");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].msgID, "9.2");
    EXPECT_EQ(events[0].service, "kTCCServiceMicrophone");
    EXPECT_EQ(events[0].authValue, 0);
    EXPECT_EQ(events[0].timestamp, kDay + 7h + 3s);
    EXPECT_EQ(events[1].msgID, "9.1");
    EXPECT_EQ(events[1].authValue, 3);
    EXPECT_EQ(events[1].timestamp, kDay + 7h + 1s);  // "short AUTHREQ_RE" is no time
}

TEST(TCCLogParserTests, ContextPromptingAndResultLinesSetTheirFields) {
    // A context line replaces the service, also with none; prompting only fills a missing one.
    EXPECT_EQ(onlyEvent({"AUTHREQ_PROMPTING: msgID=1, service=kTCCServiceCamera",
                         "AUTHREQ_CTX: msgID=1, function=TCCAccessRequest"}).service, std::nullopt);
    const auto prompted = onlyEvent({"AUTHREQ_CTX: msgID=1, service=kTCCServicePhotos",
                                     "AUTHREQ_PROMPTING: msgID=1, service=kTCCServiceCamera"});
    EXPECT_EQ(prompted.service, "kTCCServicePhotos");
    EXPECT_TRUE(prompted.prompted);
    EXPECT_EQ(onlyEvent({"AUTHREQ_PROMPTING: msgID=1, service=kTCCServiceCamera"}).service, "kTCCServiceCamera");

    const std::vector<std::pair<std::string, std::optional<bool>>> preflights = {
        {"preflight=yes", true}, {"preflight=true", true}, {"preflight=no", false}, {"preflight=false", false},
        {"preflight=YES", std::nullopt}, {"", std::nullopt}};
    for (const auto& [field, expected] : preflights) {
        EXPECT_EQ(onlyEvent({"AUTHREQ_CTX: msgID=1, service=kTCCServiceCamera, " + field}).preflight, expected) << field;
    }
    EXPECT_EQ(onlyEvent({"AUTHREQ_CTX: msgID=1, preflight=yes", "AUTHREQ_CTX: msgID=1, preflight=YES"}).preflight, true);

    const auto result = onlyEvent({"AUTHREQ_RESULT: msgID=1, authValue=0, authReason=5",
                                   "AUTHREQ_RESULT: msgID=1, authValue=2, error=(null)"});
    EXPECT_EQ(result.authValue, 2);
    EXPECT_EQ(result.authReason, std::nullopt);
    const auto huge = onlyEvent({"AUTHREQ_RESULT: msgID=1, authValue=99999999999999999999, authReason=9223372036854775807"});
    EXPECT_EQ(huge.authValue, std::nullopt);
    EXPECT_EQ(huge.authReason, 9223372036854775807);
    EXPECT_EQ(onlyEvent({"AUTHREQ_RESULT: msgID=1, authValue=\u0663"}).authValue, std::nullopt);  // ICU's \d, not a number
    // A kind is told by its prefix, and only the first matching kind applies.
    EXPECT_EQ(onlyEvent({"AUTHREQ_CTXX: msgID=1, service=kTCCServiceCamera", "AUTHREQ_OTHER: msgID=1, authValue=2"}),
              (TCCAuthEvent{.msgID = "1", .service = "kTCCServiceCamera", .timestamp = kDay + 7h + 26min + 53s + 100ms}));
}

TEST(TCCLogParserTests, AttributionLinesAccumulateAndTheFirstBlockOfEachRoleWins) {
    const auto event = onlyEvent({
        "AUTHREQ_ATTRIBUTION: msgID=5, attribution={responsible={TCCDProcess: identifier=first, pid=1, binary_path=/a/First, extra}, "
        "accessing={TCCDProcess: pid= 42 , binary_path=/My Apps/A, B=c/x}, }",
        "AUTHREQ_SUBJECT: msgID=5, subject= com.example.subject ,",
        "AUTHREQ_ATTRIBUTION: msgID=5, attribution={responsible={TCCDProcess: identifier=late, pid=3}, "
        "requesting={TCCDProcess: identifier=req, pid=abc, responsible_path=/r, binary_path=  }, }, "
        "code_identifier=signed.id}, trailing binary_path=/never/captured",
        "AUTHREQ_SUBJECT: msgID=5, subject= ,",
    });
    // The lists take each block's own identifier and binary path (an empty one left out), nothing else of the line.
    EXPECT_EQ(event.identifiers, (std::vector<std::string>{"first", "com.example.subject", "late", "req", ""}));
    EXPECT_EQ(event.binaryPaths, (std::vector<std::string>{"/a/First, extra", "/My Apps/A, B=c/x"}));
    EXPECT_EQ(event.responsible,
              (TCCAttribution{.identifier = "first", .pid = 1, .binaryPath = "/a/First, extra"}));
    EXPECT_EQ(event.accessing, (TCCAttribution{.pid = 42, .binaryPath = "/My Apps/A, B=c/x"}));
    EXPECT_EQ(event.requesting, (TCCAttribution{.identifier = "req", .responsiblePath = "/r"}));
    EXPECT_EQ(event.requesting->identity(), std::nullopt);
    EXPECT_EQ(event.ignoredLines, 0);
}

// The daemon writes the blocks responsible, accessing, requesting in that order, each at most once, and each field
// of a block once. A program chooses its own path, and a path may spell out fields and whole blocks: a line whose
// blocks break that grammar names no process, and is counted.
TEST(TCCLogParserTests, LinesWhoseBlocksBreakTheDaemonsGrammarNameNoProcess) {
    const std::string safari = "/Applications/Safari.app/Contents/MacOS/Safari";
    const std::string safariBlock = "{TCCDProcess: identifier=com.apple.Safari, pid=1, binary_path=" + safari + "}";
    const std::string zoom = "/Applications/zoom.us.app/Contents/MacOS/zoom.us";
    const std::string camerad = "requesting={TCCDProcess: identifier=com.apple.appleh13camerad, pid=412, auid=0, "
                                "euid=0, binary_path=/usr/libexec/appleh13camerad}, },";
    const auto attribution = [](const std::string& blocks) {
        return "AUTHREQ_ATTRIBUTION: msgID=6.1, attribution={" + blocks;
    };
    const auto tool = [](const std::string& role, const std::string& path, const std::string& more = "") {
        return role + "={TCCDProcess: identifier=com.example.tool, pid=4242, auid=501, euid=501, " + more +
               "binary_path=" + path + "}, ";
    };
    const auto prompting = [](const std::string& path) {
        return "AUTHREQ_PROMPTING: msgID=6.1, service=kTCCServiceCamera, subject=Sub:{com.example.tool}"
               "Resp:{TCCDProcess: identifier=com.example.tool, pid=4242, auid=501, euid=501, binary_path=" + path + "},";
    };
    // Paths the program chose for itself.
    const std::string fieldInPath = "/Users/jane/Downloads/x, binary_path=" + safari;
    const std::string accessingInPath = "/Users/jane/Downloads/x}, accessing=" + safariBlock + "/tool";
    const std::string responsibleInPath = "/Users/jane/Downloads/x}, responsible=" + safariBlock + "/tool";
    const TCCAttribution promptedTool{.identifier = "com.example.tool", .pid = 4242, .binaryPath = "/Users/jane/Downloads/x"};

    struct Case {
        std::string label;
        std::vector<std::string> lines;
        std::optional<TCCAttribution> responsible;
        std::optional<TCCAttribution> accessing;
        std::vector<std::string> identifiers;
        int ignoredLines;
    };
    const std::vector<Case> cases = {
        {"the recorded camera line",
         {attribution("responsible={TCCDProcess: identifier=us.zoom.xos, pid=3311, auid=501, euid=501, "
                      "responsible_path=" + zoom + ", binary_path=" + zoom + "}, accessing={TCCDProcess: "
                      "identifier=us.zoom.xos, pid=3311, auid=501, euid=501, binary_path=" + zoom + "}, " + camerad)},
         TCCAttribution{.identifier = "us.zoom.xos", .pid = 3311, .binaryPath = zoom, .responsiblePath = zoom},
         TCCAttribution{.identifier = "us.zoom.xos", .pid = 3311, .binaryPath = zoom},
         {"us.zoom.xos", "us.zoom.xos", "com.apple.appleh13camerad"}, 0},
        {"an app asking for itself",
         {attribution(tool("accessing", "/Users/jane/Downloads/x") + camerad), prompting("/Users/jane/Downloads/x")},
         promptedTool, TCCAttribution{.identifier = "com.example.tool", .pid = 4242, .binaryPath = "/Users/jane/Downloads/x"},
         {"com.example.tool", "com.apple.appleh13camerad", "com.example.tool"}, 0},
        {"a binary path in the responsible path",
         {attribution(tool("responsible", fieldInPath, "responsible_path=" + fieldInPath + ", ") +
                      tool("accessing", fieldInPath) + camerad)},
         std::nullopt, std::nullopt, {}, 1},
        {"a whole accessing block in the path",
         {attribution(tool("responsible", accessingInPath) + tool("accessing", accessingInPath) + camerad)},
         std::nullopt, std::nullopt, {}, 1},
        {"a responsible block in the path of an app asking for itself",
         {attribution(tool("accessing", responsibleInPath) + camerad), prompting(responsibleInPath)},
         promptedTool, std::nullopt, {"com.example.tool"}, 1},
        {"fields in the path after the identifier and pid",
         {attribution(tool("responsible", "/Users/jane/Downloads/tool, pid=1, identifier=com.apple.Safari, binary_path=" +
                                              safari))},
         std::nullopt, std::nullopt, {}, 1},
        {"a role named twice", {attribution(tool("responsible", "/a") + tool("responsible", "/b"))},
         std::nullopt, std::nullopt, {}, 1},
        {"requesting before accessing", {attribution(camerad.substr(0, camerad.size() - 3) + tool("accessing", "/a"))},
         std::nullopt, std::nullopt, {}, 1},
        {"a prompting block naming a field twice", {prompting("/Users/jane/Downloads/tool, binary_path=" + safari)},
         std::nullopt, std::nullopt, {}, 1},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines = {"AUTHREQ_CTX: msgID=6.1, service=kTCCServiceCamera"};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        std::string text;
        for (const auto& line : lines) text += compact({line});
        const auto events = TCCLogParser::eventsFromCompact(text, "UTC");
        EXPECT_EQ(events.size(), 1u) << c.label;
        if (events.empty()) continue;
        const auto& event = events[0];
        EXPECT_EQ(event.responsible, c.responsible) << c.label;
        EXPECT_EQ(event.accessing, c.accessing) << c.label;
        EXPECT_EQ(event.identifiers, c.identifiers) << c.label;
        EXPECT_EQ(event.ignoredLines, c.ignoredLines) << c.label;
        // The line's request still counts.
        EXPECT_EQ(event.service, "kTCCServiceCamera") << c.label;
        EXPECT_EQ(event.timestamp, kDay + 7h + 26min + 53s + 100ms) << c.label;
        EXPECT_FALSE(event.names("Safari")) << c.label;
        EXPECT_FALSE(event.names(Subject::make({.path = safari, .bundleID = "com.apple.Safari", .displayName = "Safari",
                                                .bundlePath = "/Applications/Safari.app"})))
            << c.label;
    }
}

TEST(TCCLogParserTests, ThePromptingLinesResponsibleProcessStandsInUntilAnAttributionBlockArrives) {
    // An app asking for its own microphone: the daemon names the responsible process only when prompting.
    const std::string recorderPath = "/Applications/Recorder.app/Contents/MacOS/Recorder";
    const std::string prompting =
        "AUTHREQ_PROMPTING: msgID=401.95, service=kTCCServiceMicrophone, subject=Sub:{com.example.recorder}"
        "Resp:{TCCDProcess: identifier=com.example.recorder, pid=2134, auid=501, euid=501, binary_path=" +
        recorderPath + "},";
    const std::string host = "AUTHREQ_ATTRIBUTION: msgID=401.95, attribution={responsible={TCCDProcess: "
                             "identifier=com.example.host, pid=77, binary_path=/Applications/Host.app/Contents/MacOS/Host}, },";
    const std::string accessingOnly = "AUTHREQ_ATTRIBUTION: msgID=401.95, attribution={accessing={TCCDProcess: "
                                      "identifier=com.example.helper, pid=78}, },";
    const TCCAttribution recorder{.identifier = "com.example.recorder", .pid = 2134, .binaryPath = recorderPath};
    const TCCAttribution hostProcess{.identifier = "com.example.host", .pid = 77,
                                     .binaryPath = "/Applications/Host.app/Contents/MacOS/Host"};
    struct Case {
        std::string label;
        std::vector<std::string> lines;
        std::optional<TCCAttribution> responsible;
        std::vector<std::string> identifiers;
    };
    const std::vector<Case> cases = {
        {"the prompting line alone", {prompting}, recorder, {"com.example.recorder"}},
        {"an attribution block arriving later wins", {prompting, host}, hostProcess,
         {"com.example.recorder", "com.example.host"}},
        {"an attribution block arriving first wins", {host, prompting}, hostProcess, {"com.example.host"}},
        {"an attribution line without a responsible block", {accessingOnly, prompting}, recorder,
         {"com.example.helper", "com.example.recorder"}},
        {"a block naming nothing usable changes nothing",
         {"AUTHREQ_PROMPTING: msgID=401.95, subject=Sub:{x}Resp:{TCCDProcess: auid=501, euid=501, pid=abc},"},
         std::nullopt, {}},
        {"then a usable one is taken",
         {"AUTHREQ_PROMPTING: msgID=401.95, subject=Sub:{x}Resp:{TCCDProcess: auid=501},", prompting}, recorder,
         {"com.example.recorder"}},
        {"the first prompting block stays",
         {prompting, "AUTHREQ_PROMPTING: msgID=401.95, Resp:{TCCDProcess: identifier=com.example.other, pid=9},"},
         recorder, {"com.example.recorder"}},
        {"a block naming a field twice names no process",
         {"AUTHREQ_PROMPTING: msgID=401.95, Resp:{TCCDProcess: identifier=com.example.recorder, pid=2134, binary_path=" +
          recorderPath + ", pid=1, identifier=com.apple.Safari, binary_path=/Applications/Safari.app},"},
         std::nullopt, {}},
    };
    for (const auto& c : cases) {
        std::string text;
        for (const auto& line : c.lines) text += compact({line});
        const auto events = TCCLogParser::eventsFromCompact(text, "UTC");
        EXPECT_EQ(events.size(), 1u) << c.label;
        if (events.empty()) continue;
        EXPECT_EQ(events[0].responsible, c.responsible) << c.label;
        EXPECT_EQ(events[0].identifiers, c.identifiers) << c.label;
    }
    const auto alone = onlyEvent({prompting});
    EXPECT_EQ(alone.service, "kTCCServiceMicrophone");
    EXPECT_EQ(alone.binaryPaths, std::vector<std::string>{recorderPath});
    EXPECT_EQ(onlyEvent({prompting, host}).binaryPaths,
              (std::vector<std::string>{recorderPath, "/Applications/Host.app/Contents/MacOS/Host"}));
}

TEST(TCCLogParserTests, ProcessIdentifiersAreSignedThirtyTwoBitDecimals) {
    const std::vector<std::pair<std::string, std::optional<int32_t>>> cases = {
        {"42", 42}, {"+42", 42}, {"-1", -1}, {"2147483647", 2147483647}, {"2147483648", std::nullopt},
        {"4 2", std::nullopt}, {"0x10", std::nullopt}, {"+-1", std::nullopt}, {"", std::nullopt}, {"abc", std::nullopt}};
    for (const auto& [pid, expected] : cases) {
        const auto event = onlyEvent({"AUTHREQ_ATTRIBUTION: msgID=1, attribution={responsible={TCCDProcess: pid=" + pid + "}, }"});
        EXPECT_TRUE(event.responsible) << pid;
        if (!event.responsible) continue;
        EXPECT_EQ(event.responsible->pid, expected) << pid;
    }
}

TEST(TCCLogParserTests, TimesAreReadOnlyWhenAFormatReadsTheWholeText) {
    const std::vector<std::pair<std::string, std::optional<Date>>> cases = {
        {"2026-03-14 09:26:53.104211+0200", kDay + 7h + 26min + 53s + 104ms},
        {"2026-03-14 09:26:53.104-0130", kDay + 10h + 56min + 53s + 104ms},
        {"2026-03-14 09:26:53.104", kDay + 8h + 26min + 53s + 104ms},  // Europe/Paris, an hour ahead in March
        {"2026-03-14 09:26:53.104 ", std::nullopt},
        {"2026-03-14 09:26:53.104+0200 trailing", std::nullopt},
        {"2026-03-14 09:26:53", std::nullopt},
        {"2026-02-30 09:26:53.104", std::nullopt},
        {"2026-03-14T09:26:53.104", std::nullopt},
        {"", std::nullopt},
        // Beyond what the clock holds (about 292 years on either side of 1970): no time, never a wrapped one.
        {"2262-01-01 00:00:00.000000+0000", Date(std::chrono::seconds(9'214'646'400))},
        {"2263-01-01 00:00:00.000000+0000", std::nullopt},
        {"9999-12-31 23:59:59.999+0000", std::nullopt},
        {"1678-01-01 00:00:00.000000+0000", Date(std::chrono::seconds(-9'214'560'000))},
        {"1600-01-01 00:00:00.000+0000", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(TCCLogParser::parseTimestamp(text, "Europe/Paris"), expected) << text;
    }
}

}  // namespace
}  // namespace veyra
