#pragma once

#include <compare>
#include <functional>
#include <string>
#include <string_view>

#include "VeyraCore/Support/Coding.hpp"

namespace veyra {

// The key of one check's or derivation's item. Any text is a valid key; in JSON it is the bare text.
struct EvidenceKey {
    std::string rawValue;

    EvidenceKey() = default;
    EvidenceKey(std::string text) : rawValue(std::move(text)) {}
    EvidenceKey(std::string_view text) : rawValue(text) {}
    EvidenceKey(const char* text) : rawValue(text) {}

    const std::string& description() const { return rawValue; }

    friend bool operator==(const EvidenceKey&, const EvidenceKey&) = default;
    friend auto operator<=>(const EvidenceKey&, const EvidenceKey&) = default;

    JSONValue toJSON(const CodingOptions& options = {}) const { return JSONValue(rawValue); }
    static EvidenceKey fromJSON(const JSONValue& value, const CodingOptions& options = {});

    // The keys in use, in declaration order. They are texts known at compile time (safe to use while other
    // constants are being built) and turn into keys wherever a key is expected.
    static constexpr std::string_view signerIdentity = "codesign.identity";
    static constexpr std::string_view signatureIntegrity = "codesign.verify";
    static constexpr std::string_view gatekeeper = "spctl";
    static constexpr std::string_view sha256 = "sha256";
    static constexpr std::string_view officialManifest = "official_manifest";
    static constexpr std::string_view downloadOrigin = "quarantine";
    static constexpr std::string_view location = "location";
    static constexpr std::string_view parentChain = "parent_chain";
    static constexpr std::string_view persistence = "persistence";
    static constexpr std::string_view declarations = "info_plist";
    static constexpr std::string_view entitlements = "entitlements";
    static constexpr std::string_view timestamps = "timestamps";
    static constexpr std::string_view networkConnections = "network";
    static constexpr std::string_view virusTotal = "virustotal";
    static constexpr std::string_view history = "history";
    static constexpr std::string_view impersonation = "impersonation";
    static constexpr std::string_view publisher = "publisher";
    static constexpr std::string_view identity = "identity";
    static constexpr std::string_view runningCode = "running_code";
    static constexpr std::string_view revocation = "revocation";
};

}  // namespace veyra

template <>
struct std::hash<veyra::EvidenceKey> {
    std::size_t operator()(const veyra::EvidenceKey& key) const { return std::hash<std::string>{}(key.rawValue); }
};
