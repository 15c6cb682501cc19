#include "VeyraCore/Settings/SecretKey.hpp"

#include "VeyraCore/Support/RawValues.hpp"

namespace veyra {
namespace {

constexpr RawValueTable<SecretKey, 3> kTexts = {{
    {SecretKey::anthropicAPIKey, "anthropic-api-key"},
    {SecretKey::virusTotalAPIKey, "virustotal-api-key"},
    {SecretKey::storeIntegrityKey, "store-integrity-key"},
}};

constexpr RawValueTable<SecretKey, 3> kVariables = {{
    {SecretKey::anthropicAPIKey, "ANTHROPIC_API_KEY"},
    {SecretKey::virusTotalAPIKey, "VIRUSTOTAL_API_KEY"},
    {SecretKey::storeIntegrityKey, "VEYRA_STORE_INTEGRITY_KEY"},
}};

}  // namespace

std::string rawValue(SecretKey key) { return rawValueIn(kTexts, key); }
std::optional<SecretKey> parseSecretKey(std::string_view text) { return parseRawValueIn(kTexts, text); }

const std::array<SecretKey, 3>& allSecretKeys() {
    static constexpr auto cases = casesIn(kTexts);
    return cases;
}

std::string environmentVariable(SecretKey key) { return rawValueIn(kVariables, key); }

}  // namespace veyra
