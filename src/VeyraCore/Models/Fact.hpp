#pragma once

#include <array>

namespace veyra::Fact {

// Names of the facts that evidence items carry, shared by their writers and readers.
inline constexpr const char* signerKind = "signer.kind";
inline constexpr const char* signerTeamID = "signer.teamID";
inline constexpr const char* signerName = "signer.name";
inline constexpr const char* signatureValid = "signature.valid";
inline constexpr const char* notarized = "notarized";
inline constexpr const char* manifestMatch = "manifest.match";
inline constexpr const char* manifestSource = "manifest.source";
inline constexpr const char* impersonation = "impersonation";
inline constexpr const char* impersonatedName = "impersonation.name";
inline constexpr const char* virusTotalDetections = "virustotal.detections";
inline constexpr const char* downloadSource = "download.source";
inline constexpr const char* downloadURL = "download.url";
inline constexpr const char* locationClass = "location.class";
inline constexpr const char* resolverConfidence = "resolver.confidence";
inline constexpr const char* publisherTrust = "publisher.trust";
inline constexpr const char* publisherName = "publisher.name";
inline constexpr const char* persistent = "persistence.present";
inline constexpr const char* sha256 = "sha256";
inline constexpr const char* bundleID = "bundle.id";
inline constexpr const char* version = "bundle.version";
inline constexpr const char* createdAt = "file.createdAt";
inline constexpr const char* sandboxed = "entitlements.sandbox";
inline constexpr const char* hardenedRuntime = "entitlements.hardenedRuntime";
inline constexpr const char* identityConfirmed = "identity.confirmed";
inline constexpr const char* identityPID = "identity.pid";
inline constexpr const char* runningValid = "running.valid";
inline constexpr const char* runningMatchesDisk = "running.matchesDisk";
inline constexpr const char* signatureRevoked = "signature.revoked";
// The program's own claims: they reach an analyst only as claims of the evidence bundle.
inline constexpr const char* usageDescription = "declarations.usageDescription";
inline constexpr const char* usageDescriptions = "declarations.usageDescriptions";

// Written only by the platform layer's entitlement, launch-chain and network checks, beside the catalogue.
inline constexpr const char* riskyEntitlements = "entitlements.risky";
inline constexpr const char* parentBrowser = "parent.browser";
inline constexpr const char* networkRemoteCount = "network.remoteCount";

// The thirty names of the shared catalogue, in declaration order (the three above are not among them).
inline constexpr std::array<const char*, 30> all = {
    signerKind,     signerTeamID,       signerName,       signatureValid,     notarized,
    manifestMatch,  manifestSource,     impersonation,    impersonatedName,   virusTotalDetections,
    downloadSource, downloadURL,        locationClass,    resolverConfidence, publisherTrust,
    publisherName,  persistent,         sha256,           bundleID,           version,
    createdAt,      sandboxed,          hardenedRuntime,  identityConfirmed,  identityPID,
    runningValid,   runningMatchesDisk, signatureRevoked, usageDescription,   usageDescriptions,
};

}  // namespace veyra::Fact
