/*
 * Tests how AXDialogWatcher turns windows on screen into dialog events. Each test builds a
 * WatcherRig with fake window lists and accessibility trees, starts a watcher through the Reading
 * fixture and advances it with tick(). It then compares the events returned with the lines written
 * to the system log and to the app log. Cases cover choosing the title and body, origin checks for
 * look-alike windows from other programs, ignored authentication dialogs, and retries for windows
 * with no element yet. Others cover finding the element by frame, focus, main window or
 * hit-testing, the collector's limits, and how outside text is cut and escaped in log lines.
 */
#include <gtest/gtest.h>

#include <limits>

#include "VeyraCore/Support/AppLog.hpp"
#include "VeyraMac/Watcher/AXDialogWatcher.hpp"
#include "WatcherTestSupport.hpp"

namespace veyra {
namespace {

using namespace std::chrono_literals;
using test::kCameraBody;
using test::kCameraTitle;
using test::kDialogProcessID;
using test::WatcherLog;
using test::WatcherRig;
using test::windowDictionary;
using Texts = std::vector<std::string>;

constexpr int32_t kSystemPid = 412;
constexpr int32_t kOtherPid = 500;
constexpr int64_t kWindow = 9876;
// The frame has fractional sizes, so truncation shows: warning lines print it as 420×180, and its
// centre is (730.35, 390.45).
const Rect kFrame{520, 300, 420.7, 180.9};
const std::string kSystemOwner = "UserNotificationCenter";

// The centre of `kFrame` as hit-testing asks for it.
std::pair<float, float> centre() {
    // Computed in float, the type of the recorded hit-test points, so a fake element keyed by this
    // point compares equal to the point the watcher probes.
    return {static_cast<float>(kFrame.x + kFrame.width / 2), static_cast<float>(kFrame.y + kFrame.height / 2)};
}

// Joins count copies of text; a count of zero or less gives an empty string. Used to build long
// texts made of two-code-point characters for the cut-off checks.
std::string repeated(const std::string& text, int count) {
    std::string result;
    for (int index = 0; index < count; ++index) result += text;
    return result;
}

// A started watcher with one system dialog process; the test shows windows, then ticks.
struct Reading {
    // The system dialog process is registered before the watcher is built and started. Startup
    // lines are then cleared, so each test's system-log checks see only what its own ticks
    // produce.
    Reading() {
        rig.systemProcess(kSystemPid);
        watcher = rig.watcher();
        watcher->start();
        rig.systemLog->clear();
    }

    // Shows one window with these texts and buttons, reads it once, and gives the events.
    std::vector<DialogEvent> read(const Texts& texts, const Texts& buttons = {}, int32_t pid = kSystemPid,
                                  const std::string& owner = kSystemOwner) {
        rig.showDialog(kWindow, pid, owner, kFrame, texts, buttons);
        // One tick is enough for a window whose element is readable, so each call yields the
        // events of exactly one read.
        rig.tick();
        return rig.events(*watcher);
    }

