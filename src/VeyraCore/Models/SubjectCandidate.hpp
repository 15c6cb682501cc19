#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "VeyraCore/Support/Coding.hpp"
#include "VeyraCore/Models/Confidence.hpp"
#include "VeyraCore/Support/Hashing.hpp"

namespace veyra {

// Another program that matched the requester name.
struct SubjectCandidate {
    std::string path{};
    std::optional<int32_t> pid{};  // absent for installed applications
    std::string strategy{};        // the same words as ResolverOutcome::strategy
    Confidence confidence = Confidence::low;

    friend bool operator==(const SubjectCandidate&, const SubjectCandidate&) = default;
    std::size_t hash() const;

    JSONValue toJSON(const CodingOptions& options = {}) const;
    static SubjectCandidate fromJSON(const JSONValue& value, const CodingOptions& options = {});
    static SubjectCandidate fromJSON(JSONValue&& value, const CodingOptions& options = {});
};

}  // namespace veyra

VEYRA_STD_HASH(veyra::SubjectCandidate);
