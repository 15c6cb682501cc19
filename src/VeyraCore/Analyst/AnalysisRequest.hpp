#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "VeyraCore/Models/EvidenceBundle.hpp"
#include "VeyraCore/Models/Subject.hpp"

namespace veyra {

// What an analyst is asked.
struct AnalysisRequest {
    EvidenceBundle bundle{};  // already redacted, the program's texts cut short
    std::optional<Subject> subject{};  // the scan's subject, whole: the program an agent's inspector examines
    std::string model{};
    std::string effort{};  // "low", "medium" or "high"
    int64_t maxToolCalls = 0;
    bool allowWebSearch = false;
    std::string locale{};  // the language the answer is wanted in
};

}  // namespace veyra
