#include "support/FakeSecurityFramework.hpp"

#include <cstdlib>
#include <stdexcept>

#include "support/TempDir.hpp"
#include "VeyraCore/Support/Date.hpp"

namespace veyra::test {
namespace {

struct FakeStaticCode final : SecurityObject {
    std::string path;
    std::optional<std::string> architecture;
    const JSONValue* entry;  // the slice's fixture entry, or the pid's for a running process's static code
    bool ofProcess = false;
};

struct FakeCode final : SecurityObject {
    int32_t pid;
    const JSONValue* entry;
};

struct FakeRequirement final : SecurityObject {
    std::string text;
};

struct FakeCertificate final : SecurityObject {
    std::optional<std::string> summary;
};

SecurityFramework::Status statusOf(const JSONValue* entry, std::string_view key, SecurityFramework::Status fallback) {
    if (entry == nullptr) return fallback;
    const auto* value = (*entry)[key];
    if (value == nullptr) return fallback;
    return static_cast<SecurityFramework::Status>(value->intValue().value_or(fallback));
}

// The member of a per-flag table whose key ("17", "0x40000011") names `flags`.
const JSONValue* forFlags(const JSONValue* table, uint32_t flags) {
    if (table == nullptr || table->ifObject() == nullptr) return nullptr;
    for (const auto& [key, value] : *table->ifObject()) {
        if (std::strtoul(key.c_str(), nullptr, 0) == flags) return &value;
    }
    return nullptr;
}

std::vector<unsigned char> bytesFromHex(const std::string& hex) {
    std::vector<unsigned char> bytes;
    for (std::size_t index = 0; index + 1 < hex.size(); index += 2) {
        bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(index, 2), nullptr, 16)));
    }
    return bytes;
}

SecurityValue securityValue(const JSONValue& value) {
    switch (value.kind()) {
    case JSONValue::Kind::boolean:
        return *value.boolValue();
    case JSONValue::Kind::number:
        if (auto integer = value.exactInteger(); integer && static_cast<double>(*integer) == *value.doubleValue()) {
            return static_cast<long long>(*integer);
        }
        return *value.doubleValue();
    case JSONValue::Kind::string:
        return *value.stringValue();
    case JSONValue::Kind::array: {
        SecurityValue::Array elements;
        for (const auto& element : *value.ifArray()) elements.push_back(securityValue(element));
        return elements;
    }
    case JSONValue::Kind::object: {
        const auto& members = *value.ifObject();
        if (members.size() == 1) {
            const auto& [tag, content] = *members.begin();
            if (tag == "$date") return *parseISO8601(*content.stringValue());
            if (tag == "$data") return SecurityValue::Data{bytesFromHex(*content.stringValue())};
            if (tag == "$certificate") {
                auto certificate = std::make_shared<FakeCertificate>();
                certificate->summary = content.stringValue();
                return SecurityValue::Object(certificate);
            }
        }
        SecurityValue::Dictionary dictionary;
        for (const auto& [key, member] : members) dictionary.emplace(key, securityValue(member));
        return dictionary;
    }
    case JSONValue::Kind::null:
        break;
    }
    throw std::invalid_argument("null has no Security framework value in a fixture");
}

}  // namespace

FakeSecurityFramework::FakeSecurityFramework(JSONValue fixture) : fixture_(std::move(fixture)) {}

std::shared_ptr<Platform> platformWith(std::shared_ptr<SecurityFramework> security, SystemTools tools) {
    auto platform = std::make_shared<Platform>();
    platform->tools = std::move(tools);
    platform->security = security;
    platform->signatures = std::make_shared<SignatureCache>(std::move(security));
    return platform;
}

std::shared_ptr<FakeSecurityFramework> FakeSecurityFramework::fromJSON(std::string_view text) {
    return std::make_shared<FakeSecurityFramework>(JSONValue::parse(text));
}

std::shared_ptr<FakeSecurityFramework> FakeSecurityFramework::fromFixture(
    const std::string& name, const std::map<std::string, std::string>& replacements) {
    auto text = readFile(std::filesystem::path(VEYRA_FIXTURES) / "security" / name);
    for (const auto& [from, to] : replacements) {
        for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
    }
    return fromJSON(text);
}

int FakeSecurityFramework::creations(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto found = creations_.find(path);
    return found == creations_.end() ? 0 : found->second;
}

int FakeSecurityFramework::validations(const std::string& path, uint32_t flags) const {
    std::lock_guard lock(mutex_);
    const auto found = validations_.find({path, flags});
    return found == validations_.end() ? 0 : found->second;
}

