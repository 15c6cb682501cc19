#include "VeyraMac/Platform/AccessibilityPermission.hpp"

#include "VeyraCore/Support/Command.hpp"

namespace veyra {

const std::string& AccessibilityPermission::settingsURL() {
    static const std::string url = "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
    return url;
}

const std::string& AccessibilityPermission::fullDiskAccessSettingsURL() {
    static const std::string url = "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles";
    return url;
}

bool AccessibilityPermission::isGranted() { return isGranted(*Platform::shared()); }

bool AccessibilityPermission::isGranted(const Platform& platform) { return platform.accessibilityTrust->isTrusted(); }

bool AccessibilityPermission::wasGrantedBefore() { return wasGrantedBefore(*Platform::shared()); }

bool AccessibilityPermission::wasGrantedBefore(const Platform& platform) {
    return platform.defaults->boolean(grantedOnceKey).value_or(false);
}

void AccessibilityPermission::noteGranted() { noteGranted(*Platform::shared()); }

void AccessibilityPermission::noteGranted(const Platform& platform) {
    if (wasGrantedBefore(platform)) return;
    platform.defaults->setBoolean(grantedOnceKey, true);
}

AccessibilityPermission::State AccessibilityPermission::state() { return state(*Platform::shared()); }

AccessibilityPermission::State AccessibilityPermission::state(const Platform& platform) {
    if (isGranted(platform)) return State::granted;
    return wasGrantedBefore(platform) ? State::stale : State::missing;
}

void AccessibilityPermission::reset() { reset(*Platform::shared()); }

void AccessibilityPermission::reset(const Platform& platform) {
    if (!platform.mainBundleIdentifier) return;
    const auto& tool = platform.tools.tccutil;
    try {
        Command::run(tool.path, {"reset", "Accessibility", *platform.mainBundleIdentifier}, tool.timeout);
    } catch (const Error&) {
        // A tool that cannot be run leaves the system's record as it is; the grant is forgotten all the same.
    }
    platform.defaults->remove(grantedOnceKey);
}

void AccessibilityPermission::openSystemSettings() { openSystemSettings(*Platform::shared()); }

void AccessibilityPermission::openSystemSettings(const Platform& platform) {
    platform.workspace->openURL(settingsURL());
}

}  // namespace veyra
