#include "VeyraCore/Settings/LayeredSecretStore.hpp"

namespace veyra {

std::optional<std::string> LayeredSecretStore::secret(SecretKey key) const {
    for (const auto& layer : layers_) {
        if (auto value = layer->secret(key)) return value;
    }
    return std::nullopt;
}

void LayeredSecretStore::setSecret(const std::optional<std::string>& value, SecretKey key) {
    if (!layers_.empty()) layers_.front()->setSecret(value, key);
}

}  // namespace veyra