const JSONValue* FakeSecurityFramework::slice(const std::string& path,
                                              const std::optional<std::string>& architecture) const {
    const auto* paths = fixture_["paths"];
    const auto* entry = paths == nullptr ? nullptr : (*paths)[path];
    if (entry == nullptr || !architecture) return entry;
    const auto* architectures = (*entry)["architectures"];
    return architectures == nullptr ? nullptr : (*architectures)[*architecture];
}

const JSONValue* FakeSecurityFramework::pid(int32_t pid) const {
    const auto* pids = fixture_["pids"];
    return pids == nullptr ? nullptr : (*pids)[std::to_string(pid)];
}

SecurityFramework::Made FakeSecurityFramework::staticCodeCreateWithPath(const std::string& path, uint32_t flags) {
    {
        std::lock_guard lock(mutex_);
        ++creations_[path];
    }
    return staticCodeCreateWithPathAndAttributes(path, std::nullopt, flags);
}

SecurityFramework::Made FakeSecurityFramework::staticCodeCreateWithPathAndAttributes(
    const std::string& path, const std::optional<std::string>& architecture, uint32_t) {
    const auto* entry = slice(path, architecture);
    if (entry == nullptr && answersAs) {
        if (const auto alias = answersAs(path)) entry = slice(*alias, architecture);
    }
    const auto missing = statusOf(&fixture_, "missing", defaultMissing);
    if (entry == nullptr) return {.status = missing};
    const auto status = statusOf(entry, "create", 0);
    if (status != 0) return {.status = status};
    auto code = std::make_shared<FakeStaticCode>();
    code->path = path;
    code->architecture = architecture;
    code->entry = entry;
    return {.status = 0, .object = code};
}

SecurityFramework::Validity FakeSecurityFramework::staticCodeCheckValidityWithErrors(const Handle& staticCode,
                                                                                    uint32_t flags, const Handle&) {
    const auto* code = dynamic_cast<const FakeStaticCode*>(staticCode.get());
    if (code == nullptr || code->ofProcess) return {.status = noSuchCode};
    {
        std::lock_guard lock(mutex_);
        ++validations_[{code->path, flags}];
    }
    if (onValidity) onValidity(code->path, flags);
    const auto* outcome = forFlags((*code->entry)["validity"], flags);
    Validity validity{.status = statusOf(outcome, "status", 0)};
    if (const auto* error = outcome == nullptr ? nullptr : (*outcome)["error"]) {
        validity.error = ErrorObject{
            .domain = (*error)["domain"]->stringValue().value_or(""),
            .code = (*error)["code"]->intValue().value_or(0),
            .description = (*error)["description"]->stringValue().value_or(""),
        };
    }
    return validity;
}

SecurityFramework::Status FakeSecurityFramework::staticCodeCheckValidity(const Handle& staticCode, uint32_t flags,
                                                                        const Handle& requirement) {
    return staticCodeCheckValidityWithErrors(staticCode, flags, requirement).status;
}

SecurityFramework::Information FakeSecurityFramework::codeCopySigningInformation(const Handle& staticCode,
                                                                                uint32_t flags) {
    const auto* code = dynamic_cast<const FakeStaticCode*>(staticCode.get());
    if (code == nullptr) return {.status = noSuchCode};
    if (code->ofProcess) {
        SecurityValue::Dictionary information;
        if (const auto* unique = (*code->entry)["unique"]) {
            information.emplace(std::string(infoUnique), securityValue(*unique));
        }
        return {.status = statusOf(code->entry, "signingStatus", 0), .information = SecurityValue(information)};
    }
    const auto* outcome = forFlags((*code->entry)["signing"], flags);
    if (outcome == nullptr) return {.status = 0, .information = SecurityValue(SecurityValue::Dictionary{})};
    Information information{.status = statusOf(outcome, "status", 0)};
    if (const auto* info = (*outcome)["info"]) information.information = securityValue(*info);
    return information;
}

std::optional<std::string> FakeSecurityFramework::certificateCopySubjectSummary(const Handle& certificate) {
    const auto* fake = dynamic_cast<const FakeCertificate*>(certificate.get());
    return fake == nullptr ? std::nullopt : fake->summary;
}

SecurityFramework::Made FakeSecurityFramework::codeCopyGuestWithAttributes(int32_t pidNumber, uint32_t) {
    const auto* entry = pid(pidNumber);
    if (entry == nullptr) return {.status = noSuchCode};
    const auto status = statusOf(entry, "guest", 0);
    if (status != 0) return {.status = status};
    auto code = std::make_shared<FakeCode>();
    code->pid = pidNumber;
    code->entry = entry;
    return {.status = 0, .object = code};
}

SecurityFramework::Made FakeSecurityFramework::requirementCreateWithString(const std::string& text, uint32_t) {
    const auto status = statusOf(&fixture_, "requirement", 0);
    if (status != 0) return {.status = status};
    auto requirement = std::make_shared<FakeRequirement>();
    requirement->text = text;
    return {.status = 0, .object = requirement};
}

