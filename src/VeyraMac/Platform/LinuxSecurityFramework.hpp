#pragma once

#include "VeyraMac/Platform/SecurityFramework.hpp"

namespace veyra {

// The Security framework as Linux can stand in for it: Linux signs no code and keeps no keychain.
// - Every file or folder that exists is code that is not signed (`notSigned` from every validity check, an empty
//   signing-information dictionary); a path that does not exist cannot be opened (`cannotOpen`).
// - No process has running code (`noSuchCode`); a requirement text is accepted.
// - Every keychain operation answers `keychainNotAvailable`, so secrets fall through to the environment.
// - There are no status messages.
class LinuxSecurityFramework final : public SecurityFramework {
public:
    // The status for a path that cannot be opened as code.
    static constexpr Status cannotOpen = -67068;
    // The status for a process without running code, and for operations on code that does not exist.
    static constexpr Status noSuchCode = -67065;

    Made staticCodeCreateWithPath(const std::string& path, uint32_t flags) override;
    Made staticCodeCreateWithPathAndAttributes(const std::string& path, const std::optional<std::string>& architecture,
                                               uint32_t flags) override;
    Validity staticCodeCheckValidityWithErrors(const Handle& staticCode, uint32_t flags,
                                               const Handle& requirement) override;
    Status staticCodeCheckValidity(const Handle& staticCode, uint32_t flags, const Handle& requirement) override;
    Information codeCopySigningInformation(const Handle& staticCode, uint32_t flags) override;
    std::optional<std::string> certificateCopySubjectSummary(const Handle& certificate) override;

    Made codeCopyGuestWithAttributes(int32_t pid, uint32_t flags) override;
    Made requirementCreateWithString(const std::string& text, uint32_t flags) override;
    Status codeCheckValidity(const Handle& code, uint32_t flags, const Handle& requirement) override;
    Made codeCopyStaticCode(const Handle& code, uint32_t flags) override;
    Path codeCopyPath(const Handle& staticCode, uint32_t flags) override;

    KeychainData itemCopyMatching(const KeychainQuery& query) override;
    Status itemUpdate(const KeychainQuery& query, const std::string& data) override;
    Status itemAdd(const KeychainQuery& query, const std::string& data) override;
    Status itemDelete(const KeychainQuery& query) override;

    std::optional<std::string> copyErrorMessageString(Status status) override;
};

}  // namespace veyra
