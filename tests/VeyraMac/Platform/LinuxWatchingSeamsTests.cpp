#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "VeyraMac/Platform/LinuxRunLoop.hpp"
#include "VeyraMac/Platform/Platform.hpp"
#include "VeyraMac/Watcher/AXDialogWatcher.hpp"

namespace veyra {
namespace {

using namespace std::chrono_literals;

TEST(LinuxWatchingSeamsTests, LinuxSeesNoWindowsAndIsNeverTrusted) {
    const auto platform = Platform::makeLinux("/home/nobody");
    EXPECT_FALSE(platform->accessibilityTrust->isTrusted());
    EXPECT_EQ(platform->workspace->bundleIdentifier(1), std::nullopt);
    EXPECT_TRUE(AXDialogWatcher::onScreenWindows(*platform).empty());
    EXPECT_EQ(AXDialogWatcher::bounds(*platform, 1), std::nullopt);

    auto& accessibility = *platform->accessibility;
    const auto application = accessibility.application(1);
    EXPECT_EQ(accessibility.attribute(application, "AXWindows").error, AXError::apiDisabled);
    EXPECT_EQ(accessibility.elementAtPosition(accessibility.systemWide(), 10, 10), nullptr);
    EXPECT_EQ(accessibility.pid(application), std::nullopt);
    // A message is never taken for a format.
    platform->systemLog->log("dev.veyra.Veyra.tests", "watcher", SystemLogger::Level::info, "%n%s%s%n");

    AXDialogWatcher watcher(platform, {"com.apple.UserNotificationCenter"}, 1.0);
    EXPECT_FALSE(watcher.isAuthorized());
    EXPECT_THROW(watcher.start(), WatcherError);
}

TEST(LinuxWatchingSeamsTests, TimersFireOnTheLoopsThreadUntilInvalidated) {
    LinuxRunLoop loop;
    std::stop_source stop;
    int first = 0;
    int second = 0;
    bool elsewhere = false;
    std::shared_ptr<RunLoopTimer> firstTimer;
    firstTimer = loop.addRepeatingTimer(1ms, 0ms, [&] {
        elsewhere = elsewhere || !loop.isCurrent();
        if (++first == 3) firstTimer->invalidate();  // from its own action
    });
    loop.addRepeatingTimer(2ms, 0ms, [&] {
        if (++second == 8) stop.request_stop();
    });
    // A timer whose interval reaches the clock's end never fires and overflows nothing.
    loop.addRepeatingTimer(std::chrono::nanoseconds::max(), std::chrono::nanoseconds::max() / 4, [&] { elsewhere = true; });

    EXPECT_TRUE(loop.run(stop.get_token()));
    EXPECT_EQ(first, 3);
    EXPECT_EQ(second, 8);
    EXPECT_FALSE(elsewhere);
}

TEST(LinuxWatchingSeamsTests, OnlyTheLoopsOwnThreadRunsItAndTimersAddedMeanwhileWakeIt) {
    LinuxRunLoop loop;
    bool current = true;
    bool ran = true;
    std::thread([&] {
        current = loop.isCurrent();
        ran = loop.run({});
    }).join();
    EXPECT_FALSE(current);
    EXPECT_FALSE(ran);

    // The loop has no timer and waits; a timer added from another thread is seen at once.
    std::stop_source stop;
    std::jthread adder([&] {
        std::this_thread::sleep_for(20ms);
        loop.addRepeatingTimer(1ms, 0ms, [&] { stop.request_stop(); });
    });
    std::jthread watchdog([&](std::stop_token cancelled) {
        for (int waited = 0; waited < 6000 && !cancelled.stop_requested(); ++waited) std::this_thread::sleep_for(10ms);
        stop.request_stop();
    });
    const auto began = std::chrono::steady_clock::now();
    EXPECT_TRUE(loop.run(stop.get_token()));
    EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
}

}  // namespace
}  // namespace veyra
