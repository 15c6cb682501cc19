#include "VeyraMac/Checks/RevocationCheck.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <system_error>

#include "VeyraCore/Models/Fact.hpp"
#include "VeyraCore/Support/DetachedTask.hpp"
#include "VeyraCore/Support/Regex.hpp"
#include "VeyraCore/Support/Stopwatch.hpp"
#include "VeyraCore/Support/UnicodeText.hpp"
#include "VeyraMac/Platform/CodeSignature.hpp"

namespace veyra {
namespace {

constexpr const char* method = "SecStaticCodeCheckValidityWithErrors + kSecCSEnforceRevocationChecks";
constexpr const char* notChecked = "revocation could not be checked";

bool isRevokedCode(int64_t code) {
    return std::find(RevocationCheck::revokedCodes.begin(), RevocationCheck::revokedCodes.end(), code) !=
           RevocationCheck::revokedCodes.end();
}

// Whether a quoted path or file URL ends before this byte: white space, a double quote or a typographic quote; a
// path also at a single quote, a comma or a parenthesis, a file URL (which holds these as they are) at "}".
bool endsQuotedPath(std::string_view text, std::size_t index, bool url) {
    const std::string_view ends = url ? " \t\n\r\v\f\"}" : " \t\n\r\v\f\"',()";
    if (ends.find(text[index]) != std::string_view::npos) return true;
    for (const std::string_view quote : {"\u201C", "\u201D", "\u2018", "\u2019"}) {
        if (text.substr(index).starts_with(quote)) return true;
    }
    return false;
}

// The text without the paths it quotes: each run that begins with "/" and goes up to white space, a quote, a comma
// or a parenthesis, and each file URL, which runs to white space, a double quote or "}" (the error object's user
// info names the nested code as one, and a URL escapes white space, quotes and braces but keeps parentheses and
// commas). The framework's description may name the files of a broken seal, and a file name is not the framework's
// word.
std::string withoutQuotedPaths(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t index = 0; index < text.size();) {
        const bool url = text.substr(index).starts_with("file://");
        if (url || text[index] == '/') {
            while (index < text.size() && !endsQuotedPath(text, index, url)) ++index;
        } else {
            result.push_back(text[index++]);
        }
    }
    return result;
}

// Whether a double-quoted text names a file: it begins, after white space, with "/" or "file://".
bool quotesAFile(std::string_view quoted) {
    const auto start = quoted.find_first_not_of(" \t\n\r\v\f");
    if (start == std::string_view::npos) return false;
    quoted.remove_prefix(start);
    return quoted.starts_with('/') || quoted.starts_with("file://");
}

// The text without the files the description names whole: the rest of each line after "file modified: ",
// "file added: ", "file missing: " or "in subcomponent: " (the nested code a broken seal was found in), and each
// double-quoted text that names a file (a backslash inside the quotes escapes the next byte; an unclosed quote runs
// to the end). A file name may hold white space and parentheses, so these are cut by where the framework puts them,
// not by what they contain. Other quoted texts, such as the framework's own message, stay.
std::string withoutNamedFiles(std::string_view text) {
    static constexpr std::array<std::string_view, 4> markers = {"file modified: ", "file added: ", "file missing: ",
                                                                "in subcomponent: "};
    std::string result;
    result.reserve(text.size());
    for (std::size_t index = 0; index < text.size();) {
        if (const auto marker = std::find_if(markers.begin(), markers.end(),
                                             [&](std::string_view m) { return text.substr(index).starts_with(m); });
            marker != markers.end()) {
            result += *marker;
            index = std::min(text.find_first_of("\r\n", index + marker->size()), text.size());
        } else if (text[index] == '"') {
            auto end = index + 1;
            while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
            end = std::min(end + 1, text.size());  // past the closing quote
            const auto quoted = text.substr(index, end - index);
            if (!quotesAFile(quoted.substr(1))) result += quoted;
            index = end;
        } else {
            result.push_back(text[index++]);
        }
    }
    return result;
}

constexpr std::string_view whiteSpace = " \t\n\r\v\f";

bool isWhiteSpace(char c) {
    return whiteSpace.find(c) != std::string_view::npos;
}

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f');
}

// The length of the user-info key and its "=" at `index`, a name of letters, digits, "_", "." or "-" that begins with
// a letter or "_"; 0 where no key begins there.
std::size_t keyLength(std::string_view text, std::size_t index) {
    if (index >= text.size() || !(isLetter(text[index]) || text[index] == '_')) return 0;
    auto end = index + 1;
    while (end < text.size() && (isLetter(text[end]) || isDigit(text[end]) || text[end] == '_' || text[end] == '.' ||
                                 text[end] == '-')) {
        ++end;
    }
    return end < text.size() && text[end] == '=' ? end + 1 - index : 0;
}

