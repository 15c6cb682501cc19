#include <gtest/gtest.h>

#include "VeyraCore/Platform/RunningProcess.hpp"
#include "support/FixedProcessInspector.hpp"

using namespace veyra;

TEST(RunningProcess, NameIsTheLastPathComponent) {
    EXPECT_EQ(RunningProcess({.pid = 7, .ppid = 1, .path = "/usr/bin/ssh"}).name, "ssh");
    EXPECT_EQ(RunningProcess({.pid = 7, .ppid = 1, .path = "/Applications/Zoom.app/"}).name, "Zoom.app");
}

TEST(RunningProcess, JSONKeepsTheStoredName) {
    const RunningProcess process({.pid = 501,
                                  .ppid = 1,
                                  .path = "/Applications/Zoom.app/Contents/MacOS/zoom.us",
                                  .bundleID = "us.zoom.xos",
                                  .localizedName = "zoom.us",
                                  .isApplication = true,
                                  .startedAt = *parseISO8601("2026-12-14T15:39:00Z")});
    const JSONValue json = process.toJSON();
    EXPECT_EQ(json.data(), R"({"bundleID":"us.zoom.xos","isApplication":true,"localizedName":"zoom.us",)"
                           R"("name":"zoom.us","path":"/Applications/Zoom.app/Contents/MacOS/zoom.us","pid":501,)"
                           R"("ppid":1,"startedAt":"2026-12-14T15:39:00Z"})");
    EXPECT_EQ(RunningProcess::fromJSON(json), process);

    const auto renamed = RunningProcess::fromJSON(
        JSONValue::parse(R"({"pid":2,"ppid":1,"path":"/bin/a","name":"other","isApplication":false})"));
    EXPECT_EQ(renamed.name, "other");
    EXPECT_EQ(renamed.startedAt, std::nullopt);
    for (const char* text : {R"({"pid":2,"ppid":1,"path":"/bin/a","isApplication":false})",
                             R"({"pid":4294967296,"ppid":1,"path":"/bin/a","name":"a","isApplication":false})"}) {
        EXPECT_THROW(RunningProcess::fromJSON(JSONValue::parse(text)), DecodingError) << text;
    }
}

TEST(FixedProcessInspector, ParentChainFollowsTheList) {
    test::FixedProcessInspector inspector({
        RunningProcess({.pid = 1, .ppid = 0, .path = "/sbin/launchd"}),
        RunningProcess({.pid = 40, .ppid = 1, .path = "/bin/zsh"}),
        RunningProcess({.pid = 41, .ppid = 40, .path = "/usr/bin/tool"}),
    });
    std::vector<int32_t> pids;
    for (const auto& process : inspector.parentChain(41)) pids.push_back(process.pid);
    EXPECT_EQ(pids, (std::vector<int32_t>{41, 40, 1}));
    inspector.failure = "denied";
    EXPECT_THROW(inspector.runningProcesses(), Error);
}
