#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "VeyraMac/Platform/SecurityValue.hpp"

namespace veyra {

// The operations of the operating system's Security framework that the signature reader, the revocation check,
// the running-code validation and the keychain store call, with the results their callers rely on. Each
// operation returns the framework's status (0 for success) beside what it made; none throws for a status.
//
// Objects (static code, running code, requirement, certificate) are opaque handles that only the implementation
// that made them reads. Every operation may be called from any thread at once.
//
// A child that must run only as verified code (Claude Code) is checked as a process, not as a path: Command starts
// it stopped before its first instruction, and CodeSignature::inspectStoppedProcess reads its code through this
// seam. On Linux that is the static code of the path "/proc/<pid>/exe" (the very file the process runs); on macOS
// (not built here) the child is spawned suspended (POSIX_SPAWN_START_SUSPENDED) and its running code is taken by
// pid or audit token (codeCopyGuestWithAttributes, SecCodeCopyGuestWithAttributes) and checked as running code
// (codeCheckValidity, SecCodeCheckValidity) before it is resumed with SIGCONT, or killed.
class SecurityFramework {
public:
    using Status = int32_t;
    using Handle = std::shared_ptr<const SecurityObject>;

    // Flags of the validity checks.
    static constexpr uint32_t checkAllArchitectures = 0x1;
    static constexpr uint32_t strictValidation = 0x10;
    static constexpr uint32_t enforceRevocationChecks = 0x40000000;
    // Flags of the signing-information request.
    static constexpr uint32_t signingInformation = 0x2;
    static constexpr uint32_t requirementInformation = 0x4;
    // Code-signing flags carried in the signing information.
    static constexpr uint32_t hardenedRuntimeFlag = 0x10000;
    static constexpr uint32_t adhocFlag = 0x2;

    // Statuses the callers test.
    static constexpr Status notSigned = -67062;
    static constexpr Status noKeychainItem = -25300;
    static constexpr Status keychainNotAvailable = -25291;

    // Keys of the signing-information dictionary.
    static constexpr std::string_view infoIdentifier = "kSecCodeInfoIdentifier";                // text
    static constexpr std::string_view infoTeamIdentifier = "kSecCodeInfoTeamIdentifier";        // text
    static constexpr std::string_view infoFlags = "kSecCodeInfoFlags";                          // 32-bit unsigned
    static constexpr std::string_view infoPlatformIdentifier = "kSecCodeInfoPlatformIdentifier";  // integer
    static constexpr std::string_view infoTime = "kSecCodeInfoTime";                            // date
    static constexpr std::string_view infoCertificates = "kSecCodeInfoCertificates";            // certificates
    static constexpr std::string_view infoEntitlementsDict = "kSecCodeInfoEntitlementsDict";    // dictionary
    static constexpr std::string_view infoUnique = "kSecCodeInfoUnique";                        // bytes

    // The requirement that holds for code anchored to Apple.
    static constexpr std::string_view anchorApple = "anchor apple";

    // An object made, or the status that says why not.
    struct Made {
        Status status = 0;
        Handle object{};
    };

    // The error object a validity check may return beside its status.
    struct ErrorObject {
        std::string domain;
        int64_t code = 0;
        std::string description;  // the full textual description

        friend bool operator==(const ErrorObject&, const ErrorObject&) = default;
    };

    struct Validity {
        Status status = 0;
        std::optional<ErrorObject> error{};
    };

    struct Information {
        Status status = 0;
        std::optional<SecurityValue> information{};  // a dictionary keyed by the info keys above, as a rule
    };

    struct Path {
        Status status = 0;
        std::optional<std::string> path{};
    };

    // The accessibility of a keychain item readable only while the device is unlocked and never moved to another
    // device.
    static constexpr std::string_view accessibleWhenUnlockedThisDeviceOnly =
        "kSecAttrAccessibleWhenUnlockedThisDeviceOnly";

    // A query of generic-password keychain items: the service and the account name an item is filed under, and
    // what else the query dictionary holds.
    struct KeychainQuery {
        std::string service;
        std::string account;
        bool returnData = false;                 // the matching item's bytes are wanted (a copy)
        bool matchLimitOne = false;              // at most one item matches (a copy)
        std::optional<std::string> accessible{}; // the accessibility of the item made (an add)

        friend bool operator==(const KeychainQuery&, const KeychainQuery&) = default;
    };

    struct KeychainData {
        Status status = 0;
        std::optional<std::string> data{};  // the item's bytes
    };

    virtual ~SecurityFramework() = default;

    // The static code of a file or bundle at `path`.
    virtual Made staticCodeCreateWithPath(const std::string& path, uint32_t flags) = 0;
    // The same for one architecture slice ("arm64", "x86_64"); no architecture is the default slice.
    virtual Made staticCodeCreateWithPathAndAttributes(const std::string& path,
                                                       const std::optional<std::string>& architecture,
                                                       uint32_t flags) = 0;
    // Validates a static code; 0 when valid, `notSigned` for code that is not signed at all.
    virtual Validity staticCodeCheckValidityWithErrors(const Handle& staticCode, uint32_t flags,
                                                       const Handle& requirement) = 0;
    virtual Status staticCodeCheckValidity(const Handle& staticCode, uint32_t flags, const Handle& requirement) = 0;
    // The signing information of a static code.
    virtual Information codeCopySigningInformation(const Handle& staticCode, uint32_t flags) = 0;
    // The subject summary of a certificate found in the signing information.
    virtual std::optional<std::string> certificateCopySubjectSummary(const Handle& certificate) = 0;

    // The running code of a process.
    virtual Made codeCopyGuestWithAttributes(int32_t pid, uint32_t flags) = 0;
    virtual Made requirementCreateWithString(const std::string& text, uint32_t flags) = 0;
    // Validates running code, against `requirement` when one is given.
    virtual Status codeCheckValidity(const Handle& code, uint32_t flags, const Handle& requirement) = 0;
    // The static code the running code was loaded from, and the file path of a static code.
    virtual Made codeCopyStaticCode(const Handle& code, uint32_t flags) = 0;
    virtual Path codeCopyPath(const Handle& staticCode, uint32_t flags) = 0;

    // Keychain items: 0 on success, `noKeychainItem` when no item matched.
    virtual KeychainData itemCopyMatching(const KeychainQuery& query) = 0;
    virtual Status itemUpdate(const KeychainQuery& query, const std::string& data) = 0;
    virtual Status itemAdd(const KeychainQuery& query, const std::string& data) = 0;
    virtual Status itemDelete(const KeychainQuery& query) = 0;

    // The system's message for a status, when it has one.
    virtual std::optional<std::string> copyErrorMessageString(Status status) = 0;
};

}  // namespace veyra
