/*
 * Keeps secrets as keychain items through a Security framework. A read queries one match with its
 * data returned. A write updates first and adds only when no item exists, and an absent or empty
 * value deletes the item.
 */
#include "VeyraMac/Secrets/KeychainSecretStore.hpp"

#include "VeyraCore/Support/UTF8Decoding.hpp"
#include "VeyraMac/Secrets/KeychainError.hpp"

namespace veyra {

KeychainSecretStore::KeychainSecretStore(std::string service)
    : KeychainSecretStore(std::move(service), *Platform::shared()) {}

KeychainSecretStore::KeychainSecretStore(std::string service, const Platform& platform)
    : service_(std::move(service)), security_(platform.security) {}

SecurityFramework::KeychainQuery KeychainSecretStore::baseQuery(SecretKey key) const {
    return {.service = service_, .account = rawValue(key)};
}

std::optional<std::string> KeychainSecretStore::secret(SecretKey key) const {
    if (!security_) return std::nullopt;
    try {
        auto query = baseQuery(key);
        query.returnData = true;
        query.matchLimitOne = true;
        auto found = security_->itemCopyMatching(query);
        if (found.status != 0 || !found.data) return std::nullopt;
        // Data that is not valid UTF-8 changes under lossy decoding, so this comparison rejects
        // it.
        if (decodingUTF8Lossy(*found.data) != *found.data) return std::nullopt;
        return std::move(found.data);
    } catch (...) {
        return std::nullopt;
    }
}

void KeychainSecretStore::setSecret(const std::optional<std::string>& value, SecretKey key) {
    if (!security_) {
        constexpr auto status = SecurityFramework::keychainNotAvailable;
        // With no framework to ask for a message, the description is built from the number
        // directly.
        throw KeychainError(status, "Keychain error " + std::to_string(status));
    }
    const auto query = baseQuery(key);
    // An empty string deletes the item, so an empty secret is never stored.
    if (!value || value->empty()) {
        const auto status = security_->itemDelete(query);
        if (status != 0 && status != SecurityFramework::noKeychainItem) throw KeychainError(status, *security_);
        return;
    }
    const auto updated = security_->itemUpdate(query, *value);
    if (updated == 0) return;
    // Only the no-item status falls through to adding; any other failed update throws.
    if (updated != SecurityFramework::noKeychainItem) throw KeychainError(updated, *security_);
    auto addition = query;
    // The accessibility class is set only when adding, so it applies only to newly created items.
    addition.accessible = std::string(SecurityFramework::accessibleWhenUnlockedThisDeviceOnly);
    const auto added = security_->itemAdd(addition, *value);
    if (added != 0) throw KeychainError(added, *security_);
}

}  // namespace veyra
