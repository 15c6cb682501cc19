#pragma once

#include <memory>
#include <optional>
#include <string>

#include "VeyraCore/Settings/SecretStore.hpp"
#include "VeyraMac/Platform/Platform.hpp"
#include "VeyraMac/Platform/SecurityFramework.hpp"

namespace veyra {

// The secrets kept in the user's keychain: one generic-password item per key, filed under `service` with the key's
// raw value as the account and the secret's UTF-8 text as its data. A new item is readable only while the device is
// unlocked and never leaves it. Reading never fails; writing throws KeychainError. No state of its own: calls may
// come from any thread.
class KeychainSecretStore final : public SecretStore {
public:
    // Through the process-wide platform's Security framework.
    explicit KeychainSecretStore(std::string service);
    KeychainSecretStore(std::string service, const Platform& platform);

    const std::string& service() const { return service_; }

    // The item's text; nothing when there is no item, its data is not UTF-8 or the keychain cannot be read.
    std::optional<std::string> secret(SecretKey key) const override;
    // Replaces the item's data, or adds the item when there is none; an absent or empty value deletes it (a
    // missing item is no error). Throws KeychainError with the status the keychain refused with.
    void setSecret(const std::optional<std::string>& value, SecretKey key) override;

private:
    SecurityFramework::KeychainQuery baseQuery(SecretKey key) const;

    std::string service_;
    std::shared_ptr<SecurityFramework> security_;
};

}  // namespace veyra
