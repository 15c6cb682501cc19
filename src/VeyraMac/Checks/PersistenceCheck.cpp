#include "VeyraMac/Checks/PersistenceCheck.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>

#include "VeyraCore/Models/Fact.hpp"
#include "VeyraCore/Support/AsciiCase.hpp"
#include "VeyraCore/Support/BoundedFile.hpp"
#include "VeyraCore/Support/Graphemes.hpp"
#include "VeyraCore/Support/Joined.hpp"
#include "VeyraCore/Support/PathText.hpp"
#include "VeyraCore/PropertyList/PropertyListValue.hpp"
#include "VeyraCore/Support/Stopwatch.hpp"

namespace veyra {

namespace {

// Where the check stops looking: when its stop token is set, or at its own deadline, three quarters into the time
// limit it is given, so that it still reports what it found before that limit passes.
class Cutoff {
public:
    Cutoff(std::stop_token stop, std::chrono::steady_clock::duration limit)
        : stop_(std::move(stop)), deadline_(std::chrono::steady_clock::now() + limit * 3 / 4) {}

    bool reached() const { return stop_.stop_requested() || std::chrono::steady_clock::now() >= deadline_; }

private:
    std::stop_token stop_;
    std::chrono::steady_clock::time_point deadline_;
};

// What a launch list names: the programs it starts ("Program", every text of "ProgramArguments", "BundleProgram",
// in order) and its "Label"; each only where it has the expected type. A text holding a NUL byte counts up to its
// first NUL, which is where launchd stops reading it. The texts are the list's own, valid while it is.
struct LaunchReferences {
    std::vector<std::string_view> programs;
    std::optional<std::string_view> label;
};

// The references of a launch list; nothing when it is not a dictionary at the top.
std::optional<LaunchReferences> launchReferences(const PropertyListValue& list) {
    if (!list.ifDictionary()) return std::nullopt;
    const auto text = [](const PropertyListValue* value) -> std::optional<std::string_view> {
        if (value == nullptr) return std::nullopt;
        if (const std::string* whole = value->ifString()) return *whole;
        if (const std::string* before = value->ifTextBeforeNUL()) return *before;
        return std::nullopt;
    };
    LaunchReferences references;
    const auto addProgram = [&](const PropertyListValue* value) {
        if (const auto program = text(value)) references.programs.push_back(*program);
    };
    addProgram(list["Program"]);
    if (const auto* arguments = list["ProgramArguments"]; arguments && arguments->ifArray()) {
        for (const auto& argument : *arguments->ifArray()) addProgram(&argument);
    }
    addProgram(list["BundleProgram"]);
    references.label = text(list["Label"]);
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

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A path as the file system reads it: "~" and a leading "~/" stand for the home folder, and "//", "/./" and
// "x/../" are folded away, so that another spelling of the program's path names it as well.
std::string foldedPath(std::string_view path, std::string_view home) {
    return path.starts_with('~') ? lexicallyNormal(expandingLeadingTilde(path, home)) : lexicallyNormal(path);
}

bool isPathWord(std::string_view word) { return word.starts_with('/') || word == "~" || word.starts_with("~/"); }

// Whether one of `paths` is found in a spelling of a reference: the reference as written; folded as a whole when it
// is a path (which may hold spaces); and with each of its words that is a path folded, as in a shell command
// ("exec ~/../apps/tool"), when it has more than one word. Each spelling is given up once one holds a path, and none
// is built that reads as one already looked in. Nothing when the cutoff comes first: a planted list may hold a great
// many path words.
std::optional<bool> spellingHolds(std::string_view reference, const std::vector<std::string>& paths,
                                  std::string_view home, const Cutoff& cutoff) {
    if (cutoff.reached()) return std::nullopt;
    // A search whose time does not grow with how often the path's first character occurs ("/a/a/a…").
    const auto holds = [&](std::string_view spelling) {
        return std::any_of(paths.begin(), paths.end(), [&](const std::string& path) {
            return ::memmem(spelling.data(), spelling.size(), path.data(), path.size()) != nullptr;
        });
    };
    if (holds(reference) || (isPathWord(reference) && holds(foldedPath(reference, home)))) return true;
    // One word alone reads as the reference, or as its fold.
    if (std::none_of(reference.begin(), reference.end(), isSpace)) return false;
    std::string words;     // from the first path word that folds to another text on
    bool changed = false;  // it reads otherwise than the reference
    // The clock is read once every so many words: a reading can cost more than a short word's fold.
    std::size_t counted = 0;
    for (std::size_t at = 0; at < reference.size();) {
        if (++counted % 256 == 0 && cutoff.reached()) return std::nullopt;
        std::size_t end = at;
        if (isSpace(reference[at])) {
            while (end < reference.size() && isSpace(reference[end])) ++end;
            if (changed) words.append(reference, at, end - at);
        } else {
            while (end < reference.size() && !isSpace(reference[end])) ++end;
            const std::string_view word = reference.substr(at, end - at);
            if (isPathWord(word)) {
                auto folded = foldedPath(word, home);
                if (!changed && folded != word) {
                    changed = true;
                    words.assign(reference, 0, at);
                }
                if (changed) words += folded;
            } else if (changed) {
                words += word;
            }
        }
        at = end;
    }
    return changed && holds(words);
}

bool equalIgnoringASCIICase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && asciiLowercased(a) == asciiLowercased(b);
}

// What the program is known by: its path and its bundle's path, found wherever they occur in any spelling of a
// reference (a longer argument included), and its bundle identifier, which names only a program argument equal to
// it or a label equal to it or extending it after a "." ("com.example.tool.helper"), letter case aside. An
// identifier is the program's own text: as a substring, "com." or "Contents" would claim unrelated lists.
struct Needles {
    std::vector<std::string> paths;
    std::optional<std::string> identifier;

