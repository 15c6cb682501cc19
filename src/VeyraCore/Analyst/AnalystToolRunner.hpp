#pragma once

#include <stop_token>
#include <string>
#include <vector>

#include "VeyraCore/Analyst/AnalystTool.hpp"
#include "VeyraCore/Support/JSONValue.hpp"

namespace veyra {

// The tools an analyst may call. Every operation may be called from any thread.
class AnalystToolRunner {
public:
    virtual ~AnalystToolRunner() = default;

    // The tools offered to the model.
    virtual std::vector<AnalystTool> tools() const = 0;
    // Runs the named tool with its input. Never throws: a failure comes back as an object with an "error" member.
    // A tool that can end early (one waiting on the network) does so once `stop` is asked to stop: the analysis'
    // hard time-out passed or its caller gave up.
    virtual JSONValue run(const std::string& name, const JSONValue& input, std::stop_token stop) const = 0;
    JSONValue run(const std::string& name, const JSONValue& input) const { return run(name, input, {}); }
    // The one-line summary of a tool's result for the analyst's progress report.
    virtual std::string summary(const JSONValue& result, const std::string& toolName) const = 0;
};

// A runner without tools.
class NoTools final : public AnalystToolRunner {
public:
    std::vector<AnalystTool> tools() const override { return {}; }
    using AnalystToolRunner::run;
    // {"error": "no tools available"} for any name and input.
    JSONValue run(const std::string& name, const JSONValue& input, std::stop_token stop) const override;
    // The tool's name.
    std::string summary(const JSONValue& result, const std::string& toolName) const override { return toolName; }
};

}  // namespace veyra
