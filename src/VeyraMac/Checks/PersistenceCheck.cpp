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

// The shell's operators, which end a word as white space does ("true;~/bin/tool" is two commands).
bool isOperator(char c) { return c == ';' || c == '&' || c == '|' || c == '(' || c == ')' || c == '<' || c == '>'; }

// How long the home folder's variable is where it stands at `at`: "${HOME}", or "$HOME" not followed by a character
// of a longer name ("$HOMER" is another variable); 0 where it does not stand there.
std::size_t homeVariableAt(std::string_view text, std::size_t at) {
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("${HOME}")) return 7;
    if (!rest.starts_with("$HOME")) return 0;
    const char next = rest.size() > 5 ? rest[5] : ' ';
    const bool continuesName = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') ||
                               (next >= '0' && next <= '9') || next == '_';
    return continuesName ? 0 : 5;
}

// How long the home folder's spelling at the start of a path is: "~" alone or before "/", and "$HOME" and "${HOME}"
// alone or before "/"; 0 where the path does not start with it.
std::size_t leadingHome(std::string_view path) {
    if (path.empty() || (path[0] != '~' && path[0] != '$')) return 0;
    if (path == "~" || path.starts_with("~/")) return 1;
    const std::size_t variable = homeVariableAt(path, 0);
    return variable > 0 && (path.size() == variable || path[variable] == '/') ? variable : 0;
}

// A path as the file system reads it: the home folder however it is spelled at the start, and "//", "/./" and "x/../"
// folded away, so that another spelling of the program's path names it as well.
std::string foldedPath(std::string_view path, std::string_view home) {
    if (path.starts_with('~')) return lexicallyNormal(expandingLeadingTilde(path, home));
    const std::size_t spelled = leadingHome(path);
    return spelled > 0 ? lexicallyNormal(std::string(home) + std::string(path.substr(spelled))) : lexicallyNormal(path);
}

bool isPathWord(std::string_view word) { return word.starts_with('/') || leadingHome(word) > 0; }

// The characters a shell reads otherwise than as text of a word: white space, its operators, quotes, the backslash,
// "$" and "~".
bool isShellSyntax(char c) {
    return isSpace(c) || isOperator(c) || c == '\'' || c == '"' || c == '\\' || c == '$' || c == '~';
}

// A command as a shell reads it (`shellReading`).
struct ShellReading {
    std::string words;     // its words joined by single spaces
    bool changed = false;  // it reads otherwise than the command as written, white space and operators aside
    // Quotes or backslashes were taken away: only then can a word be a command of its own for a shell that this one
    // runs, which reads it once more.
    bool unquoted = false;
    bool stopped = false;  // the cutoff came first: a planted list may hold a great many words
};

