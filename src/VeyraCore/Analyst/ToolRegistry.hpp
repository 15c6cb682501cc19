#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "VeyraCore/Analyst/AnalystToolRunner.hpp"
#include "VeyraCore/Analyst/ToolHandler.hpp"
#include "VeyraCore/Models/Subject.hpp"

namespace veyra {

// The tools of one analysis or one follow-up question: the handlers keyed by their tool's name, all acting on one
// subject. A read-only value; every operation may be called from any thread.
class ToolRegistry final : public AnalystToolRunner {
public:
    // When two handlers share a name, the later one replaces the earlier. Never fails.
    ToolRegistry(std::optional<Subject> subject, const std::vector<ToolHandler>& handlers);

    const std::optional<Subject>& subject() const { return subject_; }
    const std::map<std::string, ToolHandler>& handlers() const { return handlers_; }

    // One tool per distinct name, sorted by name (plain byte order).
    std::vector<AnalystTool> tools() const override;

    using AnalystToolRunner::run;
    // The named handler's result for the input and the registry's subject; {"error": "unknown tool {name}"} for a
    // name no handler has. Never throws: a handler that throws anyway answers {"error": its description}. `stop`
    // reaches a handler that can end early.
    JSONValue run(const std::string& name, const JSONValue& input, std::stop_token stop) const override;

    // "{name}: {error}" for an object with a string "error"; else its string "summary"; else the tool's name.
    std::string summary(const JSONValue& result, const std::string& toolName) const override;

private:
    std::optional<Subject> subject_;
    std::map<std::string, ToolHandler> handlers_;
};

}  // namespace veyra
