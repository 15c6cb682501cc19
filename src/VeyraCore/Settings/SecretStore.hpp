#pragma once

#include <optional>
#include <string>

#include "VeyraCore/Settings/SecretKey.hpp"

namespace veyra {

// Where secrets are read and written. Stores are shared as std::shared_ptr<SecretStore>; calls may come from any
// thread.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The stored text, or absent. Never throws.
    virtual std::optional<std::string> secret(SecretKey key) const = 0;
    // Stores the text under the key; an absent value deletes the entry. May throw an Error.
    virtual void setSecret(const std::optional<std::string>& value, SecretKey key) = 0;
};

}  // namespace veyra
