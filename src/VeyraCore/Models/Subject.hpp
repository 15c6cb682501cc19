#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "VeyraCore/Support/Coding.hpp"
#include "VeyraCore/Models/Confidence.hpp"
#include "VeyraCore/Support/Hashing.hpp"

namespace veyra {

// How the subject was found: the rule's word ("running_process_basename", "installed_app", "manual_path", ...)
// and its confidence.
struct ResolverOutcome {
    std::string strategy{};
    Confidence confidence = Confidence::low;

    friend bool operator==(const ResolverOutcome&, const ResolverOutcome&) = default;
    std::size_t hash() const;

    JSONValue toJSON(const CodingOptions& options = {}) const;
    static ResolverOutcome fromJSON(const JSONValue& value, const CodingOptions& options = {});
    static ResolverOutcome fromJSON(JSONValue&& value, const CodingOptions& options = {});
};

// The program a scan is about.
struct Subject {
    std::string path{};
    std::optional<int32_t> pid{};
    std::optional<std::string> bundleID{};
    std::string displayName{};
    std::optional<std::string> version{};     // the bundle's short version string
    std::optional<std::string> bundlePath{};  // the outermost application bundle around (or at) path
    ResolverOutcome resolver{};

    // The constructor's fields: a missing display name becomes the last component of path.
    struct Fields {
        std::string path{};
        std::optional<int32_t> pid{};
        std::optional<std::string> bundleID{};
        std::optional<std::string> displayName{};
        std::optional<std::string> version{};
        std::optional<std::string> bundlePath{};
        ResolverOutcome resolver{};
    };
    static Subject make(Fields fields);

    // The path whose code is verified for this subject: bundlePath when present, else path.
    const std::string& verificationPath() const { return bundlePath ? *bundlePath : path; }

    friend bool operator==(const Subject&, const Subject&) = default;
    std::size_t hash() const;

    JSONValue toJSON(const CodingOptions& options = {}) const;
    static Subject fromJSON(const JSONValue& value, const CodingOptions& options = {});
    static Subject fromJSON(JSONValue&& value, const CodingOptions& options = {});
};

// Reads an optional process identifier (a JSON number that fits in 32 bits).
std::optional<int32_t> readOptionalPID(const ObjectReader& reader, std::string_view key);

}  // namespace veyra

VEYRA_STD_HASH(veyra::ResolverOutcome);
VEYRA_STD_HASH(veyra::Subject);
