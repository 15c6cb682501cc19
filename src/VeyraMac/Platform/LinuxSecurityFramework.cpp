/*
 * Answers Security-framework calls on Linux, where no code is signed and there is no keychain. A
 * static-code handle is made only for a path that `stat` can see. Later calls recognise it by a
 * `dynamic_cast` to the private `LinuxStaticCode` type and answer `noSuchCode` for any other
 * handle, null included. Such code always checks as `notSigned`, has an empty signing dictionary
 * and gives back its path as passed. Running-code, keychain and message calls return fixed
 * failures whatever their arguments.
 */
#include "VeyraMac/Platform/LinuxSecurityFramework.hpp"

#include <sys/stat.h>

namespace veyra {
namespace {

// Unsigned code at a path that existed when it was opened.
struct LinuxStaticCode final : SecurityObject {
    // The path is kept as passed, not resolved, so `codeCopyPath` returns exactly the text the
    // caller gave.
    explicit LinuxStaticCode(std::string path) : path(std::move(path)) {}
    std::string path;
};

// Wraps requirement text unparsed, so `requirementCreateWithString` can hand back a non-null
// handle with status 0.
struct LinuxRequirement final : SecurityObject {
    explicit LinuxRequirement(std::string text) : text(std::move(text)) {}
    std::string text;
};

// `stat` follows symbolic links, so a link to nothing counts as missing, while a folder or device
// counts as present.
bool exists(const std::string& path) {
    struct stat status {};
    return !path.empty() && ::stat(path.c_str(), &status) == 0;
}

}  // namespace

// Existence is checked only here: a file removed afterwards still leaves a usable handle.
SecurityFramework::Made LinuxSecurityFramework::staticCodeCreateWithPath(const std::string& path, uint32_t) {
    if (!exists(path)) return {.status = cannotOpen};
    return {.status = 0, .object = std::make_shared<LinuxStaticCode>(path)};
}

// The architecture is ignored, since no binary is ever inspected.
SecurityFramework::Made LinuxSecurityFramework::staticCodeCreateWithPathAndAttributes(
    const std::string& path, const std::optional<std::string>&, uint32_t flags) {
    return staticCodeCreateWithPath(path, flags);
}

// Flags and requirement are never consulted, so even a valid requirement handle cannot turn
// `notSigned` into success.
SecurityFramework::Validity LinuxSecurityFramework::staticCodeCheckValidityWithErrors(const Handle& staticCode,
                                                                                     uint32_t, const Handle&) {
    if (dynamic_cast<const LinuxStaticCode*>(staticCode.get()) == nullptr) return {.status = noSuchCode};
    return {.status = notSigned};
}

// Keeps only the status; any error details are dropped.
SecurityFramework::Status LinuxSecurityFramework::staticCodeCheckValidity(const Handle& staticCode, uint32_t flags,
                                                                         const Handle& requirement) {
    return staticCodeCheckValidityWithErrors(staticCode, flags, requirement).status;
}

SecurityFramework::Information LinuxSecurityFramework::codeCopySigningInformation(const Handle& staticCode,
                                                                                 uint32_t) {
    // Status 0 with an empty dictionary, so callers that look up keys find none instead of
    // failing.
    if (dynamic_cast<const LinuxStaticCode*>(staticCode.get()) == nullptr) return {.status = noSuchCode};
    return {.status = 0, .information = SecurityValue(SecurityValue::Dictionary{})};
}

std::optional<std::string> LinuxSecurityFramework::certificateCopySubjectSummary(const Handle&) {
    return std::nullopt;
}

// Every pid is refused, because no process has running code here.
SecurityFramework::Made LinuxSecurityFramework::codeCopyGuestWithAttributes(int32_t, uint32_t) {
    return {.status = noSuchCode};
}

SecurityFramework::Made LinuxSecurityFramework::requirementCreateWithString(const std::string& text, uint32_t) {
    return {.status = 0, .object = std::make_shared<LinuxRequirement>(text)};
}

SecurityFramework::Status LinuxSecurityFramework::codeCheckValidity(const Handle&, uint32_t, const Handle&) {
    return noSuchCode;
}

SecurityFramework::Made LinuxSecurityFramework::codeCopyStaticCode(const Handle&, uint32_t) {
    return {.status = noSuchCode};
}

// For a handle made from "/usr/bin/env", this returns "/usr/bin/env" with status 0.
SecurityFramework::Path LinuxSecurityFramework::codeCopyPath(const Handle& staticCode, uint32_t) {
    if (const auto* code = dynamic_cast<const LinuxStaticCode*>(staticCode.get())) {
        return {.status = 0, .path = code->path};
    }
    return {.status = noSuchCode};
}

SecurityFramework::KeychainData LinuxSecurityFramework::itemCopyMatching(const KeychainQuery&) {
    return {.status = keychainNotAvailable};
}

SecurityFramework::Status LinuxSecurityFramework::itemUpdate(const KeychainQuery&, const std::string&) {
    return keychainNotAvailable;
}

SecurityFramework::Status LinuxSecurityFramework::itemAdd(const KeychainQuery&, const std::string&) {
    return keychainNotAvailable;
}

SecurityFramework::Status LinuxSecurityFramework::itemDelete(const KeychainQuery&) { return keychainNotAvailable; }

std::optional<std::string> LinuxSecurityFramework::copyErrorMessageString(Status) { return std::nullopt; }

}  // namespace veyra
