#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "VeyraCore/Settings/SecretStore.hpp"

namespace veyra {

// The key that signs the system's own files, kept in a secret store under SecretKey::storeIntegrityKey as
// standard base64 text.
struct IntegrityKey {
    static constexpr std::size_t length = 32;

    // The stored key's bytes, whatever their length; absent when the store has none or the text is not strict
    // base64 of at least one byte (such a key is never replaced). With createIfMissing and nothing stored, a new
    // random key is stored and returned; absent when it cannot be stored. Never throws.
    static std::optional<std::string> load(SecretStore& store, bool createIfMissing);
};

}  // namespace veyra
