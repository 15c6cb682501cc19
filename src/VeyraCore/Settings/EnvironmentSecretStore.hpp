#pragma once

#include <functional>

#include "VeyraCore/Settings/SecretStore.hpp"

namespace veyra {

// Secrets read from environment variables (ANTHROPIC_API_KEY, ...). Read-only.
class EnvironmentSecretStore final : public SecretStore {
public:
    // Looks a variable up by name; absent when it is not set.
    using Lookup = std::function<std::optional<std::string>(const std::string& name)>;

    // The process environment at the moment of each call.
    EnvironmentSecretStore();
    explicit EnvironmentSecretStore(Lookup lookup) : lookup_(std::move(lookup)) {}

    // The variable's value unchanged (not trimmed); absent when it is not set or empty.
    std::optional<std::string> secret(SecretKey key) const override;
    // Always throws CommandError "environment secrets are read-only".
    void setSecret(const std::optional<std::string>& value, SecretKey key) override;

private:
    Lookup lookup_;
};

}  // namespace veyra