    WatcherRig rig;
    // Declared after rig, so it is destroyed first, before the fakes it reads through.
    std::unique_ptr<AXDialogWatcher> watcher;
};

// --- What a readable window becomes ---

TEST(DialogReadingTests, TheFirstRecognisedTextIsTheTitleAndTheNextOneTheBody) {
    struct Case {
        Texts texts;
        std::string title;
        std::optional<std::string> body;
    };
    // Text before the first recognised text is skipped: "Privacy" precedes the title in the first
    // two cases. In the third, the trailing "x" is not used. With no second recognised text the
    // body is nullopt.
    const std::vector<Case> cases = {
        {{"Privacy", kCameraTitle, kCameraBody}, kCameraTitle, kCameraBody},
        {{"Privacy", kCameraTitle}, kCameraTitle, std::nullopt},
        {{kCameraTitle, "\u201CZoom\u201D would like to access the microphone.", "x"}, kCameraTitle,
         "\u201CZoom\u201D would like to access the microphone."},
    };
    for (const auto& c : cases) {
        // A fresh fixture per case, so no tracked window carries over from an earlier case.
        Reading reading;
        const auto events = reading.read(c.texts, {"Don’t Allow", "Allow"});
        EXPECT_EQ(events.size(), 1U);
        // Skipping on an empty vector keeps a failed size check from indexing past the end; later
        // loops use the same guard.
        if (events.empty()) continue;
        const auto& dialog = test::appeared(events[0]);
        EXPECT_EQ(dialog.title, c.title);
        EXPECT_EQ(dialog.body, c.body);
        EXPECT_EQ(dialog.buttons, (Texts{"Don’t Allow", "Allow"}));
    }
}

TEST(DialogReadingTests, AnnouncingLogsThePromptWithTheTimeItTookToRead) {
    Reading reading;
    auto readings = std::make_shared<int>(0);
    // Consecutive calls to now() return times 25 ms apart, and shared_ptr gives the copied lambda
    // one shared counter. The expected "25 ms" means the read spans two successive calls.
    reading.rig.platform->now = [readings] { return Date() + 25ms * (*readings)++; };
    const WatcherLog log;
    reading.read({kCameraTitle});
    EXPECT_EQ(reading.rig.systemLog->messages(),
              Texts{"info: prompt in UserNotificationCenter (pid 412) read in 25 ms: " + kCameraTitle});
    // The app-log line adds the window number and layer that the system-log line leaves out.
    EXPECT_EQ(log.lines(), Texts{"INFO prompt in UserNotificationCenter (pid 412, window 9876, layer 0) read in 25 "
                                 "ms: " + kCameraTitle});
}

TEST(DialogReadingTests, ALookAlikeDrawnByAnotherProgramIsAnnouncedAsUnverifiedWithAWarning) {
    struct Case {
        const char* name;
        int32_t pid;
        bool known;  // the process list knows its path
        bool signed_;
        DialogOrigin origin;
        std::string warning;
    };
    const std::string path = "/Applications/Zoom.app/Contents/MacOS/zoom.us";
    const std::string leaf = "Developer ID Application: Evil Corp (ABCDE12345)";
    // Each case has less evidence than the one before: a known path with a readable signer, a path
    // with no signature, no process-list entry, and finally a pid mapped to the system dialog
    // bundle identifier. All four are announced as unverified.
    const std::vector<Case> cases = {
        {"signed program", kOtherPid, true, true, DialogOrigin::unverified("Zoom", path, leaf),
         "(pid 500, " + path + ", signer " + leaf + ")"},
        {"unreadable signature", kOtherPid, true, false, DialogOrigin::unverified("Zoom", path, "unknown"),
         "(pid 500, " + path + ", signer unknown)"},
        {"process gone", kOtherPid, false, false, DialogOrigin::unverified("Zoom"),
         "(pid 500, no path, signer unknown)"},
        // The system's bundle identifier, but not the system's code.
        {"borrowed identifier", 413, false, false, DialogOrigin::unverified("Zoom"),
         "(pid 413, no path, signer unknown)"},
    };
    for (const auto& c : cases) {
        Reading reading;
        // Set in every case, but only the last case draws its window with pid 413.
        reading.rig.workspace->bundleIdentifiers[413] = kDialogProcessID;
        // Without this entry the origin carries only the owner name, and the warning says "no
        // path".
        if (c.known) reading.rig.processes->processes.push_back(RunningProcess({.pid = c.pid, .ppid = 1, .path = path}));
        // Unsigned cases expect the signer to read "unknown".
        if (c.signed_) reading.rig.sign(path, leaf);
        const WatcherLog log;
        const auto events = reading.read({kCameraTitle}, {}, c.pid, "Zoom");
        EXPECT_EQ(events.size(), 1U) << c.name;
        if (events.empty()) continue;
        EXPECT_EQ(test::appeared(events[0]).origin, c.origin) << c.name;
        // Ids join the pid and the window number, for example "500-9876".
        EXPECT_EQ(test::appeared(events[0]).id, std::to_string(c.pid) + "-9876") << c.name;
        // Two app-log lines are expected; only the second, the warning, is compared.
        EXPECT_EQ(log.lines().size(), 2U) << c.name;
        if (log.lines().size() < 2U) continue;
        EXPECT_EQ(log.lines()[1], "WARN window 9876 reads like a permission prompt but was drawn by Zoom " + c.warning +
                                      ", not by a system dialog process")
            << c.name;
        // Tracked like any other dialog.
        reading.rig.show({});
        reading.rig.tick();
        EXPECT_EQ(reading.rig.events(*reading.watcher), std::vector<DialogEvent>{DialogEvent::closed(
                                                            std::to_string(c.pid) + "-9876")})
            << c.name;
    }
}

TEST(DialogReadingTests, ASystemDialogWithoutARecognisedTextIsStillAnnounced) {
    struct Case {
        Texts texts;
        std::string title;
        std::optional<std::string> body;
        std::string warning;
        std::string announced;
    };
    // Text that matches no prompt pattern still supplies the first text as title and the second as
    // body. Empty texts give an empty title and "(no text)" in the announcement, followed by a
    // WARN line giving the text count.
    const std::vector<Case> cases = {
        {{"Something odd", "second", "third"}, "Something odd", "second",
         "WARN window of UserNotificationCenter had no recognizable prompt text (3 texts): Something odd | second | "
         "third",
         "INFO prompt in UserNotificationCenter (pid 412, window 9876, layer 0) read in 0 ms: Something odd"},
        {{}, "", std::nullopt,
         "WARN window of UserNotificationCenter had no recognizable prompt text (0 texts): ",
         "INFO prompt in UserNotificationCenter (pid 412, window 9876, layer 0) read in 0 ms: (no text)"},
    };
    for (const auto& c : cases) {
        Reading reading;
        const WatcherLog log;
        const auto events = reading.read(c.texts, {"OK"});
        EXPECT_EQ(events.size(), 1U);
        if (events.empty()) continue;
        const auto& dialog = test::appeared(events[0]);
        EXPECT_EQ(dialog.title, c.title);
        EXPECT_EQ(dialog.body, c.body);
        // A system dialog process keeps a system origin even when its text is unrecognised.
        EXPECT_EQ(dialog.origin, DialogOrigin::system(kDialogProcessID));
        EXPECT_EQ(log.lines(), (Texts{c.warning, c.announced}));
        // The first system-log line gives text and button counts and lists the texts joined by " |
        // "; the list is empty in the second case.
        EXPECT_EQ(reading.rig.systemLog->messages().front(),
                  "info: window 9876 of UserNotificationCenter: " + std::to_string(c.texts.size()) +
                      " texts, 1 buttons, no prompt pattern matched: " +
                      (c.texts.empty() ? std::string() : "Something odd | second | third"));
    }
}

TEST(DialogReadingTests, AnAuthenticationDialogOfASystemDialogProcessIsIgnored) {
    // Each second text carries an authentication phrase in a different letter case or language.
    const std::vector<Texts> cases = {
        {"Veyra", "Use Touch ID or enter your password to allow this."},
        {"Veyra", "TOUCH ID"},
        {"Veyra", "Keychain Access wants to use the login KEYCHAIN."},
        {"Veyra", "Geben Sie das Passwort für den SCHLÜSSELBUND ein."},
        {"Veyra", "Введите ПАРОЛЬ."},
        {"Veyra", "Saisissez le Mot De Passe."},
        {"Veyra", "הזן את הסיסמה של מחזיק המפתחות"},
        {"Veyra", "Veyra Wants To Make Changes to your login items"},
    };
    for (const auto& texts : cases) {
        Reading reading;
        const WatcherLog log;
        // No event is emitted, and the app-log line names only the first text.
        EXPECT_TRUE(reading.read(texts).empty()) << texts[1];
        EXPECT_EQ(log.lines(), Texts{"INFO window of UserNotificationCenter is an authentication dialog, not a "
                                     "permission prompt; ignored: Veyra"})
            << texts[1];
        reading.rig.tick();  // ignored while it stays on screen
        // After two ticks the window list was asked for once, so a window ignored as
        // authentication is not read again while it stays shown.
        EXPECT_EQ(reading.rig.accessibility->asked(reading.rig.accessibility->application(kSystemPid), "AXWindows"), 1);
    }
}

TEST(DialogReadingTests, AuthenticationPhrasesAreFoundWhateverTheirLetterCase) {
    EXPECT_FALSE(AXDialogWatcher::looksLikeAuthentication({}));
    EXPECT_FALSE(AXDialogWatcher::looksLikeAuthentication({"Allow the camera?", "Ok"}));
    // The spaced forms contain no listed phrase, so they do not count.
    EXPECT_FALSE(AXDialogWatcher::looksLikeAuthentication({"pass word", "key chain"}));
    // Mixed and upper case match, including capitals beyond ASCII such as Ñ, Ü and Cyrillic
    // letters.
    for (const auto& text : {"PASSWORD", "Wants To Access Key \"x\"", "ContraseÑa", "LLAVERO", "TROUSSEAU",
                             "PASSWORT", "ПАРОЛЬ", "SCHLÜSSELBUND"}) {
        EXPECT_TRUE(AXDialogWatcher::looksLikeAuthentication({"first", text})) << text;
    }
    // Pins the phrase list at 14 entries, so any added or removed word shows up here.
    EXPECT_EQ(AXDialogWatcher::authenticationWords().size(), 14U);
}

TEST(DialogReadingTests, AnotherProgramsWindowWithoutARecognisedTextIsIgnoredQuietly) {
    Reading reading;
    const WatcherLog log;
    // A window from another program with no recognised prompt gives no event and no app-log line;
    // only the system log records the diagnostic.
    EXPECT_TRUE(reading.read({"Preferences", "General"}, {"Close"}, kOtherPid, "Zoom").empty());
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(reading.rig.systemLog->messages(),
              Texts{"info: window 9876 of Zoom: 2 texts, 1 buttons, no prompt pattern matched: Preferences | General"});
    reading.rig.tick();
    // The second tick does not ask for the window list again, so the window stays ignored.
    EXPECT_EQ(reading.rig.accessibility->asked(reading.rig.accessibility->application(kOtherPid), "AXWindows"), 1);
}

// --- A window without an element ---

TEST(DialogReadingTests, AWindowWithoutAnElementIsRetriedSixTimesThenGivenUp) {
    for (const bool system : {true, false}) {
        // Runs once as the system dialog process and once as another program; SCOPED_TRACE labels
        // failures with which run it was.
        SCOPED_TRACE(system ? "system dialog process" : "another program");
        Reading reading;
        const int32_t pid = system ? kSystemPid : kOtherPid;
        const std::string owner = system ? kSystemOwner : "Zoom";
        // Only a window-list entry is shown; no accessibility element is set up to match it, so
        // each tick misses.
        reading.rig.show({windowDictionary(kWindow, pid, owner, kFrame)});
        const WatcherLog log;
        reading.rig.tick();
        // Only the system process logs the first miss; another program's misses are silent.
        EXPECT_EQ(log.lines(), system ? Texts{"INFO window 9876 of UserNotificationCenter not readable yet; retrying"}
                                      : Texts{});
        // Misses two to six add no lines and no events.
        for (int miss = 2; miss <= 6; ++miss) reading.rig.tick();
        EXPECT_EQ(log.lines().size(), system ? 1U : 0U);
        EXPECT_TRUE(reading.rig.events(*reading.watcher).empty());
        reading.rig.systemLog->clear();

        // At the seventh miss the system window is announced anyway, with an empty title and the
        // list's frame. Another program's window is given up after one WARN line.
        reading.rig.tick();  // the seventh miss
        auto systemLines = Texts{"info: window 9876 of " + owner + " (layer 0) exposes no AX window"};
        auto appLines = Texts{"WARN window 9876 of " + owner + " (layer 0, 420×180) exposes no AX window"};
        if (system) {
            systemLines.push_back("info: prompt in UserNotificationCenter (pid 412) read in 0 ms: ");
            // The earlier "retrying" line stays first in the app log.
            appLines.insert(appLines.begin(), log.lines().front());
            appLines.push_back("INFO prompt in UserNotificationCenter (pid 412, window 9876, layer 0) read in 0 ms: (no text)");
        }
        EXPECT_EQ(reading.rig.systemLog->messages(), systemLines);
        EXPECT_EQ(log.lines(), appLines);
        const auto events = reading.rig.events(*reading.watcher);
        if (system) {
            EXPECT_EQ(events.size(), 1U);
            if (events.empty()) continue;
            EXPECT_EQ(test::appeared(events[0]),
                      (DialogInstance{.id = "412-9876", .pid = kSystemPid, .frame = kFrame, .title = "",
                                      .nativeWindowID = kWindow, .origin = DialogOrigin::system(kDialogProcessID)}));
        } else {
            EXPECT_TRUE(events.empty());
        }
        // Tracked or ignored from now on: not looked at again.
        const auto hitTests = reading.rig.accessibility->hitTests.size();
        reading.rig.tick();
        // An unchanged hit-test count after giving up shows the window is not looked at again.
        EXPECT_EQ(reading.rig.accessibility->hitTests.size(), hitTests);
    }
}

TEST(DialogReadingTests, CoordinatesBeyondTheIntegersAreHeldAtTheirEndsInLogLines) {
    Reading reading;
    // NaN, huge and negative values must still print. The expected lines show NaN as 0, 1e300 as
    // the int64 maximum and -1e300 as the int64 minimum.
    const Rect frame{std::numeric_limits<double>::quiet_NaN(), 1e300, 1e300, -1e300};
    // An empty accessibility window list for the process produces the "0 AX windows, none at"
    // diagnostic.
    reading.rig.accessibility->setWindows(kOtherPid, {});
    reading.rig.show({windowDictionary(kWindow, kOtherPid, "Zoom", frame, 1)});
    const WatcherLog log;
    // Seven ticks reach the give-up point, where the WARN line with the frame's size is written.
    for (int miss = 1; miss <= 7; ++miss) reading.rig.tick();
    EXPECT_EQ(reading.rig.systemLog->messages().front(), "info: pid 500: 0 AX windows, none at 0,9223372036854775807");
    EXPECT_EQ(log.lines(),
              Texts{"WARN window 9876 of Zoom (layer 1, 9223372036854775807×-9223372036854775808) exposes no AX window"});
}

TEST(DialogReadingTests, AnElementFoundBeforeTheSeventhMissEndsTheRetries) {
    Reading reading;
    reading.rig.show({windowDictionary(kWindow, kSystemPid, kSystemOwner, kFrame)});
    // With the window list failing, the element can only be found by hit-testing.
    reading.rig.accessibility->set(reading.rig.accessibility->application(kSystemPid), "AXWindows",
                                   AXReply::failed(AXError::cannotComplete));
    // Three misses, fewer than the seven that end the retries.
    for (int miss = 1; miss <= 3; ++miss) reading.rig.tick();
    const auto window = reading.rig.accessibility->dialog(kFrame, {kCameraTitle});
    // Placing the element at the frame's centre lets the fourth tick find it and announce it with
    // its title.
    reading.rig.accessibility->hits[centre()] = window;
    reading.rig.accessibility->setPid(window, kSystemPid);
    reading.rig.tick();
    const auto events = reading.rig.events(*reading.watcher);
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(test::appeared(events[0]).title, kCameraTitle);
}

// --- Finding the window's element ---

TEST(DialogReadingTests, TheAccessibilityWindowIsMatchedByFrameElseFocusedElseMain) {
    const Rect axFrame{100, 100, 400, 200};
    struct Case {
        const char* name;
        Rect listFrame;
        int windows;  // accessibility windows: the first at `axFrame`, the others far away
        bool focused;
        bool main;
        std::string chosen;
        Texts lines;
    };
    // An edge within 6 points of axFrame matches, and height is not compared. The first case is
    // 5.9 off in x, y and width and 700 off in height, yet matches. Exactly 6 off fails, falling
    // back to the focused window, or to the main window when none is focused. A lone window is
    // taken even when its frame differs; with none, the focused window is used.
    const std::vector<Case> cases = {
        {"within 6 points but the height", {105.9, 94.1, 394.1, 900}, 2, true, true, "matching", {}},
        {"6 points off in x", {106, 94.1, 394.1, 900}, 2, true, true, "focused",
         {"info: pid 412: 2 AX windows, none at 106,94"}},
        {"6 points off in width", {100, 100, 406, 200}, 2, false, true, "main",
         {"info: pid 412: 2 AX windows, none at 100,100"}},
        {"a single window that does not match", {300, 300, 400, 200}, 1, true, true, "matching", {}},
        {"no window", {300, 300, 400, 200}, 0, true, true, "focused", {"info: pid 412: 0 AX windows, none at 300,300"}},
    };
    for (const auto& c : cases) {
        Reading reading;
        auto& ax = *reading.rig.accessibility;
        std::vector<AXElement> windows;
        // Each candidate's text names it, so the announced title tells which one was chosen.
        if (c.windows >= 1) windows.push_back(ax.dialog(axFrame, {"\u201Cmatching\u201D would like to access the camera."}));
        for (int other = 1; other < c.windows; ++other) {
            windows.push_back(ax.dialog({900, 900, 400, 200}, {"\u201Cother\u201D would like to access the camera."}));
        }
        // Putting the matching window second shows the choice is not simply the first in the list.
        if (c.windows >= 2) std::swap(windows[0], windows[1]);  // the match is not first in the list
        const auto application = ax.application(kSystemPid);
        ax.set(application, "AXWindows", test::elementList(windows));
        if (c.focused) ax.set(application, "AXFocusedWindow", AXValue{ax.dialog(axFrame, {"\u201Cfocused\u201D would like to access the camera."})});
        if (c.main) ax.set(application, "AXMainWindow", AXValue{ax.dialog(axFrame, {"\u201Cmain\u201D would like to access the camera."})});
        reading.rig.show({windowDictionary(kWindow, kSystemPid, kSystemOwner, c.listFrame)});
        reading.rig.tick();
        const auto events = reading.rig.events(*reading.watcher);
        EXPECT_EQ(events.size(), 1U) << c.name;
        if (events.empty()) continue;
        EXPECT_EQ(test::appeared(events[0]).title, "\u201C" + c.chosen + "\u201D would like to access the camera.")
            << c.name;
        EXPECT_EQ(test::appeared(events[0]).frame, c.listFrame) << c.name;  // the window list's frame
        auto lines = reading.rig.systemLog->messages();
        // What remains are the "none at" diagnostics, which give the frame's origin truncated
        // (94.1 prints as 94).
        lines.pop_back();  // the announcement
        EXPECT_EQ(lines, c.lines) << c.name;
    }
}

TEST(DialogReadingTests, AProcessWhoseWindowListFailsIsOnlyHitTestedFromThenOn) {
    struct Case {
        AXReply windows;
        std::string line;
    };
    // A failed reply, an empty reply, a non-list value and a list of non-elements all count as
    // unavailable; the last three report error 0.
    const std::vector<Case> cases = {
        {AXReply::failed(AXError::cannotComplete), "info: pid 412: AXWindows unavailable (AXError -25204)"},
        {AXReply{}, "info: pid 412: AXWindows unavailable (AXError 0)"},
        {AXReply{0, AXValue{std::string("windows")}}, "info: pid 412: AXWindows unavailable (AXError 0)"},
        {AXReply{0, AXValue{AXValue::List{AXValue{std::string("window")}}}},
         "info: pid 412: AXWindows unavailable (AXError 0)"},
    };
    for (const auto& c : cases) {
        Reading reading;
        auto& ax = *reading.rig.accessibility;
        const auto application = ax.application(kSystemPid);
        ax.set(application, "AXWindows", c.windows);
        // The focused window still serves the first window once the list has failed.
        ax.set(application, "AXFocusedWindow", AXValue{ax.dialog(kFrame, {kCameraTitle})});
        reading.rig.show({windowDictionary(1, kSystemPid, kSystemOwner, kFrame)});
        reading.rig.tick();
        EXPECT_EQ(reading.rig.events(*reading.watcher).size(), 1U) << c.line;  // the focused window, this time
        EXPECT_EQ(reading.rig.systemLog->messages().front(), c.line);

        // A second window of the same process: found by hit-testing its centre, nothing asked of the application.
        const Rect second{0, 0, 300, 100};
        const auto window = ax.dialog(second, {kCameraTitle});
        ax.setPid(window, kSystemPid);
        // (150, 50) is the centre of the second window's frame.
        ax.hits[{150, 50}] = window;
        reading.rig.show({windowDictionary(1, kSystemPid, kSystemOwner, kFrame),
                          windowDictionary(2, kSystemPid, kSystemOwner, second)});
        reading.rig.systemLog->clear();
        std::vector<int> asked;
        // The counts of all three application attributes are taken before and after the next tick;
        // equal counts mean the application is not asked again after its list failed.
        for (const auto* name : {"AXWindows", "AXFocusedWindow", "AXMainWindow"}) asked.push_back(ax.asked(application, name));
        reading.rig.tick();
        EXPECT_EQ(reading.rig.events(*reading.watcher).size(), 1U) << c.line;
        std::vector<int> askedAfter;
        for (const auto* name : {"AXWindows", "AXFocusedWindow", "AXMainWindow"}) askedAfter.push_back(ax.asked(application, name));
        EXPECT_EQ(askedAfter, asked) << c.line;
        EXPECT_EQ(reading.rig.systemLog->messages().size(), 1U);  // only the announcement: the failure is logged once
    }
}

TEST(DialogReadingTests, HitTestingTriesThreePointsAndClimbsToTheWindow) {
    Reading reading;
    auto& ax = *reading.rig.accessibility;
    // The failing window list forces hit-testing.
    ax.set(ax.application(kSystemPid), "AXWindows", AXReply::failed(AXError::apiDisabled));
    const Rect frame{100, 200, 400, 300};
    const auto label = ax.text(kCameraTitle);
    const auto window = ax.window(frame, {ax.node("AXGroup", {ax.node("AXGroup", {label})})});
    ax.setPid(label, kSystemPid);
    const auto foreign = ax.text("elsewhere");
    ax.setPid(foreign, 77);
    // The probes run centre (300, 350), top middle (300, 224), then bottom left (124, 476); each
    // edge point sits 24 points inside the frame. The centre hit belongs to pid 77, not the
    // window's pid, so the search goes on.
    ax.hits[{300, 350}] = foreign;  // the centre shows another process
    ax.hits[{124, 476}] = label;    // the bottom left
    reading.rig.show({windowDictionary(kWindow, kSystemPid, kSystemOwner, frame)});
    reading.rig.tick();

    EXPECT_EQ(ax.hitTests, (std::vector<std::pair<float, float>>{{300, 350}, {300, 224}, {124, 476}}));
    const auto events = reading.rig.events(*reading.watcher);
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(test::appeared(events[0]).title, kCameraTitle);
    // The hit label's grandparent is the window, and the texts are read once from there.
    EXPECT_EQ(ax.asked(window, "AXChildren"), 1);  // read from the window, up two parents
}

TEST(DialogReadingTests, TheClimbEndsAtAWindowAttributeASheetOrAfterTwelveSteps) {
    // A chain of groups, each the parent of the next; the hit is the deepest.
    struct Case {
        const char* name;
        int depth;            // groups above the hit element
        int windowAttribute;  // the element of the chain whose "AXWindow" names the window; -1 for none
        int sheet;            // the element of the chain that is an "AXSheet"; -1 for none
        int expected;         // the element of the chain returned; -2 for the window
    };
    // Element 2 names the window, so reading starts at the window. The sheet at level 3 is
    // returned. With neither, the climb stops at element 5, the chain's top. A 14-deep chain stops
    // at element 12 after twelve steps.
    const std::vector<Case> cases = {
        {"window attribute", 5, 2, -1, -2},
        {"sheet", 5, -1, 3, 3},
        {"top of the chain", 5, -1, -1, 5},
        {"twelve steps", 14, -1, -1, 12},
    };
    for (const auto& c : cases) {
        Reading reading;
        auto& ax = *reading.rig.accessibility;
        ax.set(ax.application(kSystemPid), "AXWindows", AXReply::failed(AXError::apiDisabled));
        std::vector<AXElement> chain{ax.node("AXStaticText")};
        // Each level wraps the previous element, so chain[k] is k steps above the hit element
        // chain[0].
        for (int level = 1; level <= c.depth; ++level) chain.push_back(ax.node(level == c.sheet ? "AXSheet" : "AXGroup", {chain.back()}));
        const auto window = ax.window(kFrame);
        if (c.windowAttribute >= 0) ax.set(chain[static_cast<std::size_t>(c.windowAttribute)], "AXWindow", AXValue{window});
        ax.setPid(chain[0], kSystemPid);
        ax.hits[centre()] = chain[0];
        reading.rig.show({windowDictionary(kWindow, kSystemPid, kSystemOwner, kFrame)});
        reading.rig.tick();
        const auto& expected = c.expected == -2 ? window : chain[static_cast<std::size_t>(c.expected)];
        // The collector reads the children of the element it was given, and of no other above the hit.
        EXPECT_EQ(ax.asked(expected, "AXChildren"), 1) << c.name;
        // The element one step above the one returned must not be read, showing the climb stopped
        // there. This check is skipped for the window case and at the top of the chain.
        if (c.expected + 1 < static_cast<int>(chain.size()) && c.expected >= 0) {
            EXPECT_EQ(ax.asked(chain[static_cast<std::size_t>(c.expected) + 1], "AXChildren"), 0) << c.name;
        }
    }
}

// --- Texts, buttons and the structure dump ---

TEST(DialogReadingTests, TheCollectorSkipsImagesInnerStructureAndTheDepthsBelowNine) {
    Reading reading;
    auto& ax = *reading.rig.accessibility;
    const auto outer = ax.text("outer");
    ax.set(outer, "AXChildren", test::elementList({ax.text("inside a text")}));
    const auto button = ax.button("OK");
    ax.set(button, "AXChildren", test::elementList({ax.button("inside a button")}));
    auto deep = ax.text("level 10");
    // Builds nine nested groups: group k holds the text "level k" and the next group, and the
    // innermost group holds "level 10".
    for (int level = 9; level >= 1; --level) deep = ax.node("AXGroup", {ax.text("level " + std::to_string(level)), deep});
    // Children of an image, a text and a button are not read, and the empty text is not counted.
    // That leaves "outer" as the only text outside the chain and "OK" as the only button.
    const auto window = ax.window(kFrame, {ax.node("AXImage", {ax.text("in an image")}), ax.text(""), outer, button,
                                           ax.node("AXUnknown", {deep})});
    ax.setWindows(kOtherPid, {window});
    reading.rig.show({windowDictionary(kWindow, kOtherPid, "Zoom", kFrame)});
    reading.rig.tick();
    // The window is at depth 0 and the unknown node at 1: the text "level k" is at depth k + 2, and depth 9 is the
    // deepest visited.
    EXPECT_EQ(reading.rig.systemLog->messages(),
              Texts{"info: window 9876 of Zoom: 8 texts, 1 buttons, no prompt pattern matched: outer | level 1 | "
                    "level 2 | level 3 | level 4 | level 5 | level 6 | level 7"});
}

TEST(DialogReadingTests, TheCollectorVisitsAtMostThreeHundredNodes) {
    Reading reading;
    auto& ax = *reading.rig.accessibility;
    std::vector<AXElement> texts;
    // 399 texts under one window. The expected 299 texts fit a 300-node limit that counts the
    // window as one of the nodes.
    for (int index = 1; index <= 399; ++index) texts.push_back(ax.text("t" + std::to_string(index)));
    ax.setWindows(kOtherPid, {ax.window(kFrame, texts)});
    reading.rig.show({windowDictionary(kWindow, kOtherPid, "Zoom", kFrame)});
    reading.rig.tick();
    const auto line = reading.rig.systemLog->messages().front();
    EXPECT_TRUE(line.starts_with("info: window 9876 of Zoom: 299 texts, 0 buttons")) << line;
    EXPECT_TRUE(line.ends_with(" | t298 | t299")) << line;
}

TEST(DialogReadingTests, TheStructureDumpIsLoggedAtDebugLevelWithPrintableValues) {
    struct DebugLevel {
        // Lowers the shared log's minimum level for this test and sets it back to info on
        // destruction, which also runs when an ASSERT ends the test early.
        DebugLevel() { AppLog::shared().setMinimumLevel(LogLevel::debug); }
        ~DebugLevel() { AppLog::shared().setMinimumLevel(LogLevel::info); }
    } debugLevel;
    Reading reading;
    auto& ax = *reading.rig.accessibility;
    const auto label = ax.text(repeated("e\u0301", 79) + "\x1b[2J" + "tail");
    ax.set(label, "AXHelp", AXValue{std::string("help")});
    // The expected dump shows no Subrole for this empty string.
    ax.set(label, "AXSubrole", AXValue{std::string("")});  // empty: left out
    // A bare element with no role becomes the trailing indented line with nothing after it.
    const auto group = ax.node("AXGroup", {label, ax.element()});
    ax.set(group, "AXIdentifier", AXValue{std::string("main\nbox")});
    ax.set(group, "AXDescription", AXValue{1.0});  // not a string: left out
    const auto window = ax.window(kFrame, {group});
    ax.set(window, "AXTitle", AXValue{std::string("Zoom\u202E")});
    ax.setWindows(kOtherPid, {window});
    reading.rig.show({windowDictionary(kWindow, kOtherPid, "Zo\tom\x07", kFrame)});
    const WatcherLog log;
    reading.rig.tick();
    ASSERT_EQ(log.lines().size(), 1U);
    EXPECT_EQ(log.lines()[0], "DEBUG window 9876 of Zo\tom\\u{7} structure:\n"
                              "Role=AXWindow Title=Zoom\\u{202E}\n"
                              "  Role=AXGroup Identifier=main\\u{A}box\n"
                              "    Role=AXStaticText Value=" + repeated("e\u0301", 79) + "\\u{1B} Help=help\n"
                              "    ");
}

// --- Signers and origins ---

TEST(DialogReadingTests, TheSignerSummaryNamesTheSignerByKind) {
    const std::string leaf = "Developer ID Application: Example Labs Inc. (AB12CD34EF)";
    // Apple and ad-hoc kinds use fixed wording whatever the leaf. Unsigned with no leaf reads
    // "unsigned". Developer ID, App Store and unknown show the leaf when there is one, and
    // otherwise the kind's raw name.
    const std::vector<std::tuple<SignerKind, std::optional<std::string>, std::string>> cases = {
        {SignerKind::apple, leaf, "Apple"},
        {SignerKind::adhoc, leaf, "ad-hoc signature, no publisher"},
        {SignerKind::unsigned_, std::nullopt, "unsigned"},
        {SignerKind::developerID, leaf, leaf},
        {SignerKind::developerID, std::nullopt, "developerID"},
        {SignerKind::appStore, "Apple Mac OS Application Signing", "Apple Mac OS Application Signing"},
        {SignerKind::appStore, std::nullopt, "appStore"},
        {SignerKind::unknown, leaf, leaf},
        {SignerKind::unknown, std::nullopt, "unknown"},
    };
    for (const auto& [kind, leafSummary, summary] : cases) {
        EXPECT_EQ(AXDialogWatcher::signerSummary(SignatureInfo{.kind = kind, .leafSummary = leafSummary}), summary)
            << rawValue(kind);
    }
}

TEST(DialogReadingTests, AnOriginIsSystemOnlyForPlatformCodeWithAKnownIdentifier) {
    const std::set<std::string> known = {kDialogProcessID};
    // A system origin needs both a true first argument and an identifier in the known set.
    EXPECT_TRUE(AXDialogWatcher::isSystemDialogProcess(true, kDialogProcessID, known));
    EXPECT_FALSE(AXDialogWatcher::isSystemDialogProcess(false, kDialogProcessID, known));
    EXPECT_FALSE(AXDialogWatcher::isSystemDialogProcess(true, std::nullopt, known));
    EXPECT_FALSE(AXDialogWatcher::isSystemDialogProcess(true, "com.example.app", known));
    EXPECT_EQ(AXDialogWatcher::origin(true, kDialogProcessID, "Owner", "/p", "s"),
              DialogOrigin::system(kDialogProcessID));
    // Otherwise origin keeps the owner, path and signer as given, as an unverified origin.
    EXPECT_EQ(AXDialogWatcher::origin(true, std::nullopt, "Owner", "/p", "s"), DialogOrigin::unverified("Owner", "/p", "s"));
    EXPECT_EQ(AXDialogWatcher::origin(false, kDialogProcessID, "Owner", std::nullopt, std::nullopt),
              DialogOrigin::unverified("Owner"));
}

// --- Outside texts in log lines ---

TEST(DialogReadingTests, OutsideTextsAreCutByCharactersThenMadePrintable) {
    // 199 characters of two code points each, then an escape: the 200-character cut keeps the escape whole.
    const auto text = repeated("e\u0301", 199) + "\x1b" + "tail";
    {
        Reading reading;
        const WatcherLog log;
        // The text is recognised as neither prompt nor authentication, and the owner carries a
        // control character that is escaped in both logs.
        reading.read({text}, {}, kSystemPid, "Center\u2066");
        ASSERT_FALSE(log.lines().empty());
        // The app log cuts the text at 200 characters, ending at the escape, while the system-log
        // announcement keeps the whole text, tail included.
        EXPECT_EQ(log.lines()[0], "WARN window of Center\\u{2066} had no recognizable prompt text (1 texts): " +
                                      repeated("e\u0301", 199) + "\\u{1B}");
        EXPECT_EQ(reading.rig.systemLog->messages().back(),
                  "info: prompt in Center\\u{2066} (pid 412) read in 0 ms: " + repeated("e\u0301", 199) + "\\u{1B}tail");
    }
    {
        Reading reading;
        const WatcherLog log;
        // Authentication text is cut at 120 characters, ending here at the escape, so the
        // triggering word does not appear in the line.
        reading.read({repeated("e\u0301", 119) + "\x1b" + "password"});
        EXPECT_EQ(log.lines(), Texts{"INFO window of UserNotificationCenter is an authentication dialog, not a "
                                     "permission prompt; ignored: " + repeated("e\u0301", 119) + "\\u{1B}"});
    }
}

}  // namespace
}  // namespace veyra
