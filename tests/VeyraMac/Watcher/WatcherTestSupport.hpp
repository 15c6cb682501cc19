#pragma once

// Shared by the dialog watcher tests: a watcher over fake seams (a scripted screen, element trees, trust, a run
// loop fired by hand, the system log, the workspace and the processes), and the application-log lines it wrote.

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "VeyraMac/Watcher/AXDialogWatcher.hpp"
#include "support/FakeAccessibility.hpp"
#include "support/FakeAccessibilityTrust.hpp"
#include "support/FakeSecurityFramework.hpp"
#include "support/FakeWindowList.hpp"
#include "support/FakeWorkspace.hpp"
#include "support/FixedProcessInspector.hpp"
#include "support/ManualRunLoop.hpp"
#include "support/RecordingSystemLogger.hpp"

namespace veyra::test {

inline const std::string kDialogProcessID = "com.apple.UserNotificationCenter";
// "“Zoom” would like to access the camera." and its usual companions.
inline const std::string kCameraTitle = "\u201CZoom\u201D would like to access the camera.";
inline const std::string kCameraBody = "You can change this in Privacy & Security settings.";

struct WatcherRig {
    WatcherRig();

    // A watcher trusting `kDialogProcessID`, its timer on the rig's run loop. The rig outlives it.
    std::unique_ptr<AXDialogWatcher> watcher(double pollInterval = 1.0,
                                             std::set<std::string> bundleIdentifiers = {kDialogProcessID});

    // Makes `pid` a system dialog process (platform code with the trusted identifier).
    void systemProcess(int32_t pid, const std::string& bundleID = kDialogProcessID);
    // Puts a readable window for `pid` on screen at `frame`: a window element holding the texts and buttons.
    AXElement showDialog(int64_t number, int32_t pid, const std::string& owner, Rect frame,
                         const std::vector<std::string>& texts, const std::vector<std::string>& buttons = {},
                         int64_t layer = 0);
    // The windows on screen now, front to back.
    void show(std::vector<JSONValue> windows) { windows_->show(std::move(windows)); }

    std::shared_ptr<FakeWindowList> windows_ = std::make_shared<FakeWindowList>();
    std::shared_ptr<FakeAccessibility> accessibility = std::make_shared<FakeAccessibility>();
    std::shared_ptr<FakeAccessibilityTrust> trust = std::make_shared<FakeAccessibilityTrust>();
    std::shared_ptr<ManualRunLoop> runLoop = std::make_shared<ManualRunLoop>();
    std::shared_ptr<RecordingSystemLogger> systemLog = std::make_shared<RecordingSystemLogger>();
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::shared_ptr<FixedProcessInspector> processes = std::make_shared<FixedProcessInspector>();
    std::shared_ptr<Platform> platform = std::make_shared<Platform>();

    // Marks a process as the system's own platform code, or signs an executable with a leaf certificate.
    void makePlatformCode(int32_t pid);
    void sign(const std::string& path, const std::string& leafCertificate);
    std::vector<DialogEvent> seen;                                 // every event drained so far

    // Fires the timer once.
    void tick() { runLoop->fire(); }
    // The events yielded since the last call.
    std::vector<DialogEvent> events(AXDialogWatcher& watcher);
    // The interval of the one active timer, in milliseconds (-1 when there is none or more than one).
    long long interval() const;

private:
    void updateSecurity();  // a Security framework that knows the processes and files above
    std::set<int32_t> platformProcesses_;
    std::map<std::string, std::string> leaves_;
};

// The application-log lines of category "watcher" written after it was made, each as "LEVEL message" ("INFO
// prompt window 12 closed"); a multi-line message stays one entry.
class WatcherLog {
public:
    WatcherLog();
    std::vector<std::string> lines() const;

private:
    std::string marker_;
};

// An `appeared` event's dialog, or a failure.
const DialogInstance& appeared(const DialogEvent& event);

}  // namespace veyra::test
