#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "VeyraCore/Store/AnalystSession.hpp"

namespace veyra {

// An analyst's answer to a follow-up question; its session replaces the one stored with the scan.
struct ChatReply {
    std::string text{};
    AnalystSession session{};
    int64_t inputTokens = 0;
    int64_t outputTokens = 0;
    double costUSD = 0;
    std::vector<std::string> toolCalls{};
};

}  // namespace veyra
