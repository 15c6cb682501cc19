/*
 * Tests AXDialogWatcher against the fakes in WatcherRig: a window list, accessibility elements, a
 * run loop with timers, a trust flag, workspace bundle identifiers and a system log. Parsing the
 * window list is strict about window number, pid and bounds, and lenient about owner name and
 * layer. start checks trust first, then the calling thread, then sets a messaging time-out,
 * snapshots the windows already showing and schedules one timer. On each tick the watcher rereads
 * the list and inspects only new windows that pass cheap rules. It reports appeared, moved and
 * closed events, and switches the timer to a shorter interval while a dialog is tracked. stop,
 * withdrawn trust or an unreadable list close every tracked dialog.
 */
#include "VeyraMac/Watcher/AXDialogWatcher.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <thread>

#include "VeyraMac/VeyraMac.hpp"
#include "WatcherTestSupport.hpp"

namespace veyra {
namespace {

using namespace std::chrono_literals;
using test::kCameraTitle;
using test::kDialogProcessID;
using test::WatcherLog;
using test::WatcherRig;
using test::windowDictionary;
using WindowInfo = AXDialogWatcher::WindowInfo;

// The pid that rig.systemProcess registers as a system dialog process; dialog ids take the form
// "pid-window", for example "412-9876".
constexpr int32_t kSystemPid = 412;
constexpr int64_t kWindow = 9876;
// 420 x 180 lies inside the 200–760 by 80–640 size window that layer-0 windows must fit.
const Rect kFrame{520, 300, 420, 180};
// Stands in for unusable frame sizes and poll intervals; because NaN compares unequal to itself,
// each use checks that the watcher does not treat it as a change.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Works on a copy and replaces or adds one key; the dictionary must be an object, since ifObject()
// is dereferenced unchecked.
JSONValue with(JSONValue dictionary, const std::string& key, JSONValue value) {
    (*dictionary.ifObject())[key] = std::move(value);
    return dictionary;
}

// Like with(), on a copy, and it also needs an object.
JSONValue without(JSONValue dictionary, const std::string& key) {
    dictionary.ifObject()->erase(key);
    return dictionary;
}

// Builds a dictionary with the four keys that kCGWindowBounds holds.
JSONValue bounds(JSONValue x, JSONValue y, JSONValue width, JSONValue height) {
    return JSONValue::object({{"X", x}, {"Y", y}, {"Width", width}, {"Height", height}});
}

// --- The window list ---

TEST(AXDialogWatcherTests, WindowDictionariesBecomeWindowsOrAreDropped) {
    // In WindowInfo the layer comes before the frame, so the trailing 3 here is the layer.
    const auto full = windowDictionary(7, 88, "Finder", {1.5, 2, 300, 200}, 3);
    const WindowInfo fullWindow{7, 88, "Finder", 3, {1.5, 2, 300, 200}};
    struct Case {
        const char* name;
        JSONValue dictionary;
        std::optional<WindowInfo> expected;
    };
    // A window is dropped unless its number is a whole number, its pid is a number (not a Boolean)
    // that fits 32 bits, and its bounds are an object with four numeric entries. A missing or
    // non-text owner becomes "", and a missing or non-numeric layer becomes 0.
    const std::vector<Case> cases = {
        {"every key", full, fullWindow},
        {"whole floating-point number", with(full, "kCGWindowNumber", 7.0), fullWindow},
        {"fractional number", with(full, "kCGWindowNumber", 7.5), std::nullopt},
        {"number as text", with(full, "kCGWindowNumber", "7"), std::nullopt},
        {"no number", without(full, "kCGWindowNumber"), std::nullopt},
        {"no pid", without(full, "kCGWindowOwnerPID"), std::nullopt},
        {"pid beyond 32 bits", with(full, "kCGWindowOwnerPID", 2147483648LL), std::nullopt},
        {"pid as a Boolean", with(full, "kCGWindowOwnerPID", true), std::nullopt},
        {"no bounds", without(full, "kCGWindowBounds"), std::nullopt},
        {"bounds without a height", with(full, "kCGWindowBounds", without(bounds(1.5, 2, 300, 200), "Height")),
         std::nullopt},
        {"bounds with a text", with(full, "kCGWindowBounds", bounds(1.5, 2, "300", 200)), std::nullopt},
        {"bounds as a list", with(full, "kCGWindowBounds", JSONValue::array({1, 2, 3, 4})), std::nullopt},
        {"integer bounds", with(full, "kCGWindowBounds", bounds(1.5, 2, 300, 200)), fullWindow},
        {"no owner", without(full, "kCGWindowOwnerName"), WindowInfo{7, 88, "", 3, {1.5, 2, 300, 200}}},
        {"owner as a number", with(full, "kCGWindowOwnerName", 5), WindowInfo{7, 88, "", 3, {1.5, 2, 300, 200}}},
        {"no layer", without(full, "kCGWindowLayer"), WindowInfo{7, 88, "Finder", 0, {1.5, 2, 300, 200}}},
        {"layer as a text", with(full, "kCGWindowLayer", "3"), WindowInfo{7, 88, "Finder", 0, {1.5, 2, 300, 200}}},
    };
    for (const auto& c : cases) {
        WatcherRig rig;
        rig.show({c.dictionary});
        const auto windows = AXDialogWatcher::onScreenWindows(*rig.platform);
        const auto expected = c.expected ? std::vector<WindowInfo>{*c.expected} : std::vector<WindowInfo>{};
        EXPECT_EQ(windows, expected) << c.name;
        // On-screen windows only, desktop elements left out, relative to no window.
        EXPECT_EQ(rig.windows_->requests, (std::vector<std::pair<uint32_t, uint32_t>>{{17, 0}})) << c.name;
    }
}

TEST(AXDialogWatcherTests, AnAnswerThatIsNotAListOfDictionariesGivesNoWindows) {
    const auto window = windowDictionary(1, 2, "A", {0, 0, 10, 10});
    // A missing answer, a single dictionary, or a list holding any non-dictionary gives no windows
    // at all rather than the readable part. Duplicate entries are kept, so three entries give
    // three windows.
    const std::vector<std::pair<std::optional<JSONValue>, std::size_t>> cases = {
        {std::nullopt, 0},
        {window, 0},
        {JSONValue::array({window, 5}), 0},
        {JSONValue::array({window, windowDictionary(3, 4, "B", {0, 0, 20, 20}), window}), 3},
    };
    for (const auto& [answer, count] : cases) {
        WatcherRig rig;
        rig.windows_->screen = answer;
        const auto windows = AXDialogWatcher::onScreenWindows(*rig.platform);
        EXPECT_EQ(windows.size(), count) << (answer ? answer->string() : "nothing");
        if (count == 3) {
            EXPECT_EQ(windows[1].number, 3);  // the list order is kept
        }
    }
}

TEST(AXDialogWatcherTests, OneWindowsBoundsByItsNumber) {
    WatcherRig rig;
    rig.show({windowDictionary(5, 2, "A", {1, 2, 3, 4}), with(windowDictionary(6, 2, "B", {0, 0, 1, 1}),
                                                               "kCGWindowBounds", without(bounds(1, 2, 3, 4), "Y"))});
    EXPECT_EQ(AXDialogWatcher::bounds(*rig.platform, 5), (Rect{1, 2, 3, 4}));
    EXPECT_EQ(AXDialogWatcher::bounds(*rig.platform, 6), std::nullopt);  // incomplete bounds
    EXPECT_EQ(AXDialogWatcher::bounds(*rig.platform, 7), std::nullopt);  // no such window
    // Each lookup asks the list for one window, passing the window number.
    EXPECT_EQ(rig.windows_->requests, (std::vector<std::pair<uint32_t, uint32_t>>{{8, 5}, {8, 6}, {8, 7}}));
    // Numbers no window can have are not asked about.
    EXPECT_EQ(AXDialogWatcher::bounds(*rig.platform, -1), std::nullopt);
    // 4294967296 is 2^32, one past the largest 32-bit unsigned window number; like -1 it is
    // refused before any request is made.
    EXPECT_EQ(AXDialogWatcher::bounds(*rig.platform, 4294967296), std::nullopt);
    EXPECT_EQ(rig.windows_->requests.size(), 3U);
}

// --- Starting ---

TEST(AXDialogWatcherTests, StartWithoutTrustThrowsAndChangesNothing) {
    // Trust is checked before anything is set up: a refused start leaves no timer and no log line,
    // and can be retried.
    WatcherRig rig;
    rig.trust->trusted = false;
    const auto watcher = rig.watcher();
    EXPECT_FALSE(watcher->isAuthorized());
    try {
        watcher->start();
        FAIL() << "started without trust";
    } catch (const WatcherError& error) {
        EXPECT_EQ(error, WatcherError::notAuthorized());
        EXPECT_EQ(error.description(), "Accessibility permission not granted");
    }
    EXPECT_TRUE(rig.runLoop->timers.empty());
    EXPECT_TRUE(rig.systemLog->lines().empty());

    rig.trust->trusted = true;  // granted later: the watcher starts
    watcher->start();
    EXPECT_EQ(rig.runLoop->active().size(), 1U);
}

// Trust is tested before the thread, so an untrusted call from any thread reports the permission
// error. A trusted call off the main thread gets a plain Error. Neither call touches the timers,
// the time-outs or the window list.
TEST(AXDialogWatcherTests, StartFromAnotherThreadIsRefusedAfterTheTrustTest) {
    WatcherRig rig;
    const auto watcher = rig.watcher();
    const auto startElsewhere = [&] {
        std::string thrown;
        std::thread([&] {
            try {
                watcher->start();
            } catch (const WatcherError& error) {
                thrown = "WatcherError: " + error.description();
            } catch (const Error& error) {
                thrown = "Error: " + error.description();
            }
        }).join();
        return thrown;
    };
    rig.trust->trusted = false;
    EXPECT_EQ(startElsewhere(), "WatcherError: Accessibility permission not granted");
    rig.trust->trusted = true;
    EXPECT_EQ(startElsewhere(), "Error: the dialog watcher must be started on the main thread");
    EXPECT_TRUE(rig.runLoop->timers.empty());
    EXPECT_TRUE(rig.accessibility->timeouts.empty());
    EXPECT_TRUE(rig.windows_->requests.empty());

    watcher->start();  // on the run loop's thread
    EXPECT_EQ(rig.runLoop->active().size(), 1U);
}

// A second start is a no-op: still one timer, one snapshot request and one log line.
TEST(AXDialogWatcherTests, StartingTwiceKeepsOneTimerAndOneSnapshot) {
    WatcherRig rig;
    const auto watcher = rig.watcher();
    watcher->start();
    watcher->start();
    EXPECT_EQ(rig.runLoop->timers.size(), 1U);
    EXPECT_EQ(rig.windows_->requests.size(), 1U);
    EXPECT_EQ(rig.systemLog->messages(), std::vector<std::string>{"info: polling the window list every 1000 ms"});
    // The process-wide messaging time-out is set on the system-wide element.
    ASSERT_EQ(rig.accessibility->timeouts.size(), 1U);
    EXPECT_EQ(rig.accessibility->timeouts[0].first, rig.accessibility->systemWide());
    // The time-out is in seconds, as a float.
    EXPECT_EQ(rig.accessibility->timeouts[0].second, 0.5F);
    const auto line = rig.systemLog->lines().front();
    EXPECT_EQ(line.subsystem, VeyraMac::bundleIdentifier);
    EXPECT_EQ(line.category, "watcher");
}

// The poll interval is in seconds. A zero, negative, NaN or infinite interval falls back to 50 ms.
// While a dialog is tracked the interval is the smaller of the idle interval and 50 ms, so 0.02 s
// stays at 20 ms. 1e300 s saturates to nanoseconds::max, and the log prints the largest 64-bit
// count. The tolerance is always a quarter of the interval: 2 s gets 500 ms.
TEST(AXDialogWatcherTests, IntervalsWhileIdleAndWhileTracking) {
    constexpr auto forever = std::chrono::nanoseconds::max();
    struct Case {
        double pollInterval;
        std::string startLine;
        std::chrono::nanoseconds idle;
        std::chrono::nanoseconds tracking;
    };
    const std::vector<Case> cases = {
        {2.0, "every 2000 ms", 2s, 50ms},
        {0.02, "every 20 ms", 20ms, 20ms},
        {0.0, "every 50 ms", 50ms, 50ms},
        {-1.0, "every 50 ms", 50ms, 50ms},
        {kNaN, "every 50 ms", 50ms, 50ms},
        {std::numeric_limits<double>::infinity(), "every 50 ms", 50ms, 50ms},
        {1e300, "every 9223372036854775807 ms", forever, 50ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.startLine + " from " + std::to_string(c.pollInterval));
        WatcherRig rig;
        rig.systemProcess(kSystemPid);
        const auto watcher = rig.watcher(c.pollInterval);
        watcher->start();
        EXPECT_EQ(rig.systemLog->messages(), std::vector<std::string>{"info: polling the window list " + c.startLine});
        const auto expectTimer = [&](std::chrono::nanoseconds interval) {
            const auto active = rig.runLoop->active();
            EXPECT_EQ(active.size(), 1U);
            if (active.empty()) return;
            EXPECT_EQ(active[0]->interval, interval);
            EXPECT_EQ(active[0]->tolerance, interval / 4);
        };
        expectTimer(c.idle);

        rig.showDialog(kWindow, kSystemPid, "UserNotificationCenter", kFrame, {kCameraTitle});
        rig.tick();
        EXPECT_EQ(rig.events(*watcher).size(), 1U);
        expectTimer(c.tracking);
        rig.tick();  // still tracked: the timer stays
        // The switch to the tracking interval replaced the first timer with a second one; a
        // further tick while still tracking adds no third.
        EXPECT_EQ(rig.runLoop->timers.size(), 2U);

        // Once the list is empty the dialog closes and the timer goes back to the idle interval.
        rig.show({});
        rig.tick();
        expectTimer(c.idle);
    }
}

// --- Which windows are looked at ---

TEST(AXDialogWatcherTests, WindowsShowingBeforeTheStartAreLeftAloneUnlessASystemDialogProcessDrawsThem) {
    // Windows present at start are ignored, unless their pid belongs to a system dialog process.
    // pid 413 only has the dialog process's bundle identifier, so its window is skipped like
    // Zoom's. Neither pid is ever asked for its accessibility windows.
    WatcherRig rig;
    rig.systemProcess(kSystemPid);
    rig.workspace->bundleIdentifiers[413] = kDialogProcessID;  // the identifier, but not platform code
    rig.showDialog(kWindow, kSystemPid, "UserNotificationCenter", kFrame, {kCameraTitle});
    rig.showDialog(100, 500, "Zoom", kFrame, {kCameraTitle});
    rig.showDialog(101, 413, "Impostor", kFrame, {kCameraTitle});
    const auto watcher = rig.watcher();
    watcher->start();
    for (int tick = 0; tick < 3; ++tick) rig.tick();

    const auto events = rig.events(*watcher);
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(test::appeared(events[0]).id, "412-9876");
    for (const int32_t pid : {500, 413}) EXPECT_EQ(rig.accessibility->asked(rig.accessibility->application(pid), "AXWindows"), 0);
}

// A new window is skipped if it belongs to this process, the Dock or the Window Server. A pid with
// the dialog bundle identifier passes at any size, as does a layer-1 window. A layer-0 window
// needs a width of 200–760 and a height of 80–640, both bounds inclusive, and NaN fails. Here pid
// 600 passes by identifier alone, unlike the start snapshot at 375, which also wants platform
// code.
TEST(AXDialogWatcherTests, TheCheapRulesPickWhichNewWindowsAreInspected) {
    struct Case {
        const char* name;
        int32_t pid;
        std::string owner;
        Rect frame;
        int64_t layer;
        bool inspected;
    };
    const int32_t ownPid = static_cast<int32_t>(getpid());
    const std::vector<Case> cases = {
        {"own process", ownPid, "Veyra", kFrame, 1, false},
        {"Dock", 500, "Dock", kFrame, 1, false},
        {"Window Server", 500, "Window Server", kFrame, 1, false},
        {"trusted identifier, any size", 600, "Helper", {0, 0, 10, 10}, 0, true},
        {"layer 1, any size", 500, "Zoom", {0, 0, 10, 10}, 1, true},
        {"200 x 80", 500, "Zoom", {0, 0, 200, 80}, 0, true},
        {"760 x 640", 500, "Zoom", {0, 0, 760, 640}, 0, true},
        {"199.5 x 300", 500, "Zoom", {0, 0, 199.5, 300}, 0, false},
        {"761 x 300", 500, "Zoom", {0, 0, 761, 300}, 0, false},
        {"300 x 79", 500, "Zoom", {0, 0, 300, 79}, 0, false},
        {"300 x 641", 500, "Zoom", {0, 0, 300, 641}, 0, false},
        {"size not a number", 500, "Zoom", {0, 0, kNaN, 300}, 0, false},
    };
    for (const auto& c : cases) {
        WatcherRig rig;
        rig.workspace->bundleIdentifiers[600] = kDialogProcessID;
        const auto watcher = rig.watcher();
        watcher->start();
        rig.showDialog(kWindow, c.pid, c.owner, c.frame, {kCameraTitle}, {}, c.layer);
        rig.tick();
        const auto application = rig.accessibility->application(c.pid);
        EXPECT_EQ(rig.accessibility->asked(application, "AXWindows"), c.inspected ? 1 : 0) << c.name;
        EXPECT_EQ(rig.events(*watcher).size(), c.inspected ? 1U : 0U) << c.name;
        // A rejected window keeps its number in an ignored set; it is not judged again while it
        // stays listed, even after it turns into a layer-1 window of a passing size.
        if (c.inspected) continue;
        // Ignored while it stays on screen, even once it would pass.
        rig.show({windowDictionary(kWindow, c.pid, "Zoom", kFrame, 1)});
        rig.tick();
        EXPECT_EQ(rig.accessibility->asked(application, "AXWindows"), 0) << c.name;
    }
}

// --- Tracking ---

TEST(AXDialogWatcherTests, ATrackedDialogMovesOnceForEachNewFrameAndClosesOnce) {
    WatcherRig rig;
    rig.systemProcess(kSystemPid);
    const auto watcher = rig.watcher();
    watcher->start();
    rig.showDialog(kWindow, kSystemPid, "UserNotificationCenter", kFrame, {kCameraTitle}, {"Don’t Allow", "Allow"});
    rig.tick();
    rig.tick();  // the same frame: nothing
    const Rect moved{520.5, 300, 420, 180};
    rig.show({windowDictionary(kWindow, kSystemPid, "UserNotificationCenter", moved)});
    rig.tick();
    rig.tick();
    rig.show({});
    rig.tick();
    rig.tick();

    const auto events = rig.events(*watcher);
    ASSERT_EQ(events.size(), 3U);
    EXPECT_EQ(test::appeared(events[0]),
              (DialogInstance{.id = "412-9876", .pid = kSystemPid, .frame = kFrame, .title = kCameraTitle,
                              .buttons = {"Don’t Allow", "Allow"}, .nativeWindowID = kWindow,
                              .origin = DialogOrigin::system(kDialogProcessID)}));
    EXPECT_EQ(events[1], DialogEvent::moved("412-9876", moved));
    EXPECT_EQ(events[2], DialogEvent::closed("412-9876"));
    const auto lines = rig.systemLog->messages();
    EXPECT_EQ(lines.back(), "info: window 9876 gone");
}

TEST(AXDialogWatcherTests, TheClosingLinesOfATrackedDialog) {
    WatcherRig rig;
    rig.systemProcess(kSystemPid);
    const auto watcher = rig.watcher();
    watcher->start();
    rig.showDialog(kWindow, kSystemPid, "UserNotificationCenter", kFrame, {kCameraTitle});
    rig.tick();
    // The log is created after the dialog appeared, and only the closing line shows up in it; the
    // system log, cleared here, gets its own wording of the same close.
    const WatcherLog log;
    rig.systemLog->clear();
    rig.show({});
    rig.tick();
    EXPECT_EQ(rig.systemLog->messages(), std::vector<std::string>{"info: window 9876 gone"});
    EXPECT_EQ(log.lines(), std::vector<std::string>{"INFO prompt window 9876 closed"});
}

// A frame holding NaN never equals itself, so a plain comparison would report a move on every
// tick; only the appearance is reported.
TEST(AXDialogWatcherTests, AFrameThatIsNotANumberDoesNotMoveAtEveryTick) {
    WatcherRig rig;
    rig.systemProcess(kSystemPid);
    const auto watcher = rig.watcher();
    watcher->start();
    rig.showDialog(kWindow, kSystemPid, "UserNotificationCenter", {kNaN, 10, 420, 180}, {kCameraTitle}, {}, 1);
    for (int tick = 0; tick < 3; ++tick) rig.tick();
    EXPECT_EQ(rig.events(*watcher).size(), 1U);
}

// stop closes the tracked dialogs in the order they were found and invalidates the timer. A firing
// that was already under way then neither polls nor emits. A later start reports the same dialogs
// again, because windows of a system dialog process are not ignored by the start snapshot.
TEST(AXDialogWatcherTests, StopClosesEveryTrackedDialogAndAStartLaterUsesTheSameStream) {
    WatcherRig rig;
    rig.systemProcess(kSystemPid);
    const auto watcher = rig.watcher();
    watcher->start();
    rig.showDialog(1, kSystemPid, "UserNotificationCenter", kFrame, {kCameraTitle});
    rig.showDialog(2, kSystemPid, "UserNotificationCenter", {0, 0, 300, 100}, {kCameraTitle});
    rig.accessibility->setWindows(kSystemPid, {rig.accessibility->dialog(kFrame, {kCameraTitle}),
                                               rig.accessibility->dialog({0, 0, 300, 100}, {kCameraTitle})});
    rig.tick();
    ASSERT_EQ(rig.events(*watcher).size(), 2U);
    const auto timer = rig.runLoop->active().front();

    watcher->stop();
    EXPECT_EQ(rig.events(*watcher), (std::vector<DialogEvent>{DialogEvent::closed("412-1"), DialogEvent::closed("412-2")}));
    EXPECT_TRUE(rig.runLoop->active().empty());
    const auto requests = rig.windows_->requests.size();
    // Calls the action directly, as a run loop firing already under way would.
    timer->action();  // a firing already under way when the timer was stopped
    EXPECT_EQ(rig.windows_->requests.size(), requests);
    EXPECT_TRUE(rig.events(*watcher).empty());

    watcher->start();
    rig.tick();
    EXPECT_EQ(rig.events(*watcher).size(), 2U);  // the dialogs still showing are found again
}

// Trust is checked on every tick. Once it is withdrawn, that tick closes everything, writes an
// error to both logs and stops the timer. Restoring trust does not restart the watcher: the run
// loop fires no timer.
TEST(AXDialogWatcherTests, TrustWithdrawnStopsTheWatcher) {
    WatcherRig rig;
    rig.systemProcess(kSystemPid);
    const auto watcher = rig.watcher();
    watcher->start();
    rig.showDialog(1, kSystemPid, "UserNotificationCenter", kFrame, {kCameraTitle});
    rig.showDialog(2, kSystemPid, "UserNotificationCenter", {0, 0, 300, 100}, {kCameraTitle});
    rig.accessibility->setWindows(kSystemPid, {rig.accessibility->dialog(kFrame, {kCameraTitle}),
                                               rig.accessibility->dialog({0, 0, 300, 100}, {kCameraTitle})});
    rig.tick();
    rig.events(*watcher);
    const WatcherLog log;
    rig.systemLog->clear();

    rig.trust->trusted = false;
    rig.tick();
    EXPECT_EQ(rig.events(*watcher), (std::vector<DialogEvent>{DialogEvent::closed("412-1"), DialogEvent::closed("412-2")}));
    EXPECT_EQ(rig.systemLog->messages(),
              std::vector<std::string>{"error: Accessibility permission was revoked; stopping"});
    EXPECT_EQ(log.lines(), std::vector<std::string>{"ERROR Accessibility permission revoked; watcher stopped"});
    EXPECT_TRUE(rig.runLoop->active().empty());
    rig.trust->trusted = true;
    EXPECT_EQ(rig.runLoop->fire(), 0);
}

// An unreadable list closes every tracked dialog, drops back to the idle interval (1000 ms by
// default) and clears the ignored set. When the list returns, window 100, once ignored as present
// at start, is judged as new and reported, in list order before the system dialog.
TEST(AXDialogWatcherTests, AnUnreadableWindowListClosesEverythingAndForgetsIgnoredWindows) {
    WatcherRig rig;
    rig.systemProcess(kSystemPid);
    rig.showDialog(100, 500, "Zoom", {0, 0, 300, 100}, {kCameraTitle});  // ignored: showing before the start
    const auto watcher = rig.watcher();
    watcher->start();
    rig.showDialog(kWindow, kSystemPid, "UserNotificationCenter", kFrame, {kCameraTitle});
    rig.tick();
    ASSERT_EQ(rig.events(*watcher).size(), 1U);
    const auto screen = rig.windows_->screen;

    rig.windows_->screen = std::nullopt;
    rig.tick();
    EXPECT_EQ(rig.events(*watcher), std::vector<DialogEvent>{DialogEvent::closed("412-9876")});
    EXPECT_EQ(rig.interval(), 1000);

    rig.windows_->screen = screen;
    rig.tick();
    const auto events = rig.events(*watcher);
    ASSERT_EQ(events.size(), 2U);
    EXPECT_EQ(test::appeared(events[0]).id, "500-100");  // judged again, now as a new window
    EXPECT_EQ(test::appeared(events[1]).id, "412-9876");
}

// Destroying the watcher invalidates its timer, and a later call to the action does not poll; the
// only request is the one made by start's snapshot.
TEST(AXDialogWatcherTests, ATimerFiringAfterTheWatcherIsGoneDoesNothing) {
    WatcherRig rig;
    auto watcher = rig.watcher();
    watcher->start();
    const auto timer = rig.runLoop->timers.front();
    watcher.reset();
    EXPECT_FALSE(timer->valid);
    timer->action();
    EXPECT_EQ(rig.windows_->requests.size(), 1U);  // the start's snapshot only
}

}  // namespace
}  // namespace veyra
