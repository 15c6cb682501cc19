#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace veyra {

// What reading a signed file found out about it.
enum class IntegrityState {
    verified,          // a key is set and the sidecar holds the file's signature (or the file does not exist)
    missingSignature,  // a key is set, but the sidecar could not be read
    tampered,          // a key is set and the sidecar is not hexadecimal or signs other bytes
    unverifiable,      // no usable key, so nothing was compared
};

std::string rawValue(IntegrityState state);
std::optional<IntegrityState> parseIntegrityState(std::string_view text);

// Signs and verifies the system's own files with a keyed hash. Next to a file lies a sidecar named like it plus
// ".sig" that holds HMAC-SHA256 of the file's exact bytes as 64 lower-case hexadecimal characters.
struct FileIntegrity {
    // The raw HMAC key (bytes). Absent: nothing is signed or verified. An empty key behaves like no key, except
    // that canVerify() is true.
    std::optional<std::string> key;

    // The signer without a key.
    static const FileIntegrity unverifiable;

    bool canVerify() const { return key.has_value(); }

    // "settings.json" -> "settings.json.sig".
    static std::filesystem::path sidecarURL(const std::filesystem::path& file);

    // The signature of the bytes as lower-case hexadecimal; absent when the key is absent or empty.
    std::optional<std::string> signature(std::string_view data) const;

    struct Contents {
        std::string data;
        IntegrityState state;
    };
    // Reads the file and checks it against its sidecar, both through the bounded reader (regular files of at most
    // kSettingsReadCap bytes). Throws FileError when the file itself cannot be read; a sidecar that cannot be read
    // (missing, not a regular file, too large) gives missingSignature.
    Contents read(const std::filesystem::path& file) const;

    // Writes the file atomically, then its signature to the sidecar (atomically); without a usable key an existing
    // sidecar is removed instead. Throws FileError; when the sidecar fails, the new file is already in place.
    void write(std::string_view data, const std::filesystem::path& file) const;

    friend bool operator==(const FileIntegrity&, const FileIntegrity&) = default;
};

}  // namespace veyra
