#include "VeyraMac/Checks/PersistenceCheck.hpp"

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <plist/plist.h>

#include "VeyraCore/Models/Fact.hpp"
#include "VeyraCore/Support/BoundedFile.hpp"
#include "VeyraCore/Support/Joined.hpp"
#include "VeyraCore/Support/PathText.hpp"
#include "VeyraCore/Support/Stopwatch.hpp"

namespace veyra {

namespace {

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistHandle = std::unique_ptr<void, PlistFree>;

// A text value with every byte it holds; nothing for another type.
std::optional<std::string> textValue(plist_t node) {
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
    uint64_t length = 0;
    const char* value = plist_get_string_ptr(node, &length);
    if (value == nullptr) return std::nullopt;
    return std::string(value, length);
}

// What a launch list names, in order: "Program", every text of "ProgramArguments", "BundleProgram", "Label";
// each only where it has the expected type. Nothing when the file cannot be read, is not a property list, is not
// a dictionary at the top, or names something with a NUL inside (no path or label holds one).
std::optional<std::vector<std::string>> launchReferences(const std::string& path) {
    std::string bytes;
    try {
        bytes = readBoundedFile(path, kPropertyListReadCap);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (bytes.empty()) return std::nullopt;
    plist_t parsed = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &parsed);
    const PlistHandle root(parsed);
    if (parsed == nullptr || plist_get_node_type(parsed) != PLIST_DICT) return std::nullopt;

    std::vector<std::string> references;
    if (auto program = textValue(plist_dict_get_item(parsed, "Program"))) references.push_back(std::move(*program));
    if (const plist_t arguments = plist_dict_get_item(parsed, "ProgramArguments");
        arguments != nullptr && plist_get_node_type(arguments) == PLIST_ARRAY) {
        const uint32_t count = plist_array_get_size(arguments);
        for (uint32_t index = 0; index < count; ++index) {
            if (auto argument = textValue(plist_array_get_item(arguments, index))) {
                references.push_back(std::move(*argument));
            }
        }
    }
    if (auto program = textValue(plist_dict_get_item(parsed, "BundleProgram"))) references.push_back(std::move(*program));
    if (auto label = textValue(plist_dict_get_item(parsed, "Label"))) references.push_back(std::move(*label));
    for (const auto& reference : references) {
        if (reference.find('\0') != std::string::npos) return std::nullopt;
    }
    return references;
}

bool refersTo(const std::vector<std::string>& references, const std::vector<std::string>& needles) {
    for (const auto& reference : references) {
        for (const auto& needle : needles) {
            if (reference.find(needle) != std::string::npos) return true;
        }
    }
    return false;
}

}  // namespace

PersistenceCheck::PersistenceCheck(std::shared_ptr<const Platform> platform)
    : folders_(standardFolders(platform->home)), platform_(std::move(platform)) {}

PersistenceCheck::PersistenceCheck(std::vector<std::string> folders, std::shared_ptr<const Platform> platform)
    : folders_(std::move(folders)), platform_(std::move(platform)) {}

std::vector<std::string> PersistenceCheck::standardFolders(const std::string& home) {
    return {home + "/Library/LaunchAgents", "/Library/LaunchAgents", "/Library/LaunchDaemons"};
}

EvidenceItem PersistenceCheck::run(const Subject& subject, const CheckContext&, std::stop_token) const {
    const Stopwatch stopwatch;
    const std::string& home = platform_->home;
    std::vector<std::string> needles;
    for (const auto& needle : {std::optional(subject.path), subject.bundlePath, subject.bundleID}) {
        if (needle && !needle->empty()) needles.push_back(*needle);
    }

    std::vector<std::string> hits;
    for (const auto& folder : folders_) {
        std::error_code error;
        std::filesystem::directory_iterator entries(folder, error);
        for (const std::filesystem::directory_iterator end; !error && entries != end; entries.increment(error)) {
            const std::string name = entries->path().filename().string();
            if (!name.ends_with(".plist")) continue;
            const std::string path = folder + "/" + name;
            const auto references = launchReferences(path);
            if (references && refersTo(*references, needles)) hits.push_back(abbreviatingHome(path, home));
        }
    }

    EvidenceItem item{.key = key(), .weight = weight(), .method = "LaunchAgents/LaunchDaemons scan"};
    if (hits.empty()) {
        item.status = EvidenceStatus::pass;
        item.summary = "not registered to launch automatically";
        item.facts = {{Fact::persistent, "false"}};
    } else {
        item.status = EvidenceStatus::info;
        item.summary = "launches automatically via " + joined(hits, ", ");
        item.raw = joined(hits, "\n");
        item.facts = {{Fact::persistent, "true"}};
    }
    item.durationMs = stopwatch.elapsedMs();
    return item;
}

}  // namespace veyra