SecurityFramework::Status FakeSecurityFramework::codeCheckValidity(const Handle& code, uint32_t,
                                                                  const Handle& requirement) {
    const auto* running = dynamic_cast<const FakeCode*>(code.get());
    if (running == nullptr) return noSuchCode;
    if (requirement == nullptr) return statusOf(running->entry, "validity", 0);
    const auto* fake = dynamic_cast<const FakeRequirement*>(requirement.get());
    if (fake == nullptr || fake->text != anchorApple) return requirementFailed;
    return statusOf(running->entry, "anchorApple", requirementFailed);
}

SecurityFramework::Made FakeSecurityFramework::codeCopyStaticCode(const Handle& code, uint32_t) {
    const auto* running = dynamic_cast<const FakeCode*>(code.get());
    if (running == nullptr) return {.status = noSuchCode};
    const auto status = statusOf(running->entry, "static", 0);
    if (status != 0) return {.status = status};
    auto staticCode = std::make_shared<FakeStaticCode>();
    staticCode->entry = running->entry;
    staticCode->ofProcess = true;
    return {.status = 0, .object = staticCode};
}

SecurityFramework::Path FakeSecurityFramework::codeCopyPath(const Handle& staticCode, uint32_t) {
    const auto* code = dynamic_cast<const FakeStaticCode*>(staticCode.get());
    if (code == nullptr) return {.status = noSuchCode};
    if (!code->ofProcess) return {.status = 0, .path = code->path};
    const auto* path = (*code->entry)["path"];
    if (path == nullptr) return {.status = noSuchCode};
    return {.status = 0, .path = path->stringValue()};
}

std::optional<SecurityFramework::Status> FakeSecurityFramework::forcedKeychainStatus(std::string_view operation) const {
    const auto* keychain = fixture_["keychain"];
    const auto* status = keychain == nullptr ? nullptr : (*keychain)[operation];
    if (status == nullptr) return std::nullopt;
    return static_cast<Status>(status->intValue().value_or(0));
}

std::vector<FakeSecurityFramework::KeychainCall> FakeSecurityFramework::keychainCalls() const {
    std::lock_guard lock(mutex_);
    return keychainCalls_;
}

auto FakeSecurityFramework::keychainItem(const std::string& service, const std::string& account) const
    -> std::optional<KeychainItem> {
    std::lock_guard lock(mutex_);
    const auto found = keychain_.find({service, account});
    if (found == keychain_.end()) return std::nullopt;
    return found->second;
}

SecurityFramework::KeychainData FakeSecurityFramework::itemCopyMatching(const KeychainQuery& query) {
    std::lock_guard lock(mutex_);
    keychainCalls_.push_back({.operation = "copy", .query = query});
    if (auto status = forcedKeychainStatus("copy")) return {.status = *status};
    const auto found = keychain_.find({query.service, query.account});
    if (found == keychain_.end()) return {.status = noKeychainItem};
    return {.status = 0, .data = found->second.data};
}

SecurityFramework::Status FakeSecurityFramework::itemUpdate(const KeychainQuery& query, const std::string& data) {
    std::lock_guard lock(mutex_);
    keychainCalls_.push_back({.operation = "update", .query = query, .data = data});
    if (auto status = forcedKeychainStatus("update")) return *status;
    const auto found = keychain_.find({query.service, query.account});
    if (found == keychain_.end()) return noKeychainItem;
    found->second.data = data;
    return 0;
}

SecurityFramework::Status FakeSecurityFramework::itemAdd(const KeychainQuery& query, const std::string& data) {
    std::lock_guard lock(mutex_);
    keychainCalls_.push_back({.operation = "add", .query = query, .data = data});
    if (auto status = forcedKeychainStatus("add")) return *status;
    const bool added =
        keychain_.emplace(std::pair(query.service, query.account), KeychainItem{data, query.accessible}).second;
    return added ? 0 : duplicateKeychainItem;
}

SecurityFramework::Status FakeSecurityFramework::itemDelete(const KeychainQuery& query) {
    std::lock_guard lock(mutex_);
    keychainCalls_.push_back({.operation = "delete", .query = query});
    if (auto status = forcedKeychainStatus("delete")) return *status;
    return keychain_.erase({query.service, query.account}) == 0 ? noKeychainItem : 0;
}

std::optional<std::string> FakeSecurityFramework::copyErrorMessageString(Status status) {
    const auto* messages = fixture_["messages"];
    const auto* message = messages == nullptr ? nullptr : (*messages)[std::to_string(status)];
    return message == nullptr ? std::nullopt : message->stringValue();
}

}  // namespace veyra::test