// Whether the next entry of a user info begins at `index`: ", " and a key.
bool nextEntryAt(std::string_view text, std::size_t index) {
    return text.substr(index).starts_with(", ") && keyLength(text, index + 2) > 0;
}

// Whether `text` begins with a URL scheme and ":" ("file:", "https:").
bool beginsWithScheme(std::string_view text) {
    if (text.empty() || !isLetter(text[0])) return false;
    std::size_t index = 1;
    while (index < text.size() && (isLetter(text[index]) || isDigit(text[index]) || text[index] == '+' ||
                                   text[index] == '.' || text[index] == '-')) {
        ++index;
    }
    return index < text.size() && text[index] == ':';
}

// The first run of `text` without white space; runs joined by " -- " (a URL relative to its base) count as one.
std::string_view firstRun(std::string_view text) {
    for (std::size_t end = 0;;) {
        end = text.find_first_of(whiteSpace, end);
        if (end == std::string_view::npos) return text;
        if (!text.substr(end).starts_with(" -- ") || end + 4 >= text.size() || isWhiteSpace(text[end + 4])) {
            return text.substr(0, end);
        }
        end += 4;
    }
}

// Whether an entry names a file or a URL: a path, or a URL (relative ones have a base, after the last " -- ").
bool namesFileOrURL(std::string_view entry) {
    if (const auto base = entry.rfind(" -- "); base != std::string_view::npos) entry.remove_prefix(base + 4);
    return entry.starts_with('/') || entry.starts_with("~/") || beginsWithScheme(entry);
}

// Whether a user-info value names files or URLs: a list whose first entry does, a quoted text that does, or one path
// or URL and nothing else.
bool isFileValue(std::string_view value) {
    if (value.starts_with('(')) {
        value.remove_prefix(std::min(value.find_first_not_of(whiteSpace, 1), value.size()));
        if (!value.starts_with('"')) return namesFileOrURL(firstRun(value));
    }
    if (value.starts_with('"')) {
        value.remove_prefix(1);
        return namesFileOrURL(value.substr(0, value.find('"')));
    }
    const auto run = firstRun(value);
    return run.size() == value.size() && namesFileOrURL(run);
}

// Whether a user-info key names a file or a URL by its name: the nested code, the files of a seal, a path or a URL.
bool isFileKey(std::string_view key) {
    return key.starts_with("seccsresource") || key.find("path") != std::string_view::npos ||
           key.find("url") != std::string_view::npos;
}

// The user info of an error's description, read for the values that name files or URLs. The description ends with
// "UserInfo={key=value, key=value}" ("UserInfo=0x… {" in the Core Foundation form); a value is written as it
// describes itself: a URL relative to a base as "relative -- base", a list as "(", entries separated by "," and
// ")" (an entry quoted when it holds more than letters and a few marks, with a backslash before a quote or
// backslash inside), a path or other text as it is, and the error under this one with its own user info.
class UserInfo {
public:
    explicit UserInfo(std::string_view text)
        : text_(text), trailing_(std::min(text.find_last_not_of(whiteSpace) + 1, text.size())) {}

    // The text with the value of each key that names files or URLs cut out whole: the nested code, the files of a
    // broken seal, a file's path. What comes before the user info stays as it is.
    std::string withoutFileValues() const {
        const auto start = userInfoStart();
        if (start == std::string_view::npos) return std::string(text_);
        std::string result(text_.substr(0, start));
        result.reserve(text_.size());
        bool entry = true;  // where an entry may begin: after "{" or ", "
        for (auto index = start; index < text_.size();) {
            if (entry) {
                entry = false;
                if (const auto length = keyLength(text_, index)) {
                    const auto valueStart = index + length;
                    const auto valueEnd = this->valueEnd(valueStart);
                    result += text_.substr(index, length);
                    const auto key = text_.substr(index, length - 1);
                    index = isFileKey(key) || isFileValue(text_.substr(valueStart, valueEnd - valueStart))
                                ? valueEnd
                                : valueStart;
                    continue;
                }
            }
            const char c = text_[index++];
            result.push_back(c);
            entry = c == '{' || (c == ' ' && text_[index - 2] == ',');
        }
        return result;
    }

private:
    static constexpr auto npos = std::string_view::npos;

