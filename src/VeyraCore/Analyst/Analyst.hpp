#pragma once

#include <stop_token>
#include <string>
#include <string_view>

#include "VeyraCore/Analyst/AnalysisEvent.hpp"
#include "VeyraCore/Analyst/AnalysisRequest.hpp"
#include "VeyraCore/Analyst/AnalysisResult.hpp"
#include "VeyraCore/Analyst/AnalystToolRunner.hpp"
#include "VeyraCore/Analyst/ChatReply.hpp"
#include "VeyraCore/Store/AnalystSession.hpp"

namespace veyra {

// The identifiers the analysts of the system go by.
namespace AnalystID {
inline constexpr const char* claudeAPI = "claude-api";
inline constexpr const char* claudeCode = "claude-code";
inline constexpr const char* codex = "codex";
inline constexpr const char* gemini = "gemini";
inline constexpr const char* local = "local";
inline constexpr const char* apple = "apple";

// The analysts that keep everything on the machine: the local model server and the on-device model.
inline bool isLocalOnly(std::string_view id) { return id == local || id == apple; }
}  // namespace AnalystID

// An AI engine that answers a scan with a verdict and follow-up questions with text. Both calls block until the
// answer is complete, may be made from any thread, and throw AnalystError (or another veyra::Error) when no answer
// can be given. Progress goes to onEvent, which may be called from several threads.
class Analyst {
public:
    virtual ~Analyst() = default;

    // Recorded as the scan record's engine and as AnalystSession::engine.
    virtual std::string id() const = 0;

    // The model this analyst gives an analysis of the request to, as its started event names it: by default the
    // request's model; an analyst with a model of its own names that one.
    virtual std::string modelFor(const AnalysisRequest& request) const { return request.model; }

    // Runs tools only through `tools`, at most request.maxToolCalls times.
    virtual AnalysisResult analyze(const AnalysisRequest& request, const AnalystToolRunner& tools,
                                   const AnalysisEventHandler& onEvent, std::stop_token stop = {}) = 0;

    // Continues the stored session with a question about the same scan.
    virtual ChatReply reply(const std::string& question, const AnalystSession& session, const AnalysisRequest& request,
                            const AnalystToolRunner& tools, const AnalysisEventHandler& onEvent,
                            std::stop_token stop = {}) = 0;
};

}  // namespace veyra
