#pragma once

#include <map>
#include <mutex>

#include "VeyraCore/Settings/SecretStore.hpp"

namespace veyra {

// Secrets held in memory, one caller at a time. Share it through a std::shared_ptr.
class InMemorySecretStore final : public SecretStore {
public:
    explicit InMemorySecretStore(std::map<SecretKey, std::string> values = {}) : values_(std::move(values)) {}
    InMemorySecretStore(const InMemorySecretStore&) = delete;
    InMemorySecretStore& operator=(const InMemorySecretStore&) = delete;

    // The stored text as it is, the empty text too.
    std::optional<std::string> secret(SecretKey key) const override;
    // Never throws.
    void setSecret(const std::optional<std::string>& value, SecretKey key) override;

private:
    mutable std::mutex lock_;
    std::map<SecretKey, std::string> values_;
};

}  // namespace veyra
