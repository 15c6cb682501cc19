#pragma once

#include <memory>
#include <vector>

#include "VeyraCore/Settings/SecretStore.hpp"

namespace veyra {

// Several stores asked in order (the keychain first, the environment second, for example).
class LayeredSecretStore final : public SecretStore {
public:
    explicit LayeredSecretStore(std::vector<std::shared_ptr<SecretStore>> layers) : layers_(std::move(layers)) {}

    // The first answer that is not absent; later layers are not asked.
    std::optional<std::string> secret(SecretKey key) const override;
    // Writes to the first layer only and passes on its failure; with no layers nothing happens.
    void setSecret(const std::optional<std::string>& value, SecretKey key) override;

    const std::vector<std::shared_ptr<SecretStore>>& layers() const { return layers_; }

private:
    std::vector<std::shared_ptr<SecretStore>> layers_;
};

}  // namespace veyra
