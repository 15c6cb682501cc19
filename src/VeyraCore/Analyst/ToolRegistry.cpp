/*
 * Sends an analyst's tool calls by name to handlers that all act on the registry's one subject.
 * Unknown names and thrown exceptions become error results, and each result is reduced to one
 * progress line.
 */
#include "VeyraCore/Analyst/ToolRegistry.hpp"

#include <exception>

#include "VeyraCore/Support/Error.hpp"

namespace veyra {

namespace {

JSONValue errorResult(std::string message) { return JSONValue::object({{"error", JSONValue(std::move(message))}}); }

}  // namespace

ToolRegistry::ToolRegistry(std::optional<Subject> subject, const std::vector<ToolHandler>& handlers)
    : subject_(std::move(subject)) {
    // insert_or_assign makes a later handler with the same name replace the earlier one.
    for (const auto& handler : handlers) handlers_.insert_or_assign(handler.tool.name, handler);
}

std::vector<AnalystTool> ToolRegistry::tools() const {
    std::vector<AnalystTool> result;
    result.reserve(handlers_.size());
    for (const auto& [name, handler] : handlers_) result.push_back(handler.tool);
    return result;
}

JSONValue ToolRegistry::run(const std::string& name, const JSONValue& input, std::stop_token stop) const {
    const auto found = handlers_.find(name);
    // A handler without a plain body counts as unknown, even when it has a stoppable one.
    if (found == handlers_.end() || !found->second.run) return errorResult("unknown tool " + name);
    const ToolHandler& handler = found->second;
    // A handler reports its failures in its result; one that throws all the same must not end the analysis.
    try {
        if (handler.runUntilStopped) return handler.runUntilStopped(input, subject_, std::move(stop));
        return handler.run(input, subject_);
    } catch (...) {
        return errorResult(describe(std::current_exception(), "the tool failed"));
    }
}

std::string ToolRegistry::summary(const JSONValue& result, const std::string& toolName) const {
    // An error takes precedence over a summary; a non-string member of either is ignored.
    if (const auto* error = result["error"]; error && error->ifString()) return toolName + ": " + *error->ifString();
    if (const auto* summary = result["summary"]; summary && summary->ifString()) return *summary->ifString();
    return toolName;
}

}  // namespace veyra
