/*
 * Keeps one table that gives every permission service its short name, its privacy-database raw
 * value and whether it is sensitive, and answers every lookup from it. Conversions from a case
 * index the table directly by the enum's integer value, while parsing scans the rows in order: raw
 * values must match exactly, short names match ignoring ASCII letter case. tccServiceName builds
 * on the raw value, and allPermissionServices copies the table's order once.
 */
#include "VeyraCore/Models/PermissionService.hpp"

namespace veyra {

namespace {

// One table row: the case, its two text forms and the sensitive flag.
struct ServiceNames {
    PermissionService service;
    std::string_view shortName;
    std::string_view rawValue;
    bool sensitive;
};

// Rows must stay in the enum's declaration order and count, because namesOf indexes by the case's
// integer value; camera is case 6 and must sit at index 6, or another service's names are
// returned.
constexpr std::array<ServiceNames, 23> kServices = {{
    {PermissionService::networkVolumes, "networkVolumes", "SystemPolicyNetworkVolumes", false},
    {PermissionService::removableVolumes, "removableVolumes", "SystemPolicyRemovableVolumes", false},
    {PermissionService::desktopFolder, "desktopFolder", "SystemPolicyDesktopFolder", false},
    {PermissionService::documentsFolder, "documentsFolder", "SystemPolicyDocumentsFolder", false},
    {PermissionService::downloadsFolder, "downloadsFolder", "SystemPolicyDownloadsFolder", false},
    {PermissionService::fullDiskAccess, "fullDiskAccess", "SystemPolicyAllFiles", true},
    {PermissionService::camera, "camera", "Camera", true},
    {PermissionService::microphone, "microphone", "Microphone", true},
    {PermissionService::screenCapture, "screenCapture", "ScreenCapture", true},
    {PermissionService::contacts, "contacts", "AddressBook", false},
    {PermissionService::calendar, "calendar", "Calendar", false},
    {PermissionService::reminders, "reminders", "Reminders", false},
    {PermissionService::photos, "photos", "Photos", false},
    {PermissionService::appleEvents, "appleEvents", "AppleEvents", false},
    {PermissionService::inputMonitoring, "inputMonitoring", "ListenEvent", true},
    {PermissionService::accessibility, "accessibility", "Accessibility", true},
    {PermissionService::bluetooth, "bluetooth", "BluetoothAlways", false},
    {PermissionService::speechRecognition, "speechRecognition", "SpeechRecognition", false},
    {PermissionService::location, "location", "Location", false},
    {PermissionService::localNetwork, "localNetwork", "LocalNetwork", false},
    {PermissionService::keychain, "keychain", "Keychain", true},
    {PermissionService::adminRights, "adminRights", "AdminRights", true},
    {PermissionService::other, "other", "Other", false},
}};

// Direct index with no search, correct only while row i describes case i.
const ServiceNames& namesOf(PermissionService service) { return kServices[static_cast<std::size_t>(service)]; }

// Lowers only A to Z; every other byte, non-ASCII included, compares unchanged, so the result does
// not depend on the C locale.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The length check comes first, so "camera " with a trailing space never matches "camera".
bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

}  // namespace

// Built on the first call from the table's service column, giving declaration order; a
// function-local static is initialised once, even with concurrent first callers.
const std::array<PermissionService, 23>& allPermissionServices() {
    static const std::array<PermissionService, 23> all = [] {
        std::array<PermissionService, 23> result{};
        for (std::size_t i = 0; i < kServices.size(); ++i) result[i] = kServices[i].service;
        return result;
    }();
    return all;
}

std::string rawValue(PermissionService service) { return std::string(namesOf(service).rawValue); }

// Linear scan over the 23 rows; "camera" does not match "Camera" because raw values compare
// case-sensitively.
std::optional<PermissionService> parsePermissionService(std::string_view text) {
    for (const auto& names : kServices)
        if (names.rawValue == text) return names.service;
    return std::nullopt;
}

std::string shortName(PermissionService service) { return std::string(namesOf(service).shortName); }

// The short names are distinct ignoring case, so the first match is the only one; "CAMERA" gives
// camera.
std::optional<PermissionService> permissionServiceFromShortName(std::string_view text) {
    for (const auto& names : kServices)
        if (equalIgnoringCase(names.shortName, text)) return names.service;
    return std::nullopt;
}

// Camera gives "kTCCService" plus "Camera", that is "kTCCServiceCamera"; the three listed cases
// return nullopt instead.
std::optional<std::string> tccServiceName(PermissionService service) {
    switch (service) {
        case PermissionService::keychain:
        case PermissionService::adminRights:
        case PermissionService::other:
            return std::nullopt;
        default:
            return "kTCCService" + rawValue(service);
    }
}

// Reads the table's sensitive column; to change which services count, edit the row, not this
// function.
bool isSensitive(PermissionService service) { return namesOf(service).sensitive; }

}  // namespace veyra
