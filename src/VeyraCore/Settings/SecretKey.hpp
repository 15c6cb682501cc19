#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace veyra {

// The secrets the system keeps. The raw value is also the keychain account name.
enum class SecretKey { anthropicAPIKey, virusTotalAPIKey, storeIntegrityKey };

// "anthropic-api-key", "virustotal-api-key", "store-integrity-key".
std::string rawValue(SecretKey key);
std::optional<SecretKey> parseSecretKey(std::string_view text);
// Every case, in declaration order.
const std::array<SecretKey, 3>& allSecretKeys();

// "ANTHROPIC_API_KEY", "VIRUSTOTAL_API_KEY", "VEYRA_STORE_INTEGRITY_KEY".
std::string environmentVariable(SecretKey key);

}  // namespace veyra
