#include "VeyraMac/Checks/PersistenceCheck.hpp"

#include <filesystem>
#include <optional>

#include "VeyraCore/Models/Fact.hpp"
#include "VeyraCore/Support/Joined.hpp"
#include "VeyraCore/Support/PathText.hpp"
#include "VeyraCore/Support/PropertyListValue.hpp"
#include "VeyraCore/Support/Stopwatch.hpp"

namespace veyra {

namespace {

// What a launch list names, in order: "Program", every text of "ProgramArguments", "BundleProgram", "Label";
// each only where it has the expected type (a text holding a NUL byte has none). Nothing when the file cannot be
// read (missing, not a regular file, too large), is not a property list, or is not a dictionary at the top.
std::optional<std::vector<std::string>> launchReferences(const std::string& path) {
    const auto list = PropertyListValue::readFile(path);
    if (!list || !list->ifDictionary()) return std::nullopt;
    std::vector<std::string> references;
    const auto addText = [&references](const PropertyListValue* value) {
        if (const std::string* text = value ? value->ifString() : nullptr) references.push_back(*text);
    };
    addText((*list)["Program"]);
    if (const auto* arguments = (*list)["ProgramArguments"]; arguments && arguments->ifArray()) {
        for (const auto& argument : *arguments->ifArray()) addText(&argument);
    }
    addText((*list)["BundleProgram"]);
    addText((*list)["Label"]);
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
