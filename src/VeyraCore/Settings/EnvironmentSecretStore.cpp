/*
 * Reads secrets from environment variables through a swappable lookup function, which by default
 * queries the process environment on every call. Writing is not supported and always throws.
 */
#include "VeyraCore/Settings/EnvironmentSecretStore.hpp"

#include <cstdlib>

#include "VeyraCore/Support/Command.hpp"

namespace veyra {

EnvironmentSecretStore::EnvironmentSecretStore()
    : lookup_([](const std::string& name) -> std::optional<std::string> {
          // getenv is called on each lookup, so changes to the environment are seen by the next
          // call.
          const char* value = std::getenv(name.c_str());
          if (value == nullptr) return std::nullopt;
          return std::string(value);
      }) {}

std::optional<std::string> EnvironmentSecretStore::secret(SecretKey key) const {
    auto value = lookup_(environmentVariable(key));
    // An empty value counts as unset.
    if (!value || value->empty()) return std::nullopt;
    return value;
}

void EnvironmentSecretStore::setSecret(const std::optional<std::string>&, SecretKey) {
    throw CommandError("environment secrets are read-only");
}

}  // namespace veyra
