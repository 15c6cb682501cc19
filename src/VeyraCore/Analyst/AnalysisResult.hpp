#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "VeyraCore/Models/Verdict.hpp"
#include "VeyraCore/Store/AnalystSession.hpp"

namespace veyra {

// An analyst's answer to a request.
struct AnalysisResult {
    Verdict verdict{};  // not yet validated against the hard score
    std::string model{};
    int64_t inputTokens = 0;
    int64_t outputTokens = 0;
    double costUSD = 0;
    AnalystSession session{};
    std::vector<std::string> toolCalls{};  // the names of the tools run, in order
};

}  // namespace veyra
