#include "VeyraMac/Checks/PersistenceCheck.hpp"

#include <fnmatch.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <set>

#include "VeyraCore/Evidence/Sha256Check.hpp"
#include "VeyraCore/Models/Fact.hpp"
#include "VeyraCore/Support/AsciiCase.hpp"
#include "VeyraCore/Support/BoundedFile.hpp"
#include "VeyraCore/Support/CaseFolding.hpp"
#include "VeyraCore/Support/DetachedTask.hpp"
#include "VeyraCore/Support/FileError.hpp"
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
    std::chrono::steady_clock::duration left() const {
        return std::max(deadline_ - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero());
    }
    const std::stop_token& token() const { return stop_; }

private:
    std::stop_token stop_;
    std::chrono::steady_clock::time_point deadline_;
};

// What a launch list names: the programs it starts ("Program", every text of "ProgramArguments", "BundleProgram",
// in order), its "Label", the folder launchd starts it in ("WorkingDirectory") and whether launchd expands its
// arguments as glob(3) patterns ("EnableGlobbing"); each only where it has the expected type. A text holding a NUL
// byte counts up to its first NUL, which is where launchd stops reading it. The texts are the list's own, valid
// while it is.
struct LaunchReferences {
    std::optional<std::string_view> program;
    std::vector<std::string_view> arguments;
    std::optional<std::string_view> bundleProgram;
    std::optional<std::string_view> label;
    std::optional<std::string_view> workingDirectory;
    bool globbing = false;

    std::vector<std::string_view> programs() const {
        std::vector<std::string_view> all;
        if (program) all.push_back(*program);
        all.insert(all.end(), arguments.begin(), arguments.end());
        if (bundleProgram) all.push_back(*bundleProgram);
        return all;
    }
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
    references.program = text(list["Program"]);
    if (const auto* arguments = list["ProgramArguments"]; arguments && arguments->ifArray()) {
        for (const auto& argument : *arguments->ifArray()) {
            if (const auto word = text(&argument)) references.arguments.push_back(*word);
        }
    }
    references.bundleProgram = text(list["BundleProgram"]);
    references.label = text(list["Label"]);
    references.workingDirectory = text(list["WorkingDirectory"]);
    if (const auto* globbing = list["EnableGlobbing"]) references.globbing = globbing->boolValue().value_or(false);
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
// "$", "~" and "#".
bool isShellSyntax(char c) {
    return isSpace(c) || isOperator(c) || c == '\'' || c == '"' || c == '\\' || c == '$' || c == '~' || c == '#';
}

// A text as APFS, macOS's file system, compares names: letter case folded and Unicode normalization aside (canonical
// caseless matching: decomposed, folded, decomposed again), so that "/applications/ACME NOTES.app" and a name whose
// "é" is written as one character or as two name the same file there. Texts of ASCII only fold to their lower case.
std::string apfsFolded(std::string_view text) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return asciiLowercased(text);
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status) || nfd == nullptr) return asciiLowercased(text);
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode = nfd->normalize(unicode, status);
    unicode.foldCase(U_FOLD_CASE_DEFAULT);
    unicode = nfd->normalize(unicode, status);
    if (U_FAILURE(status)) return asciiLowercased(text);
    std::string folded;
    unicode.toUTF8String(folded);
    return folded;
}

// One word of a command as a shell reads it, or one of its operators (one character each; a newline, which ends a
// command, is one too).
struct ShellToken {
    std::string text;
    bool isOperator = false;
    // Where the shell expands the word as a glob(3) pattern (an unquoted "*", "?" or "[" in it), that pattern: what
    // was quoted or expanded escaped.
    std::string pattern = {};
};

bool isGlobCharacter(char c) { return c == '*' || c == '?' || c == '['; }