    // Nothing when the cutoff came before the answer.
    std::optional<bool> namedBy(const LaunchReferences& references, std::string_view home, const Cutoff& cutoff) const {
        if (identifier) {
            for (const auto& program : references.programs) {
                if (equalIgnoringASCIICase(program, *identifier)) return true;
            }
            if (references.label) {
                const std::string_view label = *references.label;
                if (equalIgnoringASCIICase(label.substr(0, identifier->size()), *identifier) &&
                    (label.size() == identifier->size() || label[identifier->size()] == '.')) {
                    return true;
                }
            }
        }
        const auto holdsPath = [&](std::string_view reference) {
            return spellingHolds(reference, paths, home, cutoff);
        };
        if (paths.empty()) return false;
        for (const auto& program : references.programs) {
            if (const auto held = holdsPath(program); !held || *held) return held;
        }
        if (!references.label) return false;
        return holdsPath(*references.label);
    }
};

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

EvidenceItem PersistenceCheck::run(const Subject& subject, const CheckContext& context, std::stop_token stop) const {
    const Stopwatch stopwatch;
    const Cutoff cutoff(std::move(stop), context.timeout);
    const std::string& home = platform_->home;
    Needles needles;
    for (const auto& path : {std::optional(subject.path), subject.bundlePath}) {
        if (path && isNeedle(*path)) needles.paths.push_back(foldedPath(*path, home));
    }
    if (subject.bundleID && isNeedle(*subject.bundleID)) needles.identifier = subject.bundleID;
    // A bundle whose identifier could not be read may be named by it alone: such a list cannot be found.
    bool identifierUnread = false;
    if (!subject.bundleID && subject.bundlePath) {
        const auto facts = context.bundleFacts(*subject.bundlePath);
        identifierUnread = facts && facts->identifierUnread();
    }

    std::vector<LaunchList> lists;
    bool complete = true;
    for (const auto& folder : folders_) {
        std::error_code error;
        std::filesystem::directory_iterator entries(folder, error);
        for (const std::filesystem::directory_iterator end; !error && entries != end; entries.increment(error)) {
            if (cutoff.reached()) {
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
    bool disputed = false;  // a list found is read otherwise, naming nothing, by another reading
    std::size_t left = readBudget;
    std::string bytes;
    for (const auto& list : lists) {
        // The rest are as large or larger: a list over the cap is planted, and one past the budget too many.
        if (cutoff.reached() || list.size > listSizeCap || std::max<std::uintmax_t>(list.size, listCost) > left) {
            complete = false;
            break;
        }
        try {
            readBoundedFile(list.path, std::min(listSizeCap, left), bytes);
        } catch (const FileError& error) {
            // One that grew past its limit since it was listed is unread as well; others are no launch list.
            if (error.code() == EFBIG) complete = false;
            left -= listCost;
            continue;
        }
        // launchd reads its lists with a reader of its own: where readings of one list's bytes differ, the program
        // under review chooses which one a reader other than launchd's takes. So a list is read in every form that
        // may take its bytes, and it names the program when any reading of it does.
        const auto readings = PropertyListValue::readingsWithin(
            bytes, {.values = std::min(listValueCap, left / valueCost), .textBytes = std::min(listTextCap, left)});
        // A list costs the larger of its bytes and what its readings built, each its text and its values, which a
        // list may hold far more of than bytes (a reading refused built nothing, and cost a pass over the bytes at
        // most): each is read only within what is left of the budget, so one that holds more is refused before it is
        // expanded, and the check expands about the budget, and a few times what is left of it, at most in all.
        // Text built from UTF-16 may be longer than it is stored and counted; the charge never passes what is left.
        std::size_t built = 0;
        for (const auto& reading : readings) built += std::max(reading.textBytes, reading.values * valueCost);
        left -= std::min(left, std::max({bytes.size(), listCost, built}));
        bool named = false;    // a reading names the program
        bool unnamed = false;  // a reading took the bytes and names nothing
        bool unknown = false;  // a reading was refused where another reader may take it: what it holds is unknown
        bool taken = false;    // some reading took the bytes
        bool stopped = false;  // the cutoff came first
        for (const auto& reading : readings) {
            using Bounded = PropertyListValue::Bounded;
            if (!reading.value) {
                // Refused for a limit; or a binary list, its header and trailer sound, refused for an object
                // malformed, which a reader more lenient than CoreFoundation's may still read.
                unknown = unknown || reading.refusal == Bounded::Refusal::limit ||
                          reading.form == Bounded::Form::binary;
                continue;
            }
            taken = true;
            // A list whose top is no dictionary is no launch list in that reading.
            const auto references = launchReferences(*reading.value);
            const auto names = references ? needles.namedBy(*references, home, cutoff) : std::optional(false);
            if (!names) {
                stopped = true;
                break;
            }
            (*names ? named : unnamed) = true;
        }
        if (named) {
            found.push_back(&list);
            disputed = disputed || unnamed;
        } else if (unknown || (!taken && !bytes.empty())) {
            // A list refused, for a limit or as no property list any reader takes, may well be a launch list that
            // launchd reads: it is unread, and said. Only an empty file, or a list whose top is no dictionary in every
            // reading, is no launch list.
            complete = false;
        }
        if (stopped) {
            complete = false;
            break;
        }
    }
    std::sort(found.begin(), found.end(), [](const auto* a, const auto* b) { return a->entry < b->entry; });
    std::vector<std::string> hits;
    for (const auto* list : found) hits.push_back(abbreviatingHome(list->path, home));

    EvidenceItem item{.key = key(), .weight = weight(), .method = "LaunchAgents/LaunchDaemons scan"};
    if (hits.empty()) {
        // Nothing found where not every list was read, or not every name of the program was known, is no answer: the
        // fact is left out rather than "false".
        const bool searched = complete && !identifierUnread;
        item.status = searched ? EvidenceStatus::pass : EvidenceStatus::info;
        item.summary = "not registered to launch automatically";
        if (searched) item.facts = {{Fact::persistent, "false"}};
    } else {
        item.status = EvidenceStatus::info;
        item.summary = "launches automatically via " + joined(hits, ", ");
        item.raw = joined(hits, "\n");
        item.facts = {{Fact::persistent, "true"}};
    }
    // Lists left unread (too large, past a limit of the reader's, the budget spent, or the check stopped) are said, so
    // that the answer does not read as complete.
    std::vector<std::string> gaps;
    if (disputed) gaps.emplace_back("named by one reading of a list that others read otherwise");
    if (!complete) gaps.emplace_back("not every launch list was read");
    if (identifierUnread) gaps.emplace_back("the bundle's identifier could not be read");
    if (!gaps.empty()) item.summary += " (" + joined(gaps, "; ") + ")";
    item.durationMs = stopwatch.elapsedMs();
    return item;
}

}  // namespace veyra
