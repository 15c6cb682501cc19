#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "VeyraCore/Support/JSONValue.hpp"
#include "VeyraMac/Platform/Platform.hpp"
#include "VeyraMac/Platform/SecurityFramework.hpp"

namespace veyra::test {

// A Security framework that answers from a small JSON fixture:
//
//   {
//     "messages": {"-67061": "text"},                 status messages (none for any other status)
//     "missing": -67068,                              creation status of an unlisted path or slice (this default)
//     "paths": {"/p": {
//        "create": 0,                                 creation status of the default slice (default 0)
//        "validity": {"17": V, "0x40000011": V, "0": V},   per flag set, default {"status": 0}
//        "signing": {"6": S, "0": S},                 per flag set, default {"status": 0, "info": {}}
//        "architectures": {"arm64": {...}, "x86_64": {...}}   the same three members for one slice
//     }},
//     "pids": {"501": {
//        "guest": 0, "validity": 0, "anchorApple": 0, "static": 0,   statuses; an unlisted pid has no code
//        "path": "/p", "unique": {"$data": "ab01"}                   the static code's path and hash
//     }},
//     "requirement": 0,                               creation status of a requirement
//     "keychain": {"copy": N, "update": N, "add": N, "delete": N}   forced statuses, else an in-memory store
//   }
//
// V is {"status": N, "error": {"domain": D, "code": N, "description": T}} (error optional); S is
// {"status": N, "info": VALUE}. VALUE is any JSON (objects become dictionaries, integers integers) or a tagged
// object: {"$date": "2024-05-01T10:00:00Z"}, {"$data": "hex"}, {"$certificate": "summary"} or
// {"$certificate": null} (a certificate without a summary).
class FakeSecurityFramework final : public SecurityFramework {
public:
    static constexpr Status defaultMissing = -67068;
    static constexpr Status noSuchCode = -67065;
    static constexpr Status requirementFailed = -67050;
    static constexpr Status duplicateKeychainItem = -25299;

    explicit FakeSecurityFramework(JSONValue fixture);
    static std::shared_ptr<FakeSecurityFramework> fromJSON(std::string_view text);
    // A fixture of tests/fixtures/security, with each key of `replacements` replaced by its value first.
    static std::shared_ptr<FakeSecurityFramework> fromFixture(const std::string& name,
                                                              const std::map<std::string, std::string>& replacements = {});

    // Called before each validity check of a static code (path, flags); may block or change the file.
    std::function<void(const std::string&, uint32_t)> onValidity;

    // Names the fixture entry that answers for a path the fixture does not list (nothing: none does). Asked at
    // each creation of a static code, so it may read the file as a signature check would.
    std::function<std::optional<std::string>(const std::string& path)> answersAs;

    // How many static codes were made for `path` (one per signature inspection).
    int creations(const std::string& path) const;
    // How many validity checks with `flags` ran for `path`.
    int validations(const std::string& path, uint32_t flags) const;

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

    // One keychain operation as the fake received it, forced statuses included.
    struct KeychainCall {
        std::string operation;              // "copy", "update", "add" or "delete"
        KeychainQuery query;
        std::optional<std::string> data{};  // the bytes an update or an add stores
        friend bool operator==(const KeychainCall&, const KeychainCall&) = default;
    };
    // An item of the in-memory keychain.
    struct KeychainItem {
        std::string data;
        std::optional<std::string> accessible{};  // as the add that made it gave it
        friend bool operator==(const KeychainItem&, const KeychainItem&) = default;
    };
    // Every keychain operation so far, in order.
    std::vector<KeychainCall> keychainCalls() const;
    // The item filed under the service and account, if any.
    std::optional<KeychainItem> keychainItem(const std::string& service, const std::string& account) const;

    KeychainData itemCopyMatching(const KeychainQuery& query) override;
    Status itemUpdate(const KeychainQuery& query, const std::string& data) override;
    Status itemAdd(const KeychainQuery& query, const std::string& data) override;
    Status itemDelete(const KeychainQuery& query) override;

    std::optional<std::string> copyErrorMessageString(Status status) override;

private:
    const JSONValue* slice(const std::string& path, const std::optional<std::string>& architecture) const;
    const JSONValue* pid(int32_t pid) const;
    std::optional<Status> forcedKeychainStatus(std::string_view operation) const;

    const JSONValue fixture_;
    mutable std::mutex mutex_;
    std::map<std::string, int> creations_;
    std::map<std::pair<std::string, uint32_t>, int> validations_;
    std::map<std::pair<std::string, std::string>, KeychainItem> keychain_;
    std::vector<KeychainCall> keychainCalls_;
};

// A platform whose Security framework is `security`, with its own signature cache over it and the given tools.
std::shared_ptr<Platform> platformWith(std::shared_ptr<SecurityFramework> security, SystemTools tools = {});

}  // namespace veyra::test