// A text as a glob(3) pattern that matches it alone.
std::string escapedForGlob(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        if (isGlobCharacter(c) || c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// A command as a shell reads it (`shellReading`).
struct ShellReading {
    std::vector<ShellToken> tokens;
    bool changed = false;  // it reads otherwise than the command as written, white space and operators aside
    bool stopped = false;  // the cutoff came first: a planted list may hold a great many words

    // The words joined by single spaces.
    std::string words() const {
        std::string joined;
        for (const auto& token : tokens) {
            if (token.isOperator) continue;
            if (!joined.empty()) joined += ' ';
            joined += token.text;
        }
        return joined;
    }
};

// A command as a shell reads its words: outside single quotes, a backslash keeps the character after it (in double
// quotes only "$", "`", "\"", "\\" and a newline) and "$HOME" and "${HOME}" are the home folder; an unquoted "~" alone
// or before "/" at the start of a word is the home folder; an unquoted "#" at the start of a word begins a comment,
// which ends at the line's end (a quote inside it is no quote); the quotes go; and each word that is then a path is
// folded. A word holding an unquoted "*", "?" or "[" is a pattern the shell expands. White space and the operators
// end a word; a newline and the operators are kept, so that the commands of
// one line are told apart. Nothing else a shell does is read (other variables, command substitution, globbing,
// aliases, functions): a command obfuscated past these rules names nothing here. A quote left open is closed at
// the end.
ShellReading shellReading(std::string_view command, std::string_view home, const Cutoff& cutoff) {
    ShellReading reading;
    std::string word;
    std::string pattern;  // the word as a glob(3) pattern
    bool globbed = false;  // it holds an unquoted "*", "?" or "["
    bool inWord = false;
    // The clock is read once every so many words: a word's fold can cost more than its bytes.
    std::size_t counted = 0;
    const auto endWord = [&] {
        if (!inWord) return;
        if (isPathWord(word)) {
            std::string folded = foldedPath(word, home);
            if (folded != word) {
                reading.changed = true;
                word = std::move(folded);
            }
        }
        reading.tokens.push_back({std::move(word), false, globbed ? std::move(pattern) : std::string()});
        word.clear();
        pattern.clear();
        globbed = false;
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
            pattern += escapedForGlob(command.substr(at, close - at));
            if (close < command.size()) quote = Quote::none;
            at = close + 1;
            continue;
        }
        if (quote == Quote::none && (isSpace(c) || isOperator(c))) {
            endWord();
            if (c == '\n' || isOperator(c)) reading.tokens.push_back({std::string(1, c), true});
            ++at;
            continue;
        }
        if (quote == Quote::none && c == '#' && !inWord) {
            // A comment, up to the line's end.
            at = std::min(command.find('\n', at), command.size());
            reading.changed = true;
            continue;
        }
        const bool startsWord = !inWord;
        inWord = true;
        if (!special(c)) {
            std::size_t end = at + 1;
            while (end < command.size() && !special(command[end])) ++end;
            const std::string_view run = command.substr(at, end - at);
            word += run;
            if (quote == Quote::none) {
                pattern += run;
                globbed = globbed || std::any_of(run.begin(), run.end(), isGlobCharacter);
            } else {
                pattern += escapedForGlob(run);
            }
            at = end;
            continue;
        }
        const bool last = at + 1 == command.size();
        const char next = last ? '\0' : command[at + 1];
        const std::size_t variable = c == '$' ? homeVariableAt(command, at) : 0;
        if (c == '\\' && !last &&
            (quote == Quote::none || next == '$' || next == '`' || next == '"' || next == '\\' || next == '\n')) {
            if (next != '\n') {
                word += next;
                pattern += escapedForGlob(std::string_view(&next, 1));
            }
            at += 2;
        } else if (c == '"' || c == '\'') {
            quote = c == '\'' ? Quote::single : quote == Quote::twin ? Quote::none : Quote::twin;
            ++at;
        } else if (c == '~' && startsWord && (last || next == '/' || isSpace(next) || isOperator(next))) {
            word += home;
            pattern += escapedForGlob(home);
            ++at;
        } else if (variable > 0) {
            word += home;
            pattern += escapedForGlob(home);
            at += variable;
        } else {
            // A "$", "~" or "#" that stays as written.
            word += c;
            pattern += c;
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

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The identifiers an AppleScript names an application by in a text: `application id "…"` and `app id "…"`, the
// keywords in any letter case and apart by any white space, the text in double quotes with AppleScript's escapes
// ("\"" and "\\"). `names` is asked for each until it answers true. One pass over the text.
bool appleScriptIdentifierNames(std::string_view text, const std::function<bool(std::string_view)>& names) {
    const auto skipSpace = [&](std::size_t at) {
        while (at < text.size() && isSpace(text[at])) ++at;
        return at;
    };
    for (std::size_t at = 0; at + 3 <= text.size(); ++at) {
        if (!equalIgnoringASCIICase(text.substr(at, 3), "app") || (at > 0 && isLetter(text[at - 1]))) continue;
        std::size_t after = at + 3;
        if (equalIgnoringASCIICase(text.substr(after, 8), "lication")) after += 8;
        std::size_t id = skipSpace(after);
        if (id == after || !equalIgnoringASCIICase(text.substr(id, 2), "id")) continue;
        std::size_t quote = skipSpace(id + 2);
        if (quote == id + 2 || quote >= text.size() || text[quote] != '"') continue;
        std::string identifier;
        std::size_t end = quote + 1;
        for (; end < text.size() && text[end] != '"'; ++end) {
            if (text[end] == '\\' && end + 1 < text.size()) ++end;
            identifier += text[end];
        }
        if (end < text.size() && names(identifier)) return true;
        // The text read up to the closing quote holds no keyword that starts before it ends.
        at = end;
    }
    return false;
}

// Whether a word is a shell's option that makes it run the next argument as its command: "-c", alone or among others
// of its short options ("-lc", "-ec").
bool isCommandOption(std::string_view word) {
    return word.size() >= 2 && word[0] == '-' && word[1] != '-' && word.find('c') != std::string_view::npos;
}

// Whether a word is the "open" command, as a path or by name.
bool isOpenCommand(std::string_view word) { return word == "open" || word.ends_with("/open"); }

// The identifiers a command gives `open` as the bundle to open: after "-b" (alone or ending a cluster of its short
// options, "-gb") and "--bundle", in each command of the words (operators end one; a redirection's target is no
// argument). `names` is asked for each until it answers true.
bool openBundleNames(const std::vector<ShellToken>& tokens, const std::function<bool(std::string_view)>& names) {
    bool afterOpen = false;   // within a command run by `open`
    bool bundleNext = false;  // the next word is the bundle's identifier
    bool targetNext = false;  // the next word is a redirection's target
    for (const auto& token : tokens) {
        if (token.isOperator) {
            const char op = token.text[0];
            if (op == '<' || op == '>') {
                targetNext = true;
            } else {
                afterOpen = bundleNext = targetNext = false;
            }
            continue;
        }
        const std::string_view word = token.text;
        if (targetNext) {
            targetNext = false;
            continue;
        }
        if (bundleNext) {
            bundleNext = false;
            if (names(word)) return true;
            continue;
        }
        if (!afterOpen) {
            afterOpen = isOpenCommand(word);
            continue;
        }
        if (word == "--args") {
            afterOpen = false;
        } else if (word == "--bundle") {
            bundleNext = true;
        } else if (word.starts_with("--bundle=")) {
            if (names(word.substr(9))) return true;
        } else if (word.size() >= 2 && word[0] == '-' && word[1] != '-' && word.ends_with('b')) {
            bundleNext = true;
        }
    }
    return false;
}

// What the program is known by: its path and its bundle's path, found wherever they occur in any spelling of a
// reference (a longer argument included) with APFS's folding of letter case and normalization, and its bundle
// identifier, found where it stands as a whole token in any spelling of a reference, or in a label that extends it
// after a "." ("com.example.tool.helper"), letter case aside. An identifier is the program's own text: as a
// substring, "com." or "Contents" would claim unrelated lists. So one without a "." ("Contents", "Helper"), too
// common a word to be read as the program's name inside a longer text, names only a reference that is all of it;
// and one too short or without a letter or digit names none. Wherever a bundle identifier stands as an argument,
// though (after `open -b`, in AppleScript's `application id "…"`), any identifier names the program when it is the
// whole of that argument, and a label that is all of it names it too.
struct Needles {
    std::vector<std::string> paths;        // as written, folded as paths
    std::vector<std::string> foldedPaths;  // the same as APFS compares them
    std::optional<std::string> identifier;
    bool searchable = false;               // the identifier is searched for in any text
    std::optional<IdentifierToken> token;  // the identifier, when searchable and holding a "."

    bool isIdentifier(std::string_view word) const { return identifier && equalsIgnoringCase(word, *identifier); }

    // Whether one spelling of a reference names the program.
    bool spellingNames(std::string_view spelling) const {
        if (identifier) {
            if (searchable && (token ? token->standsIn(spelling) : equalIgnoringASCIICase(spelling, *identifier))) {
                return true;
            }
            if (appleScriptIdentifierNames(spelling, [&](std::string_view word) { return isIdentifier(word); })) {
                return true;
            }
        }
        if (foldedPaths.empty()) return false;
        const std::string folded = apfsFolded(spelling);
        // A search whose time does not grow with how often the path's first character occurs ("/a/a/a…").
        return std::any_of(foldedPaths.begin(), foldedPaths.end(), [&](const std::string& path) {
            return ::memmem(folded.data(), folded.size(), path.data(), path.size()) != nullptr;
        });
    }

    // Whether a glob(3) pattern matches the program's path or its bundle's (or a leading part of the pattern the
    // bundle's), as APFS compares names. Nothing when the pattern holds too many wildcards to be matched.
    std::optional<bool> patternNames(std::string_view pattern, std::string_view home) const {
        if (std::count(pattern.begin(), pattern.end(), '*') > 4) return std::nullopt;
        std::string folded = apfsFolded(pattern.starts_with('~') ? expandingLeadingTilde(pattern, home)
                                                                 : std::string(pattern));
        if (folded.find('\0') != std::string::npos) return false;
        for (const auto& path : foldedPaths) {
            // The pattern's first components, as many as the path has.
            const auto components = std::count(path.begin(), path.end(), '/');
            std::size_t end = 0;
            for (long seen = 0; end < folded.size(); ++end) {
                if (folded[end] == '/' && ++seen > components) break;
            }
            if (::fnmatch(folded.substr(0, end).c_str(), path.c_str(), FNM_PATHNAME) == 0) return true;
        }
        return false;
    }
};

// A launch list's texts that may be paths, to be looked up in the file system: each reference whole, each word a
// shell reads in one, and each argument launchd expands as a pattern.
struct Candidates {
    std::set<std::string> paths;
    std::set<std::string> patterns;
    bool complete = true;  // no pattern was left unmatched for its wildcards

    // The most texts one list gives to look up; more are planted, and are left unread.
    static constexpr std::size_t cap = 4096;
    bool add(std::string_view path) {
        if (path.empty() || paths.size() >= cap) return path.empty();
        paths.emplace(path);
        return true;
    }
};

// The search of one reading of a launch list.
class ListSearch {
public:
    ListSearch(const Needles& needles, std::string_view home, const Cutoff& cutoff, const LaunchReferences& references)
        : needles_(needles), home_(home), cutoff_(cutoff) {
        // launchd starts a job in its working folder, else in "/", where a relative working folder lies too.
        if (references.workingDirectory && !references.workingDirectory->empty()) {
            const std::string_view folder = *references.workingDirectory;
            bases_.push_back(folder.starts_with('/') ? std::string(folder) : "/" + std::string(folder));
        }
        bases_.emplace_back("/");
    }

    const std::vector<std::string>& bases() const { return bases_; }
    Candidates candidates;

    // Nothing when the cutoff came before the answer.
    std::optional<bool> namedBy(const LaunchReferences& references) {
        if (needles_.identifier && references.label) {
            const std::string_view label = *references.label;
            const std::string& identifier = *needles_.identifier;
            if (equalIgnoringASCIICase(label, identifier) ||
                (needles_.searchable && equalIgnoringASCIICase(label.substr(0, identifier.size()), identifier) &&
                 label.size() > identifier.size() && label[identifier.size()] == '.')) {
                return true;
            }
        }
        if (needles_.paths.empty() && !needles_.identifier) return false;
        // The arguments are the words of one command: `open -b ID` as launchd runs it.
        std::vector<ShellToken> words;
        for (const auto argument : references.arguments) words.push_back({std::string(argument), false});
        if (openBundleNames(words, [&](std::string_view word) { return needles_.isIdentifier(word); })) return true;
        if (references.globbing) {
            for (const auto argument : references.arguments) {
                if (argument.find_first_of("*?[") == std::string_view::npos && !argument.starts_with('~')) continue;
                const auto named = needles_.patternNames(argument, home_);
                if (named && *named) return true;
                if (!named) candidates.complete = false;
                if (candidates.patterns.size() < Candidates::cap) candidates.patterns.emplace(argument);
            }
        }
        // In order: "Program", each argument (the one after a shell's "-c" is what that shell runs), "BundleProgram".
        if (references.program) {
            if (const auto named = referenceNames(*references.program, true, false); !named || *named) return named;
        }
        for (std::size_t index = 0; index < references.arguments.size(); ++index) {
            const bool run = index > 0 && isCommandOption(references.arguments[index - 1]);
            if (const auto named = referenceNames(references.arguments[index], true, run); !named || *named) {
                return named;
            }
        }
        if (references.bundleProgram) {
            if (const auto named = referenceNames(*references.bundleProgram, true, false); !named || *named) {
                return named;
            }
        }
        if (!references.label) return false;
        return referenceNames(*references.label, false, false);
    }

private:
    // Whether a word names the program as a path relative to the folder the job starts in.
    bool relativeWordNames(std::string_view word) {
        if (word.empty() || word.starts_with('/')) return false;
        return std::any_of(bases_.begin(), bases_.end(), [&](const std::string& base) {
            return needles_.spellingNames(lexicallyNormal(base + "/" + std::string(word)));
        });
    }

    // Whether a reference names the program in one of its spellings: as written; folded as a whole when it is a path
    // (which may hold spaces) or taken relative to the folder the job starts in; and as a shell reads it, as in
    // "sh -c 'open $HOME/Applications/Acme\ Notes.app'". Each reference whole and each word a shell reads is kept as
    // a candidate for the file system (`collect`). Nothing when the cutoff comes first.
    // `run`: a shell runs the reference as its command, and expands the patterns in it.
    std::optional<bool> referenceNames(std::string_view reference, bool collect, bool run) {
        if (cutoff_.reached()) return std::nullopt;
        if (needles_.spellingNames(reference)) return true;
        if (isPathWord(reference)) {
            const auto folded = foldedPath(reference, home_);
            if (folded != reference && needles_.spellingNames(folded)) return true;
        } else if (relativeWordNames(reference)) {
            return true;
        }
        if (collect && !candidates.add(reference)) candidates.complete = false;
        if (!std::any_of(reference.begin(), reference.end(), isShellSyntax)) return false;
        return shellNames(reference, 0, collect, run);
    }

    // Whether a command names the program as a shell reads it, and as each shell it runs reads the argument it is
    // given in turn ("zsh -c \"sh -c 'open ~/Acme\\ Notes.app'\""), three shells deep: each word of a reading that a
    // shell would read otherwise than as written is read again on its own, which reads the argument of a shell's
    // "-c" as that shell reads it (never the words around it joined again). The patterns of a reading are expanded
    // only where a shell runs the command (`run`): where it is the argument after a shell's "-c".
    std::optional<bool> shellNames(std::string_view command, int depth, bool collect, bool run) {
        const auto reading = shellReading(command, home_, cutoff_);
        if (reading.stopped) return std::nullopt;
        if (reading.changed && needles_.spellingNames(reading.words())) return true;
        if (openBundleNames(reading.tokens, [&](std::string_view word) { return needles_.isIdentifier(word); })) {
            return true;
        }
        for (const auto& token : reading.tokens) {
            if (token.isOperator) continue;
            if (relativeWordNames(token.text)) return true;
            if (collect && !candidates.add(token.text)) candidates.complete = false;
            if (!run || token.pattern.empty()) continue;
            // The shell expands it: the paths it matches, here or as APFS compares names.
            const auto named = needles_.patternNames(token.pattern, home_);
            if (named && *named) return true;
            if (!named) candidates.complete = false;
            if (collect && candidates.patterns.size() < Candidates::cap) candidates.patterns.insert(token.pattern);
        }
        if (depth + 1 >= 3) return false;
        const ShellToken* previous = nullptr;  // the word before, in the same command
        for (const auto& token : reading.tokens) {
            if (token.isOperator) {
                previous = nullptr;
                continue;
            }
            const bool runs = previous != nullptr && isCommandOption(previous->text);
            previous = &token;
            if (!std::any_of(token.text.begin(), token.text.end(), isShellSyntax)) continue;
            if (cutoff_.reached()) return std::nullopt;
            if (const auto named = shellNames(token.text, depth + 1, collect, runs); !named || *named) return named;
        }
        return false;
    }

    const Needles& needles_;
    std::string_view home_;
    const Cutoff& cutoff_;
    std::vector<std::string> bases_;
};

// The program and its bundle as files.
struct ProgramFiles {
    std::optional<FileIdentity> program;
    std::optional<FileIdentity> executable;  // the program a bundle scanned as such runs
    std::optional<FileIdentity> bundle;

    bool any() const { return program || executable || bundle; }
    // The program itself, its bundle, or a file or folder inside its bundle.
    bool named(const FileAccess::Resolved& resolved) const {
        if (program && resolved.file == *program) return true;
        if (executable && resolved.file == *executable) return true;
        if (!bundle) return false;
        return resolved.file == *bundle ||
               std::find(resolved.folders.begin(), resolved.folders.end(), *bundle) != resolved.folders.end();
    }
};

// What the file system says of one reading's candidates.
struct Lookup {
    bool named = false;
    bool exhausted = false;  // the steps ran out first
};

// The candidates of each reading of a list looked up in the file system: each path relative to each folder the job
// may start in, each pattern expanded as glob(3) expands it and each path it gives looked up, within `steps`.
struct ListLookup {
    std::vector<Candidates> readings;
    std::vector<std::vector<std::string>> bases;
    std::vector<Lookup> results;
    std::size_t steps = 0;

    void run(const FileAccess& files, const ProgramFiles& targets, const std::string& home) {
        for (std::size_t index = 0; index < readings.size(); ++index) {
            Lookup lookup;
            const auto leads = [&](const std::string& path) {
                return std::any_of(bases[index].begin(), bases[index].end(), [&](const std::string& base) {
                    const auto resolved = files.resolve(base, path, steps, lookup.exhausted);
                    return resolved && targets.named(*resolved);
                });
            };
            lookup.named = std::any_of(readings[index].paths.begin(), readings[index].paths.end(), leads);
            for (const auto& pattern : readings[index].patterns) {
                if (lookup.named) break;
                const auto& base = bases[index].front();
                const auto matches = files.glob(base, pattern, home, steps, lookup.exhausted);
                lookup.named = std::any_of(matches.begin(), matches.end(), leads);
            }
            results.push_back(lookup);
        }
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
    : PersistenceCheck(standardFolders(platform->home), platform) {}

PersistenceCheck::PersistenceCheck(std::vector<std::string> folders, std::shared_ptr<const Platform> platform)
    : folders_(std::move(folders)),
      platform_(std::move(platform)),
      files_(platform_->files ? platform_->files : std::make_shared<LinuxFileAccess>()) {}

std::vector<std::string> PersistenceCheck::standardFolders(const std::string& home) {
    return {home + "/Library/LaunchAgents", "/Library/LaunchAgents", "/Library/LaunchDaemons"};
}

EvidenceItem PersistenceCheck::run(const Subject& subject, const CheckContext& context, std::stop_token stop) const {
    const Stopwatch stopwatch;
    const Cutoff cutoff(std::move(stop), context.timeout);
    const std::string& home = platform_->home;
    Needles needles;
    ProgramFiles targets;
    for (const auto& path : {std::optional(subject.path), subject.bundlePath}) {
        if (!path || !isNeedle(*path)) continue;
        needles.paths.push_back(foldedPath(*path, home));
        needles.foldedPaths.push_back(apfsFolded(needles.paths.back()));
    }
    if (subject.path.size() > 0) {
        targets.program = files_->identity(subject.path);
        // A bundle scanned as such names its program as the file hash finds it: a hard link to that program, outside
        // the bundle, reaches it too.
        if (const auto executable = Sha256Check::executablePath(subject, context); executable != subject.path)
            targets.executable = files_->identity(executable);
    }
    if (subject.bundlePath && !subject.bundlePath->empty()) targets.bundle = files_->identity(*subject.bundlePath);
    if (subject.bundleID && !subject.bundleID->empty()) {
        needles.identifier = subject.bundleID;
        needles.searchable = isNeedle(*subject.bundleID);
        if (needles.searchable && subject.bundleID->find('.') != std::string::npos) {
            needles.token.emplace(*subject.bundleID);
        }
    }
    // A bundle whose identifier could not be read may be named by it alone: such a list cannot be found. One too
    // short to be searched for in any text is found only where it stands as an argument.
    bool identifierUnread = false;
    if (!subject.bundleID && subject.bundlePath) {
        const auto facts = context.bundleFacts(*subject.bundlePath);
        identifierUnread = facts && facts->identifierUnread();
    }
    const bool identifierUnsearched = needles.identifier && !needles.searchable;

    std::vector<LaunchList> lists;
    bool complete = true;
    for (const auto& folder : folders_) {
        if (cutoff.reached()) {
            complete = false;
            break;
        }
        std::vector<FileAccess::Entry> entries;
        try {
            entries = files_->list(folder);
        } catch (const FileError& error) {
            // A folder that is not there holds no list; one that is there and cannot be listed may hold any,
            // which launchd, reading as root, loads.
            if (error.code() != ENOENT && error.code() != ENOTDIR) complete = false;
            continue;
        }
        for (const auto& entry : entries) {
            // launchd loads a list whose name ends in ".plist" in any letter case (launchctl matches "*.plist" with
            // its letter case folded, in the C locale: ASCII letters only). A name starting with "." is read as well,
            // though launchctl passes it over: reading one list too many is the safe side.
            if (!asciiLowercased(entry.name).ends_with(".plist")) continue;
            lists.push_back({.entry = lists.size(), .path = folder + "/" + entry.name, .size = entry.size.value_or(0)});
        }
    }

    // Smallest first: large lists planted beside a real one cannot spend the budget before it is read.
    std::stable_sort(lists.begin(), lists.end(), [](const auto& a, const auto& b) { return a.size < b.size; });
    std::vector<const LaunchList*> found;
    bool disputed = false;  // a list found is read otherwise, naming nothing, by another reading
    std::size_t left = readBudget;
    std::size_t steps = lookupSteps;
    std::string bytes;
    for (const auto& list : lists) {
        // The rest are as large or larger: a list over the cap is planted, and one past the budget too many.
        if (cutoff.reached() || list.size > listSizeCap || std::max<std::uintmax_t>(list.size, listCost) > left) {
            complete = false;
            break;
        }
        try {
            files_->read(list.path, std::min(listSizeCap, left), bytes);
        } catch (const FileError& error) {
            // Nothing there (gone since it was listed, a link that leads nowhere or in a circle) and no regular
            // file (a folder, a FIFO, a device) is no launch list. Any other failure (one that grew past its limit
            // since it was listed, one this user may not read) leaves a list unread that launchd reads as root.
            const int code = error.code();
            if (code != ENOENT && code != ENOTDIR && code != ELOOP && code != EISDIR && code != EINVAL) complete = false;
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
        auto lookup = std::make_shared<ListLookup>();  // the readings whose texts name nothing, for the file system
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
            if (!references) {
                unnamed = true;
                continue;
            }
            ListSearch search(needles, home, cutoff, *references);
            const auto names = search.namedBy(*references);
            if (!names) {
                stopped = true;
                break;
            }
            if (*names) {
                named = true;
            } else if (targets.any()) {
                // Its texts name nothing: the file system may tell that one of them leads to the program.
                if (!search.candidates.complete) unknown = true;
                lookup->readings.push_back(std::move(search.candidates));
                lookup->bases.push_back(search.bases());
            } else {
                if (!search.candidates.complete) unknown = true;
                unnamed = true;
            }
        }
        if (!stopped && !lookup->readings.empty()) {
            // Looked up on a thread of its own, waited for only until the cutoff: a path may lead to a network
            // volume that does not answer, and the check does not wait for it.
            lookup->steps = steps;
            const auto task = DetachedTask<std::shared_ptr<ListLookup>>::start(
                [lookup, files = files_, targets, home = home] {
                    lookup->run(*files, targets, home);
                    return lookup;
                });
            const auto done = task.waitFor(cutoff.left(), cutoff.token());
            if (!done) {
                stopped = true;
            } else {
                steps = (*done)->steps;
                for (const auto& result : (*done)->results) {
                    (result.named ? named : unnamed) = true;
                    if (!result.named && result.exhausted) unknown = true;
                }
            }
        }
        if (named) {
            found.push_back(&list);
            disputed = disputed || unnamed;
        } else if (unknown || (!taken && !bytes.empty())) {
            // A list refused, for a limit or as no property list any reader takes, may well be a launch list that
            // launchd reads: it is unread, and said. So is one whose paths or patterns could not all be looked up.
            // Only an empty file, or a list whose top is no dictionary in every reading, is no launch list.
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
        // Nothing found where not every list was read, or not every name of the program was known or searched
        // for, is no answer: the fact is left out rather than "false".
        const bool searched = complete && !identifierUnread && !identifierUnsearched;
        item.status = searched ? EvidenceStatus::pass : EvidenceStatus::info;
        item.summary = "not registered to launch automatically";
        if (searched) item.facts = {{Fact::persistent, "false"}};
    } else {
        item.status = EvidenceStatus::info;
        item.summary = "launches automatically via " + joined(hits, ", ");
        item.raw = joined(hits, "\n");
        item.facts = {{Fact::persistent, "true"}};
    }
    // Lists left unread (too large, past a limit of the reader's, the budget spent, unreadable, or the check
    // stopped) are said, so that the answer does not read as complete.
    std::vector<std::string> gaps;
    if (disputed) gaps.emplace_back("named by one reading of a list that others read otherwise");
    if (!complete) gaps.emplace_back("not every launch list was read");
    if (identifierUnread) gaps.emplace_back("the bundle's identifier could not be read");
    if (identifierUnsearched && hits.empty()) gaps.emplace_back("the bundle's identifier could not be searched everywhere");
    if (!gaps.empty()) item.summary += " (" + joined(gaps, "; ") + ")";
    item.durationMs = stopwatch.elapsedMs();
    return item;
}

}  // namespace veyra
