#pragma once

#include <string>
#include <string_view>

#include "VeyraCore/Support/JSONValue.hpp"

namespace veyra {

// One content block of a streamed answer while it is assembled.
struct SSEBlock {
    JSONValue::Object object{};  // the block as the stream described it, with streamed text appended
    std::string partialJSON{};   // the fragments of the block's JSON input so far

    // Sets the member to its current text (empty when absent or not text) followed by `text`.
    void append(std::string_view key, std::string_view text);
};

}  // namespace veyra
