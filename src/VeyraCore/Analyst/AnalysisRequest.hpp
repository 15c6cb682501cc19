#pragma once

#include <cstdint>
#include <string>

#include "VeyraCore/Models/EvidenceBundle.hpp"

namespace veyra {

// What an analyst is asked.
struct AnalysisRequest {
    EvidenceBundle bundle{};  // already redacted
    std::string model{};
    std::string effort{};  // "low", "medium" or "high"
    int64_t maxToolCalls = 0;
    bool allowWebSearch = false;
    std::string locale{};  // the language the answer is wanted in
};

}  // namespace veyra
