#pragma once

#include <set>
#include <string>

#include "VeyraCore/Analyst/VerdictValidation.hpp"
#include "VeyraCore/Models/HardScoreResult.hpp"
#include "VeyraCore/Models/Verdict.hpp"

namespace veyra {

// Holds an analyst's verdict against the hard evidence before it is shown or stored: a verdict that contradicts
// a red score is rejected, one on an amber score is toned down, and reasons that cite evidence the scan does not
// have become the analyst's own inferences. Pure; never fails.
struct VerdictValidator {
    // `evidenceKeys`: the raw keys of the scan's evidence items.
    VerdictValidation validate(const Verdict& verdict, const HardScoreResult& hardScore,
                               const std::set<std::string>& evidenceKeys) const;
};

}  // namespace veyra
