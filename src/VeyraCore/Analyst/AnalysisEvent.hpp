#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

#include "VeyraCore/Support/JSONValue.hpp"

namespace veyra {

// One progress report of an analyst.
struct AnalysisEvent {
    struct Started {  // the analysis began with this model
        std::string model{};
        friend bool operator==(const Started&, const Started&) = default;
    };
    struct PartialHeadline {  // the verdict's headline as far as it can be read so far
        std::string text{};
        friend bool operator==(const PartialHeadline&, const PartialHeadline&) = default;
    };
    struct Text {  // text the model produced
        std::string text{};
        friend bool operator==(const Text&, const Text&) = default;
    };
    struct ToolCall {  // the model asked for a tool
        std::string name{};
        JSONValue input{};
        friend bool operator==(const ToolCall&, const ToolCall&) = default;
    };
    struct ToolResult {  // the tool ran; the summary comes from the tool runner
        std::string name{};
        std::string summary{};
        friend bool operator==(const ToolResult&, const ToolResult&) = default;
    };
    struct Usage {  // tokens used so far
        int64_t inputTokens = 0;
        int64_t outputTokens = 0;
        friend bool operator==(const Usage&, const Usage&) = default;
    };

    std::variant<Started, PartialHeadline, Text, ToolCall, ToolResult, Usage> value;

    static AnalysisEvent started(std::string model) { return {Started{std::move(model)}}; }
    static AnalysisEvent partialHeadline(std::string text) { return {PartialHeadline{std::move(text)}}; }
    static AnalysisEvent text(std::string text) { return {Text{std::move(text)}}; }
    static AnalysisEvent toolCall(std::string name, JSONValue input) {
        // Filled in place: moving the JSON value through a temporary makes g++ 12 warn of an uninitialised read.
        AnalysisEvent event{ToolCall{}};
        auto& call = std::get<ToolCall>(event.value);
        call.name = std::move(name);
        call.input = std::move(input);
        return event;
    }
    static AnalysisEvent toolResult(std::string name, std::string summary) {
        return {ToolResult{std::move(name), std::move(summary)}};
    }
    static AnalysisEvent usage(int64_t inputTokens, int64_t outputTokens) { return {Usage{inputTokens, outputTokens}}; }

    // The payload when the event is of that case, else nullptr: `if (auto* call = event.as<ToolCall>()) ...`.
    template <class Case>
    const Case* as() const {
        return std::get_if<Case>(&value);
    }

    friend bool operator==(const AnalysisEvent&, const AnalysisEvent&) = default;
};

// Receives an analyst's progress; may be called from several threads at once.
using AnalysisEventHandler = std::function<void(const AnalysisEvent&)>;

}  // namespace veyra
