#pragma once

#include <functional>
#include <optional>

#include "VeyraCore/Analyst/AnalystTool.hpp"
#include "VeyraCore/Support/JSONValue.hpp"
#include "VeyraCore/Models/Subject.hpp"

namespace veyra {

// One tool an analyst may call: what the model is told about it, and the body that answers one call.
//
// Results follow one convention: a JSON value (by convention an object); a failure is reported, not thrown, as an
// object with a string "error" member; a successful object may carry a string "summary" member, one line for the
// progress display.
struct ToolHandler {
    // Takes the tool's input and the subject under review (absent when the scan resolved none). Never fails; may be
    // called from any thread, also while other handlers run.
    using Body = std::function<JSONValue(const JSONValue& input, const std::optional<Subject>& subject)>;

    AnalystTool tool{};
    Body run{};
};

}  // namespace veyra
