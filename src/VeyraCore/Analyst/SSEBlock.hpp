#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "VeyraCore/Support/JSONValue.hpp"

namespace veyra {

// One content block of a streamed answer while it is assembled.
struct SSEBlock {
    JSONValue::Object object{};  // the block as the stream described it; streamed text joins it in `finished()`
    std::string partialJSON{};   // the fragments of the block's JSON input so far, until the block stops
    bool stopped = false;        // its stop has come, and its input was read then
    // The members that text is appended to, kept aside while they grow, so that a fragment costs its own length.
    std::map<std::string, std::string, std::less<>> growing{};

    // Sets the member to its current text (empty when absent or not text) followed by `text`.
    void append(std::string_view key, std::string_view text);
    // Sets the member, replacing whatever it held or had appended.
    void set(std::string_view key, JSONValue value);
    // The object with every appended text in place.
    JSONValue::Object finished() &&;
};

}  // namespace veyra
