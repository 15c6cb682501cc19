#include "VeyraCore/Settings/IntegrityKey.hpp"

#include "VeyraCore/Support/Base64.hpp"
#include "VeyraCore/Support/RandomBytes.hpp"

namespace veyra {

std::optional<std::string> IntegrityKey::load(SecretStore& store, bool createIfMissing) {
    if (auto text = store.secret(SecretKey::storeIntegrityKey)) {
        auto key = base64Decoded(*text);
        if (!key || key->empty()) return std::nullopt;
        return key;
    }
    if (!createIfMissing) return std::nullopt;

    auto key = randomBytes(length);
    if (!key) return std::nullopt;
    try {
        store.setSecret(base64Encoded(*key), SecretKey::storeIntegrityKey);
    } catch (const std::exception&) {
        return std::nullopt;  // a key that was not saved would sign files nobody can verify later
    }
    return key;
}

}  // namespace veyra
