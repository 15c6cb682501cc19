#pragma once

#include <string>

#include "VeyraMac/Platform/Platform.hpp"

namespace veyra {

// What the system knows and does about this program's Accessibility permission, without which the dialog watcher
// reads no other program's windows: whether it is granted now, whether it was granted before (remembered in the
// user defaults), the state derived from the two, resetting the system's record of it and opening the settings
// page where the user grants it.
//
// Every operation has a form taking the platform object; the plain form uses `Platform::shared()`. All may be
// called from any thread.
class AccessibilityPermission {
public:
    enum class State {
        granted,  // trusted now
        missing,  // not trusted, never recorded as granted
        stale,    // not trusted now, but recorded as granted before
    };

    // The user-defaults key of the remembered grant.
    static constexpr const char* grantedOnceKey = "accessibilityGrantedOnce";

    // The Accessibility page of the privacy settings.
    static const std::string& settingsURL();
    // The full-disk-access page of the privacy settings.
    static const std::string& fullDiskAccessSettingsURL();

    // Whether this process is trusted now; asks the system every time and never prompts the user.
    static bool isGranted();
    static bool isGranted(const Platform& platform);

    // The remembered grant; absent counts as false.
    static bool wasGrantedBefore();
    static bool wasGrantedBefore(const Platform& platform);

    // Remembers that the permission has been granted; writes nothing when that is remembered already.
    static void noteGranted();
    static void noteGranted(const Platform& platform);

    // Granted when trusted now; else stale when it was granted before; else missing.
    static State state();
    static State state(const Platform& platform);

    // Clears the system's record of this program's permission ("tccutil reset Accessibility <bundle identifier>",
    // bounded by the tool's time-out) and then forgets the remembered grant, whatever the tool did. A process
    // without a bundle identifier does nothing at all. Never fails; blocks until the tool has ended.
    static void reset();
    static void reset(const Platform& platform);

    // Asks the workspace to open the Accessibility settings page; a refusal is ignored.
    static void openSystemSettings();
    static void openSystemSettings(const Platform& platform);

    AccessibilityPermission() = delete;
};

}  // namespace veyra