    // Just past the "{" that opens the user info, or npos.
    std::size_t userInfoStart() const {
        for (auto at = text_.find("userinfo="); at != npos; at = text_.find("userinfo=", at + 1)) {
            auto index = at + 9;
            if (text_.substr(index).starts_with("0x")) {  // the Core Foundation form: the dictionary's address
                index += 2;
                while (index < text_.size() && isHexDigit(text_[index])) ++index;
                if (index < text_.size() && text_[index] == ' ') ++index;
            }
            if (index < text_.size() && text_[index] == '{') return index + 1;
        }
        return npos;
    }

    bool isCloser(std::size_t index) const { return text_[index] == '}' || text_[index] == ')'; }

    // Whether a value ends at `index`: where the next entry begins, or at the "}"s and ")"s that close its user info
    // and what holds that, followed by the next entry or the end of the text.
    bool endsValueAt(std::size_t index) const {
        while (index < text_.size() && isCloser(index)) ++index;
        return index >= trailing_ || nextEntryAt(text_, index);
    }

    // The end of a value read as text as it is: where it ends as above, or at its line's end. A name that holds a
    // line break is not read past it, so a value that is not laid out as expected never takes more than its line.
    std::size_t plainEnd(std::size_t start) const {
        for (auto index = start; index < text_.size();) {
            if (index >= trailing_ || text_[index] == '\n' || text_[index] == '\r' || nextEntryAt(text_, index)) {
                return index;
            }
            if (isCloser(index)) {
                auto after = index;
                while (after < text_.size() && isCloser(after)) ++after;
                if (after >= trailing_ || nextEntryAt(text_, after)) return index;
                index = after;
            } else {
                ++index;
            }
        }
        return text_.size();
    }

    // Just past the quoted text at `start` (a backslash escapes the next byte), or npos where it is not closed on its
    // line.
    std::size_t quotedEnd(std::size_t start) const {
        for (auto index = start + 1; index < text_.size(); ++index) {
            if (text_[index] == '\\') {
                ++index;
            } else if (text_[index] == '"') {
                return index + 1;
            } else if (text_[index] == '\n' || text_[index] == '\r') {
                return npos;
            }
        }
        return npos;
    }

    struct ListEnd {
        std::size_t end;  // just past ")", or past the last whole entry of a list that is not closed
        bool closed;
    };

    // Reads the list at `start` ("("): entries, each quoted or a run without white space (runs joined by " -- " are
    // one), separated by "," and closed by ")". A list that breaks off, or whose next entry is the user info's next
    // key, ends after its last whole entry; one whose quoted entry is not closed ends with that entry's line.
    ListEnd listEnd(std::size_t start) const {
        auto index = start + 1;
        auto last = index;
        for (;;) {
            index = text_.find_first_not_of(whiteSpace, index);
            if (index == npos) return {last, false};
            if (text_[index] == ')') return {index + 1, true};
            std::size_t comma = npos;
            if (text_[index] == '"') {
                const auto quoted = quotedEnd(index);
                if (quoted == npos) return {plainEnd(index), false};  // the entry, up to the next key or its line's end
                index = quoted;
            } else {
                index += firstRun(text_.substr(index)).size();
                if (text_[index - 1] == ',') comma = index - 1;  // the separator, written right after the entry
            }
            if (comma == npos) {
                last = index;
                index = text_.find_first_not_of(whiteSpace, index);
                if (index == npos) return {last, false};
                if (text_[index] == ')') return {index + 1, true};
                if (text_[index] != ',') return {last, false};
                comma = index;
            } else {
                last = comma;
            }
            if (nextEntryAt(text_, comma)) return {last, false};
            index = comma + 1;
        }
    }

    // The end of the value at `start`: a list up to its ")", a quoted text up to its closing quote, anything else
    // (a URL with its base, a path) up to the next entry or the end of its user info. Where a list or quoted text is
    // not closed, or is followed by more than the next entry or the end, the value is read as text as it is from
    // there, and a list keeps the entries it read whole.
    std::size_t valueEnd(std::size_t start) const {
        if (start < text_.size() && text_[start] == '(') {
            const auto list = listEnd(start);
            if (!list.closed) return std::max(list.end, plainEnd(start));
            return endsValueAt(list.end) ? list.end : plainEnd(list.end);
        }
        if (start < text_.size() && text_[start] == '"') {
            if (const auto end = quotedEnd(start); end != npos) return endsValueAt(end) ? end : plainEnd(end);
        }
        return plainEnd(start);
    }

