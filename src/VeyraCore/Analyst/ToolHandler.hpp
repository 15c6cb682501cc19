#pragma once

#include <functional>
#include <optional>
#include <stop_token>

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
    // The same for a tool that can end early: it answers soon after `stop` is asked to stop (with an "error").
    using StoppableBody =
        std::function<JSONValue(const JSONValue& input, const std::optional<Subject>& subject, std::stop_token stop)>;

    AnalystTool tool{};
    Body run{};
    StoppableBody runUntilStopped{};  // when set, analysts call it in place of `run`, which then never stops early

    // A handler whose body can end early.
    static ToolHandler stoppable(AnalystTool tool, StoppableBody body);
};

}  // namespace veyra
