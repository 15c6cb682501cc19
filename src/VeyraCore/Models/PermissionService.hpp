#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace veyra {

// The protected resources a permission dialog may ask for. The raw value is the service's suffix in the privacy
// database (also its JSON form); the short name is the case name (command line, log lines).
enum class PermissionService {
    networkVolumes,
    removableVolumes,
    desktopFolder,
    documentsFolder,
    downloadsFolder,
    fullDiskAccess,
    camera,
    microphone,
    screenCapture,
    contacts,
    calendar,
    reminders,
    photos,
    appleEvents,
    inputMonitoring,
    accessibility,
    bluetooth,
    speechRecognition,
    location,
    localNetwork,
    keychain,
    adminRights,
    other,
};

// Every service in declaration order.
const std::array<PermissionService, 23>& allPermissionServices();

std::string rawValue(PermissionService service);
// Exact, case-sensitive match of a raw value ("Camera").
std::optional<PermissionService> parsePermissionService(std::string_view text);

std::string shortName(PermissionService service);
// The first service, in declaration order, whose short name equals the text ignoring letter case; not trimmed.
std::optional<PermissionService> permissionServiceFromShortName(std::string_view text);

// "kTCCService" followed by the raw value; absent for keychain, adminRights and other.
std::optional<std::string> tccServiceName(PermissionService service);

// True for full disk access, camera, microphone, screen capture, input monitoring, accessibility, keychain and
// administrator rights.
bool isSensitive(PermissionService service);

}  // namespace veyra
