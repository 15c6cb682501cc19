#include "VeyraMac/Checks/PersistenceCheck.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "VeyraCore/Models/Fact.hpp"
#include "VeyraCore/Support/BoundedFile.hpp"
#include "VeyraCore/Support/Graphemes.hpp"
#include "VeyraCore/Support/Joined.hpp"
#include "VeyraCore/Support/PathText.hpp"
#include "VeyraCore/Support/PropertyListValue.hpp"
#include "VeyraCore/Support/Stopwatch.hpp"

namespace veyra {

namespace {

// What a launch list names, in order: "Program", every text of "ProgramArguments", "BundleProgram", "Label";
// each only where it has the expected type. A text holding a NUL byte counts up to its first NUL, which is where
// launchd stops reading it. Nothing when the bytes are not a property list or not a dictionary at the top.
std::optional<std::vector<std::string>> launchReferences(std::string_view bytes) {
    const auto list = PropertyListValue::parse(bytes);
    if (!list || !list->ifDictionary()) return std::nullopt;
    std::vector<std::string> references;
    const auto addText = [&references](const PropertyListValue* value) {
        if (value == nullptr) return;
        if (const std::string* text = value->ifString()) {
            references.push_back(*text);
        } else if (const std::string* before = value->ifTextBeforeNUL()) {
            references.push_back(*before);
        }
    };
    addText((*list)["Program"]);
    if (const auto* arguments = (*list)["ProgramArguments"]; arguments && arguments->ifArray()) {
        for (const auto& argument : *arguments->ifArray()) addText(&argument);
    }
    addText((*list)["BundleProgram"]);
    addText((*list)["Label"]);
    return references;
}

// Whether a text can name the program: at least 4 characters and a letter or a digit among them. "." or "a" as a
// bundle identifier would otherwise be found in every launch list.
bool isNeedle(const std::string& text) {
    if (scalarCount(text) < 4) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t at = 0; at < length;) {
        UChar32 scalar = 0;
        U8_NEXT(bytes, at, length, scalar);
        if (scalar >= 0 && u_isalnum(scalar)) return true;
    }
    return false;
}

bool refersTo(const std::vector<std::string>& references, const std::vector<std::string>& needles) {
    for (const auto& reference : references) {
        for (const auto& needle : needles) {
            if (reference.find(needle) != std::string::npos) return true;
        }
    }
    return false;
}

// A launch list found in the folders, and its place: folders in order, each in its listing order.
struct LaunchList {
    std::size_t entry = 0;
    std::string path;
    std::uintmax_t size = 0;  // as listed; the read is bounded again
};

}  // namespace

PersistenceCheck::PersistenceCheck(std::shared_ptr<const Platform> platform)
    : folders_(standardFolders(platform->home)), platform_(std::move(platform)) {}

PersistenceCheck::PersistenceCheck(std::vector<std::string> folders, std::shared_ptr<const Platform> platform)
    : folders_(std::move(folders)), platform_(std::move(platform)) {}

std::vector<std::string> PersistenceCheck::standardFolders(const std::string& home) {
    return {home + "/Library/LaunchAgents", "/Library/LaunchAgents", "/Library/LaunchDaemons"};
}

EvidenceItem PersistenceCheck::run(const Subject& subject, const CheckContext&, std::stop_token stop) const {
    const Stopwatch stopwatch;
    const std::string& home = platform_->home;
    std::vector<std::string> needles;
    for (const auto& needle : {std::optional(subject.path), subject.bundlePath, subject.bundleID}) {
        if (needle && isNeedle(*needle)) needles.push_back(*needle);
    }

    std::vector<LaunchList> lists;
    bool complete = true;
    for (const auto& folder : folders_) {
        std::error_code error;
        std::filesystem::directory_iterator entries(folder, error);
        for (const std::filesystem::directory_iterator end; !error && entries != end; entries.increment(error)) {
            if (stop.stop_requested()) {
                complete = false;
                break;
            }
            const std::string name = entries->path().filename().string();
            if (!name.ends_with(".plist")) continue;
            std::error_code sizeError;
            const auto size = entries->file_size(sizeError);
            lists.push_back({.entry = lists.size(), .path = folder + "/" + name, .size = sizeError ? 0 : size});
        }
    }

    // Smallest first: large lists planted beside a real one cannot spend the budget before it is read.
    std::stable_sort(lists.begin(), lists.end(), [](const auto& a, const auto& b) { return a.size < b.size; });
    std::vector<const LaunchList*> found;
    std::size_t left = readBudget;
    std::string bytes;
    for (const auto& list : lists) {
        if (stop.stop_requested() || std::max<std::uintmax_t>(list.size, listCost) > left) {
            complete = false;
            break;
        }
        try {
            readBoundedFile(list.path, std::min(kPropertyListReadCap, left), bytes);
        } catch (const FileError&) {
            left -= listCost;
            continue;
        }
        left -= std::max(bytes.size(), listCost);
        const auto references = launchReferences(bytes);
        if (references && refersTo(*references, needles)) found.push_back(&list);
    }
    std::sort(found.begin(), found.end(), [](const auto* a, const auto* b) { return a->entry < b->entry; });
    std::vector<std::string> hits;
    for (const auto* list : found) hits.push_back(abbreviatingHome(list->path, home));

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
    // Lists left unread (the budget spent, or the check stopped) are said, so that the answer does not read as
    // complete.
    if (!complete) item.summary += " (not every launch list was read)";
    item.durationMs = stopwatch.elapsedMs();
    return item;
}

}  // namespace veyra