// A command as a shell reads its words: outside single quotes, a backslash keeps the character after it (in double
// quotes only "$", "`", "\"", "\\" and a newline) and "$HOME" and "${HOME}" are the home folder; an unquoted "~" alone
// or before "/" at the start of a word is the home folder; the quotes go; and each word that is then a path is
// folded. Nothing else a shell does is read (other variables, command substitution, globbing, aliases, functions): a
// command obfuscated past these rules names nothing here. A quote left open is closed at the end.
ShellReading shellReading(std::string_view command, std::string_view home, const Cutoff& cutoff) {
    ShellReading reading;
    std::string word;
    bool inWord = false;
    std::size_t wordStart = 0;
    // The clock is read once every so many words: a word's fold can cost more than its bytes.
    std::size_t counted = 0;
    bool building = false;  // the words are built: nothing is while the command reads as written
    const auto endWord = [&] {
        if (!inWord) return;
        const bool path = isPathWord(word);
        std::string folded;
        if (path) {
            folded = foldedPath(word, home);
            reading.changed = reading.changed || folded != word;
        }
        if (reading.changed && !building) {
            // Up to this word, it reads as the command itself.
            reading.words.assign(command.substr(0, wordStart));
            building = true;
        }
        if (building) {
            if (!reading.words.empty()) reading.words += ' ';
            reading.words += path ? folded : word;
        }
        word.clear();
        inWord = false;
        reading.stopped = ++counted % 256 == 0 && cutoff.reached();
    };
    enum class Quote { none, single, twin } quote = Quote::none;
    const auto special = [&](char c) {
        return quote == Quote::none ? isShellSyntax(c) : c == '"' || c == '\\' || c == '$';
    };
    for (std::size_t at = 0; at < command.size() && !reading.stopped;) {
        const char c = command[at];
        if (quote == Quote::single) {
            const std::size_t close = std::min(command.find('\'', at), command.size());
            word += command.substr(at, close - at);
            if (close < command.size()) quote = Quote::none;
            at = close + 1;
            continue;
        }
        if (quote == Quote::none && (isSpace(c) || isOperator(c))) {
            endWord();
            ++at;
            continue;
        }
        const bool startsWord = !inWord;
        if (startsWord) wordStart = at;
        inWord = true;
        if (!special(c)) {
            std::size_t end = at + 1;
            while (end < command.size() && !special(command[end])) ++end;
            word += command.substr(at, end - at);
            at = end;
            continue;
        }
        const bool last = at + 1 == command.size();
        const char next = last ? '\0' : command[at + 1];
        const std::size_t variable = c == '$' ? homeVariableAt(command, at) : 0;
        if (c == '\\' && !last &&
            (quote == Quote::none || next == '$' || next == '`' || next == '"' || next == '\\' || next == '\n')) {
            if (next != '\n') word += next;
            at += 2;
            reading.unquoted = true;
        } else if (c == '"' || c == '\'') {
            quote = c == '\'' ? Quote::single : quote == Quote::twin ? Quote::none : Quote::twin;
            ++at;
            reading.unquoted = true;
        } else if (c == '~' && startsWord && (last || next == '/' || isSpace(next) || isOperator(next))) {
            word += home;
            ++at;
        } else if (variable > 0) {
            word += home;
            at += variable;
        } else {
            // A "$" or "~" that stays as written.
            word += c;
            ++at;
            continue;
        }
        reading.changed = true;
    }
    endWord();
    return reading;
}

// Whether a character can stand in a bundle identifier: ASCII letters, digits, "." and "-".
bool canStandInIdentifier(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

bool equalIgnoringASCIICase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && asciiLowercased(a) == asciiLowercased(b);
}

// The bundle identifier as a whole token of a text, letter case aside: where it stands bounded by the text's start
// or end or by a character that cannot stand in an identifier, so that "com.acme.notes" stands in
// "open -b com.acme.notes" but neither in "com.acme.notes-beta" nor in "org.com.acme.notes". Its occurrences are found
// in one pass over the text, however the identifier and the text repeat themselves (both come from the program under
// review).
class IdentifierToken {
public:
    explicit IdentifierToken(std::string_view identifier) : pattern_(asciiLowercased(identifier)) {
        // For each length matched, the length of its longest proper border.
        border_.assign(pattern_.size() + 1, 0);
        for (std::size_t at = 1, length = 0; at < pattern_.size(); ++at) {
            while (length > 0 && pattern_[at] != pattern_[length]) length = border_[length];
            if (pattern_[at] == pattern_[length]) ++length;
            border_[at + 1] = length;
        }
    }

    bool standsIn(std::string_view text) const {
        for (std::size_t at = 0, length = 0; at < text.size(); ++at) {
            const char c = asciiLowercased(text[at]);
            while (length > 0 && c != pattern_[length]) length = border_[length];
            if (c == pattern_[length]) ++length;
            if (length < pattern_.size()) continue;
            const std::size_t start = at + 1 - length;
            if ((start == 0 || !canStandInIdentifier(text[start - 1])) &&
                (at + 1 == text.size() || !canStandInIdentifier(text[at + 1]))) {
                return true;
            }
            length = border_[length];
        }
        return false;
    }

private:
    std::string pattern_;
    std::vector<std::size_t> border_;
};

