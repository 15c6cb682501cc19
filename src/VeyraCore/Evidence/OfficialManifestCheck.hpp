#pragma once

#include <optional>
#include <string>

#include "VeyraCore/Evidence/EvidenceCheck.hpp"

namespace veyra {

// Compares the file's SHA-256 with the checksum its maker publishes for the installed version.
class OfficialManifestCheck final : public EvidenceCheck {
public:
    EvidenceKey key() const override { return EvidenceKey::officialManifest; }
    EvidenceWeight weight() const override { return EvidenceWeight::decisive; }
    EvidenceItem run(const Subject& subject, const CheckContext& context, std::stop_token stop) const override;

    // The last path component when it is made of at least two dot-separated pieces of numeric characters only
    // ("2.0.14"); empty pieces are dropped, so "1..2" counts.
    static std::optional<std::string> versionFromPath(const std::string& path);

    // The text with every byte outside letters, digits, "-", ".", "_" and "~" written as "%XX", so that it stays
    // within one path segment of an address. The segments "." and ".." have their dots written as "%2E" too: left
    // as they are, they would name the folder itself or climb out of it.
    static std::string percentEncodedSegment(const std::string& text);
};

}  // namespace veyra
