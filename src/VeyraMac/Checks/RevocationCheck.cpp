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

// "revoked" as a word of its own, and not negated ("not revoked", "un-revoked", "unrevoked"), outside the files and
// paths the description names.
bool describesRevocation(const std::string& description) {
    static const auto word = Regex::compile("(?<![a-z])revoked(?![a-z])");
    static const auto negated = Regex::compile("(not|un)[- ]?revoked");
    const auto text = withoutQuotedPaths(withoutNamedFiles(lowercased(description)));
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
