#include "VeyraCore/Support/FileIntegrity.hpp"

#include <array>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "VeyraCore/Support/RawValues.hpp"
#include "VeyraCore/Support/AtomicFile.hpp"
#include "VeyraCore/Support/BoundedFile.hpp"
#include "VeyraCore/Support/UTF8Decoding.hpp"
#include "VeyraCore/Support/UnicodeText.hpp"
#include "VeyraCore/Support/Hex.hpp"

namespace veyra {
namespace {

constexpr RawValueTable<IntegrityState, 4> kStateTexts = {{
    {IntegrityState::verified, "verified"},
    {IntegrityState::missingSignature, "missingSignature"},
    {IntegrityState::tampered, "tampered"},
    {IntegrityState::unverifiable, "unverifiable"},
}};

// Bytes of an even, non-empty run of hexadecimal digits in either case; nothing for any other text.
std::optional<std::string> bytesFromHex(std::string_view text) {
    if (text.empty() || text.size() % 2 != 0) return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() / 2);
    for (size_t index = 0; index < text.size(); index += 2) {
        int high = hexDigitValue(text[index]);
        int low = hexDigitValue(text[index + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<char>(high << 4 | low));
    }
    return bytes;
}

}  // namespace

std::string rawValue(IntegrityState state) { return rawValueIn(kStateTexts, state); }
std::optional<IntegrityState> parseIntegrityState(std::string_view text) { return parseRawValueIn(kStateTexts, text); }

const FileIntegrity FileIntegrity::unverifiable{};

std::filesystem::path FileIntegrity::sidecarURL(const std::filesystem::path& file) {
    return std::filesystem::path(file.string() + ".sig");
}

std::optional<std::string> FileIntegrity::signature(std::string_view data) const {
    if (!key || key->empty()) return std::nullopt;
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    // An empty message still needs a valid pointer.
    static const unsigned char kNothing = 0;
    const auto* message = data.empty() ? &kNothing : reinterpret_cast<const unsigned char*>(data.data());
    if (HMAC(EVP_sha256(), key->data(), static_cast<int>(key->size()), message, data.size(), digest.data(),
             &length) == nullptr) {
        return std::nullopt;
    }
    return lowerHex(digest.data(), length);
}

FileIntegrity::Contents FileIntegrity::read(const std::filesystem::path& file) const {
    std::string data = readBoundedFile(file, kSettingsReadCap);
    const auto expected = signature(data);
    if (!expected) return {std::move(data), IntegrityState::unverifiable};

    std::string sidecar;
    try {
        sidecar = readBoundedFile(sidecarURL(file), kSettingsReadCap);
    } catch (const FileError&) {
        return {std::move(data), IntegrityState::missingSignature};
    }
    const auto stored = bytesFromHex(trimmingWhitespaceAndNewlines(decodingUTF8Lossy(sidecar)));
    const auto wanted = bytesFromHex(*expected);
    if (!stored || !wanted || stored->size() != wanted->size()) return {std::move(data), IntegrityState::tampered};
    // Constant time: every byte is compared, whatever the first difference.
    const bool same = CRYPTO_memcmp(stored->data(), wanted->data(), wanted->size()) == 0;
    return {std::move(data), same ? IntegrityState::verified : IntegrityState::tampered};
}

void FileIntegrity::write(std::string_view data, const std::filesystem::path& file) const {
    writeFileAtomically(file, data);
    if (const auto text = signature(data)) {
        writeFileAtomically(sidecarURL(file), *text);
    } else {
        removeFileIfPresent(sidecarURL(file));
    }
}

}  // namespace veyra
