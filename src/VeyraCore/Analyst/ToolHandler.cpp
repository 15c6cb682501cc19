/*
 * Wraps a stoppable body so that it also serves as the plain run, called with a default token that
 * never asks to stop.
 */
#include "VeyraCore/Analyst/ToolHandler.hpp"

namespace veyra {

ToolHandler ToolHandler::stoppable(AnalystTool tool, StoppableBody body) {
    Body once = [body](const JSONValue& input, const std::optional<Subject>& subject) {
        return body(input, subject, {});
    };
    return ToolHandler{.tool = std::move(tool), .run = std::move(once), .runUntilStopped = std::move(body)};
}

}  // namespace veyra
