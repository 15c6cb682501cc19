#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "VeyraCore/Support/Coding.hpp"
#include "VeyraCore/Support/Hashing.hpp"

namespace veyra {

// Where a maker publishes the checksums of its releases, and which programs that covers.
struct ManifestSource {
    // HTTPS address of a release manifest with the placeholder "{version}".
    std::string urlTemplate{};
    // Bundle identifiers and executable names the manifest covers.
    std::vector<std::string> identifiers{};
    // Layout of the manifest ("claudeCode").
    std::string format{};
    // Key of this platform's entry inside the manifest ("darwin-arm64").
    std::string platformKey{};
    // Path fragments that mark an installation of the covered product.
    std::vector<std::string> pathMarkers{};

    // True when one of the identifiers is one of ours exactly, or else when the path contains one of the path
    // markers; letter case counts in both.
    bool covers(const std::vector<std::string>& someIdentifiers, std::string_view path) const;

    JSONValue toJSON(const CodingOptions& options = {}) const;
    static ManifestSource fromJSON(const JSONValue& value, const CodingOptions& options = {});

    friend bool operator==(const ManifestSource&, const ManifestSource&) = default;
    std::size_t hash() const;
};

}  // namespace veyra

VEYRA_STD_HASH(veyra::ManifestSource);
