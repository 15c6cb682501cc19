#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "VeyraCore/Support/JSONValue.hpp"

namespace veyra {

// One streamed answer of the Claude Messages API.
struct ClaudeAPITurn {
    // The finished content blocks in index order, as they go back to the API as the assistant's message.
    JSONValue::Array content{};
    // While streaming, every text fragment so far; once finished, the text blocks joined without separator.
    std::string text{};
    std::optional<std::string> stopReason{};
    std::optional<std::string> refusalCategory{};
    std::optional<std::string> model{};  // as the answer reported it
    int64_t inputTokens = 0;             // input, cache-read and cache-creation tokens
    int64_t outputTokens = 0;

    friend bool operator==(const ClaudeAPITurn&, const ClaudeAPITurn&) = default;
};

}  // namespace veyra