// What the program is known by: its path and its bundle's path, found wherever they occur in any spelling of a
// reference (a longer argument included), and its bundle identifier, found where it stands as a whole token in any
// spelling of a reference, or in a label that extends it after a "." ("com.example.tool.helper"), letter case aside.
// An identifier is the program's own text: as a substring, "com." or "Contents" would claim unrelated lists. So one
// without a "." ("Contents", "Helper"), too common a word to be read as the program's name inside a longer text,
// names only a reference that is all of it.
struct Needles {
    std::vector<std::string> paths;
    std::optional<std::string> identifier;
    std::optional<IdentifierToken> token;  // the identifier, when it holds a "."

    // Whether one spelling of a reference names the program.
    bool spellingNames(std::string_view spelling) const {
        if (identifier && (token ? token->standsIn(spelling) : equalIgnoringASCIICase(spelling, *identifier))) {
            return true;
        }
        // A search whose time does not grow with how often the path's first character occurs ("/a/a/a…").
        return std::any_of(paths.begin(), paths.end(), [&](const std::string& path) {
            return ::memmem(spelling.data(), spelling.size(), path.data(), path.size()) != nullptr;
        });
    }

    // Whether a reference names the program in one of its spellings: as written; folded as a whole when it is a path
    // (which may hold spaces); as a shell reads it, as in "sh -c 'open $HOME/Applications/Acme\ Notes.app'"; and as
    // a shell that this shell runs reads that in turn ("zsh -c \"sh -c 'open ~/Acme\\ Notes.app'\""), two such
    // shells deep. Each spelling is given up once one names the program, and none is searched that reads as the one
    // before. Nothing when the cutoff comes first.
    std::optional<bool> referenceNames(std::string_view reference, std::string_view home, const Cutoff& cutoff) const {
        if (cutoff.reached()) return std::nullopt;
        if (spellingNames(reference)) return true;
        if (isPathWord(reference)) {
            const auto folded = foldedPath(reference, home);
            if (folded != reference && spellingNames(folded)) return true;
        }
        std::string read;
        std::string_view spelling = reference;
        for (int shell = 0; shell < 3 && std::any_of(spelling.begin(), spelling.end(), isShellSyntax); ++shell) {
            auto reading = shellReading(spelling, home, cutoff);
            if (reading.stopped) return std::nullopt;
            if (reading.changed && spellingNames(reading.words)) return true;
            if (!reading.unquoted) break;
            read = std::move(reading.words);
            spelling = read;
        }
        return false;
    }

    // Nothing when the cutoff came before the answer.
    std::optional<bool> namedBy(const LaunchReferences& references, std::string_view home, const Cutoff& cutoff) const {
        if (identifier && references.label) {
            const std::string_view label = *references.label;
            if (equalIgnoringASCIICase(label.substr(0, identifier->size()), *identifier) &&
                (label.size() == identifier->size() || label[identifier->size()] == '.')) {
                return true;
            }
        }
        if (paths.empty() && !identifier) return false;
        for (const auto& program : references.programs) {
            if (const auto named = referenceNames(program, home, cutoff); !named || *named) return named;
        }
        if (!references.label) return false;
        return referenceNames(*references.label, home, cutoff);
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
    if (subject.bundleID && isNeedle(*subject.bundleID)) {
        needles.identifier = subject.bundleID;
        if (subject.bundleID->find('.') != std::string::npos) needles.token.emplace(*subject.bundleID);
    }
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
            // launchd loads a list whose name ends in ".plist" in any letter case (launchctl matches "*.plist" with
            // its letter case folded, in the C locale: ASCII letters only). A name starting with "." is read as well,
            // though launchctl passes it over: reading one list too many is the safe side.
            if (!asciiLowercased(name).ends_with(".plist")) continue;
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
