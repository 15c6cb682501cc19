/*
 * Holds secrets in a map guarded by one mutex, which both reading and writing lock.
 */
#include "VeyraCore/Settings/InMemorySecretStore.hpp"

namespace veyra {

std::optional<std::string> InMemorySecretStore::secret(SecretKey key) const {
    std::lock_guard guard(lock_);
    auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

void InMemorySecretStore::setSecret(const std::optional<std::string>& value, SecretKey key) {
    std::lock_guard guard(lock_);
    if (value) {
        // Replaces any earlier value under the key.
        values_.insert_or_assign(key, *value);
    } else {
        // An absent value clears the key; clearing a key that is not stored does nothing.
        values_.erase(key);
    }
}

}  // namespace veyra
