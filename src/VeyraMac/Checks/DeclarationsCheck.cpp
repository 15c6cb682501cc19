/*
 * Reads the Info.plist facts of the subject's bundle and turns them into one evidence item. The
 * item covers bundle identifier, version, the declared usage descriptions and whether one covers
 * the permission asked for. A list read only in part, unreadable, or naming no usable executable
 * makes the item a warning with low resolver confidence. namingList puts the list actually read
 * into summary texts in place of the default name. usageKey gives the key or key stem under which
 * each permission is declared.
 */
#include "VeyraMac/Checks/DeclarationsCheck.hpp"

#include <vector>

#include "VeyraCore/Models/Fact.hpp"
#include "VeyraCore/Platform/BundleInfo.hpp"
#include "VeyraCore/Support/Joined.hpp"

namespace veyra {

// Replaces only the first occurrence of the default list name; a text without it comes back
// unchanged.
std::string DeclarationsCheck::namingList(std::string_view text, std::string_view list) {
    std::string named(text);
    if (const auto at = named.find(BundleInfo::defaultListName); at != std::string::npos) {
        named.replace(at, BundleInfo::defaultListName.size(), list);
    }
    return named;
}

std::optional<DeclarationsCheck::UsageKey> DeclarationsCheck::usageKey(PermissionService service) {
    switch (service) {
        // Entries with true hold a stem rather than a full key; UsageKey::matches decides how
        // names are compared.
        case PermissionService::networkVolumes: return UsageKey{"NSNetworkVolumesUsageDescription"};
        case PermissionService::removableVolumes: return UsageKey{"NSRemovableVolumesUsageDescription"};
        case PermissionService::desktopFolder: return UsageKey{"NSDesktopFolderUsageDescription"};
        case PermissionService::documentsFolder: return UsageKey{"NSDocumentsFolderUsageDescription"};
        case PermissionService::downloadsFolder: return UsageKey{"NSDownloadsFolderUsageDescription"};
        case PermissionService::fullDiskAccess: return UsageKey{"NSSystemAdministrationUsageDescription"};
        case PermissionService::camera: return UsageKey{"NSCameraUsageDescription"};
        case PermissionService::microphone: return UsageKey{"NSMicrophoneUsageDescription"};
        case PermissionService::contacts: return UsageKey{"NSContactsUsageDescription"};
        case PermissionService::calendar: return UsageKey{"NSCalendars", true};
        case PermissionService::reminders: return UsageKey{"NSReminders", true};
        case PermissionService::photos: return UsageKey{"NSPhotoLibrary", true};
        case PermissionService::appleEvents: return UsageKey{"NSAppleEventsUsageDescription"};
        case PermissionService::bluetooth: return UsageKey{"NSBluetooth", true};
        case PermissionService::speechRecognition: return UsageKey{"NSSpeechRecognitionUsageDescription"};
        case PermissionService::location: return UsageKey{"NSLocation", true};
        case PermissionService::localNetwork: return UsageKey{"NSLocalNetworkUsageDescription"};
        // These services have no usage key, so no description can match them and the summary
        // reports none for this permission.
        case PermissionService::screenCapture:
        case PermissionService::inputMonitoring:
        case PermissionService::accessibility:
        case PermissionService::keychain:
        case PermissionService::adminRights:
        case PermissionService::other: return std::nullopt;
    }
    // Reached only for a value outside the listed enumerators.
    return std::nullopt;
}

EvidenceItem DeclarationsCheck::run(const Subject& subject, const CheckContext& context, std::stop_token) const {
    // Falls back to the bundle enclosing the path when the subject names none; with neither, info
    // stays empty.
    const auto bundle = subject.bundlePath ? subject.bundlePath : BundleInfo::enclosingBundlePath(subject.path);
    const auto info = bundle ? context.bundleFacts(*bundle) : std::nullopt;
    EvidenceItem item{.key = key(), .status = EvidenceStatus::info, .weight = weight(), .method = "Info.plist",
                      .durationMs = 0};
    // With no bundle facts the item stays at status info and is summarised as a bare executable.
    if (!info) {
        item.summary = "bare executable, no Info.plist";
        return item;
    }
    std::vector<std::string> parts;
    // The texts name the list macOS reads where it is not the "Info.plist" a person would look at.
    const std::string& list = info->origin.list;
    const auto caution = info->caution();
    // With no caution, a non-default list name gets its own part. With a caution, the caution text
    // names the list instead, so it is not said twice.
    if (caution == BundleInfo::Caution::none && list != BundleInfo::defaultListName) {
        parts.push_back(std::string(readFromSummary) + list);
    }
    if (caution != BundleInfo::Caution::none) {
        // A real application's Info.plist always reads, whole, and names its program: one that does not leaves the
        // program unidentified, never a bare executable.
        item.status = EvidenceStatus::warn;
        item.facts[Fact::resolverConfidence] = "low";
        // An unreadable list ends the check here: no identifier, version or descriptions are
        // reported.
        if (caution == BundleInfo::Caution::listUnreadable) {
            item.summary = namingList(unreadableSummary, list);
            return item;
        }
        parts.push_back(namingList(
            caution == BundleInfo::Caution::listReadInPart ? readInPartSummary : noUsableExecutableSummary, list));
    }
    // Parts follow a fixed order: caution or list name, identifier, version, then the description
    // part.
    if (info->identifier) {
        item.facts[Fact::bundleID] = *info->identifier;
        parts.push_back(*info->identifier);
    }
    if (info->shortVersion) {
        item.facts[Fact::version] = *info->shortVersion;
        parts.push_back("v" + *info->shortVersion);
    }

    // The descriptions come sorted by key.
    const auto& descriptions = info->usageDescriptions;
    if (descriptions.empty()) {
        parts.emplace_back("no usage descriptions");
        item.raw = "(no usage descriptions)";
    } else {
        std::vector<std::string> lines;
        // Lines keep the descriptions' key order, and the joined text serves as both the fact and
        // the raw output.
        for (const auto& [name, text] : descriptions) lines.push_back(name + ": " + text);
        item.facts[Fact::usageDescriptions] = joined(lines, "\n");
        item.raw = item.facts[Fact::usageDescriptions];

        // The first description whose key matches wins. With no usage key for the service, nothing
        // matches.
        const auto wanted = usageKey(context.prompt.service);
        const std::string* match = nullptr;
        for (const auto& [name, text] : descriptions) {
            if (wanted && wanted->matches(name)) {
                match = &text;
                break;
            }
        }
        if (match) {
            item.facts[Fact::usageDescription] = *match;
            parts.push_back(namingList(explainsSummary, list));
        } else {
            // For example, three descriptions with no match give "3 usage descriptions, none for
            // this permission".
            parts.push_back(std::to_string(descriptions.size()) + " usage descriptions, none for this permission");
        }
    }
    // Parts are joined with a middle dot, for example an identifier, then "v2.0", then the
    // matching text.
    item.summary = joined(parts, " \u00B7 ");
    return item;
}

}  // namespace veyra
