#pragma once

#include <cstdint>

#include "VeyraCore/Support/Error.hpp"
#include "VeyraMac/Platform/SecurityFramework.hpp"

namespace veyra {

// A keychain operation that the keychain refused, with the status it answered.
class KeychainError : public Error {
public:
    // The system's message for the status as description, or "Keychain error " and the number when it has none.
    KeychainError(int32_t status, SecurityFramework& security);
    KeychainError(int32_t status, std::string description) : Error(std::move(description)), status_(status) {}

    int32_t status() const { return status_; }

private:
    int32_t status_;
};

}  // namespace veyra
