#pragma once

#include <optional>
#include <vector>

#include "VeyraCore/Support/Hashing.hpp"
#include "VeyraCore/Models/Subject.hpp"
#include "VeyraCore/Models/SubjectCandidate.hpp"

namespace veyra {

// The resolver's answer: the chosen program, if any, and every program that matched, the chosen one included.
struct ResolveResult {
    std::optional<Subject> subject{};
    std::vector<SubjectCandidate> candidates{};

    bool operator==(const ResolveResult&) const = default;
    std::size_t hash() const { return hashFields(subject, candidates); }
};

}  // namespace veyra

VEYRA_STD_HASH(veyra::ResolveResult);
