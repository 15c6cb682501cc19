#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VeyraCore/Support/Coding.hpp"
#include "VeyraCore/Support/Hashing.hpp"
#include "VeyraCore/Publishers/ManifestSource.hpp"

namespace veyra {

// How far a maker is trusted; reported as the fact "publisher.trust".
enum class PublisherTrust { normal, trusted, blocked };

std::string rawValue(PublisherTrust trust);
std::optional<PublisherTrust> parsePublisherTrust(std::string_view text);

// Where a publisher entry comes from. `learned` is treated like `builtin` when overrides are merged.
enum class PublisherSource { builtin, user, learned };

std::string rawValue(PublisherSource source);
std::optional<PublisherSource> parsePublisherSource(std::string_view text);

// A known software maker.
struct Publisher {
    // The pseudo team identifier of Apple's own software.
    static inline const std::string appleTeamID = "APPLE";

    // The code-signing team identifier (or appleTeamID); also the publisher's identity.
    std::string teamID{};
    std::string name{};
    PublisherSource source = PublisherSource::builtin;
    PublisherTrust trust = PublisherTrust::normal;
    // Product and executable names as users see them; matched without regard to letter case.
    std::vector<std::string> knownNames{};
    std::optional<ManifestSource> manifest{};

    const std::string& id() const { return teamID; }

    JSONValue toJSON(const CodingOptions& options = {}) const;
    static Publisher fromJSON(const JSONValue& value, const CodingOptions& options = {});

    friend bool operator==(const Publisher&, const Publisher&) = default;
    std::size_t hash() const;
};

}  // namespace veyra

VEYRA_STD_HASH(veyra::Publisher);