    std::string_view text_;
    std::size_t trailing_;  // where the white space at the end begins
};

// "revoked" as a word of its own, and not negated ("not revoked", "un-revoked", "unrevoked"), outside the files and
// paths the description names: the values of its user info that name files or URLs, then the files named after the
// framework's markers or quoted, then the paths left.
bool describesRevocation(const std::string& description) {
    static const auto word = Regex::compile("(?<![a-z])revoked(?![a-z])");
    static const auto negated = Regex::compile("(not|un)[- ]?revoked");
    const auto lower = lowercased(description);
    const auto text = withoutQuotedPaths(withoutNamedFiles(UserInfo(lower).withoutFileValues()));
    return word && negated && word->firstMatch(text) && !negated->firstMatch(text);
}

}  // namespace

RevocationCheck::ValidationOutcome RevocationCheck::validate(SecurityFramework& security, const std::string& path) {
    const auto code = security.staticCodeCreateWithPath(path, 0);
    if (code.status != 0 || !code.object) {
        return {.status = code.status, .description = security.copyErrorMessageString(code.status)};
    }
    const auto validity = security.staticCodeCheckValidityWithErrors(
        code.object,
        SecurityFramework::enforceRevocationChecks | SecurityFramework::strictValidation |
            SecurityFramework::checkAllArchitectures,
        nullptr);
    if (validity.status == 0) return {};
    if (validity.error) {
        return {.status = validity.status,
                .errorDomain = validity.error->domain,
                .errorCode = validity.error->code,
                .description = validity.error->description};
    }
    return {.status = validity.status, .description = security.copyErrorMessageString(validity.status)};
}

RevocationCheck::ValidationOutcome RevocationCheck::validate(const std::string& path) {
    return validate(*Platform::shared()->security, path);
}

RevocationCheck::Classification RevocationCheck::classify(const ValidationOutcome& outcome) {
    if (outcome.status == 0) {
        return {.status = EvidenceStatus::pass,
                .summary = "certificate not revoked",
                .facts = {{Fact::signatureRevoked, "false"}}};
    }
    const bool revoked = isRevokedCode(outcome.status) || (outcome.errorCode && isRevokedCode(*outcome.errorCode)) ||
                         describesRevocation(outcome.description.value_or(""));
    if (revoked) {
        return {.status = EvidenceStatus::fail,
                .summary = "Apple revoked the signing certificate",
                .facts = {{Fact::signatureRevoked, "true"}}};
    }
    return {.status = EvidenceStatus::info, .summary = notChecked};
}

EvidenceItem RevocationCheck::run(const Subject& subject, const CheckContext&, std::stop_token stop) const {
    const auto& path = subject.verificationPath();
    const auto info = CodeSignature::inspect(*platform_, path, stop);
    if (!info) return EvidenceItem{.key = key(), .status = EvidenceStatus::info, .weight = weight(), .summary = notChecked};
    switch (info->kind) {
    case SignerKind::adhoc:
    case SignerKind::unsigned_:
    case SignerKind::unknown:
        return EvidenceItem::skipped(key(), weight(), "no certificate to revoke");
    case SignerKind::apple:
        return EvidenceItem::skipped(key(), weight(), "Apple software; not subject to Developer ID revocation");
    case SignerKind::developerID:
    case SignerKind::appStore:
        break;
    }

    const Stopwatch stopwatch;
    const auto couldNotCheck = [&](std::string raw) {
        return EvidenceItem{.key = key(),
                            .status = EvidenceStatus::info,
                            .weight = weight(),
                            .summary = notChecked,
                            .raw = std::move(raw),
                            .method = method,
                            .durationMs = stopwatch.elapsedMs()};
    };
    std::optional<ValidationOutcome> outcome;
    try {
        const auto validation = DetachedTask<ValidationOutcome>::start(
            [security = platform_->security, path] { return validate(*security, path); });
        outcome = validation.waitFor(limit_, std::move(stop));
    } catch (const std::system_error& error) {
        return couldNotCheck(error.what());
    }
    if (!outcome) return couldNotCheck("timed out");

    auto classification = classify(*outcome);
    return EvidenceItem{
        .key = key(),
        .status = classification.status,
        .weight = weight(),
        .summary = std::move(classification.summary),
        .raw = outcome->description,
        .method = method,
        .durationMs = stopwatch.elapsedMs(),
        .facts = std::move(classification.facts),
    };
}

}  // namespace veyra
