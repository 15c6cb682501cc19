/*
 * Builds a KeychainError's description from the Security framework's message for its status.
 */
#include "VeyraMac/Secrets/KeychainError.hpp"

#include <string>

namespace veyra {

KeychainError::KeychainError(int32_t status, SecurityFramework& security)
    : KeychainError(status,
                    security.copyErrorMessageString(status).value_or("Keychain error " + std::to_string(status))) {}

}  // namespace veyra
