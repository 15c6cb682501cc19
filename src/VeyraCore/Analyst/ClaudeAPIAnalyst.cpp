/*
 * Talks to the Claude Messages API both for a scan and for its follow-up questions. analyze and
 * reply each build a starting message list and pass it to converse, running inside
 * underHardTimeout. converse loops over streamed turns: it runs tools within a call budget and
 * appends each assistant turn and its tool results. It also counts the conversation's bytes, so
 * each turn's stream knows how much room is left. streamTurn builds the HTTP request once and
 * retries it with growing pauses; performStream feeds a 200 body to ClaudeEventStream and collects
 * any other body for the error. Fragments and usage reach the caller as events, and the finished
 * list becomes the stored session.
 */
#include "VeyraCore/Analyst/ClaudeAPIAnalyst.hpp"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include "VeyraCore/Analyst/AnalystError.hpp"
#include "VeyraCore/Analyst/AnalystPrompt.hpp"
#include "VeyraCore/Analyst/PartialJSON.hpp"
#include "VeyraCore/Analyst/Pricing.hpp"
#include "VeyraCore/Support/UTF8Decoding.hpp"
#include "VeyraCore/Support/WithTimeout.hpp"

namespace veyra {

namespace {

const std::string apiVersion = "2023-06-01";
const std::string fallbackBeta = "server-side-fallback-2026-07-01";
const std::string budgetExhausted = "tool budget exhausted; answer with what you have";

// Models that may be served by a fallback model, announced with a beta header and "fallbacks".
bool offersFallback(const std::string& model) {
    // Matched by prefix, so any longer model name starting with either string also gets the beta
    // header in streamTurn and the "fallbacks" member in requestBody.
    return model.starts_with("claude-fable-5") || model.starts_with("claude-opus-5");
}

// Throws instead of returning empty, so a bad base URL fails the call before any request is built;
// streamTurn and listModels both rely on this.
std::string endpoint(const std::string& baseURL, std::string_view path) {
    auto url = HttpAddress::appendingPathComponent(baseURL, path);
    if (!url) throw HttpError(HttpError::Kind::invalidAddress, "unsupported URL: " + baseURL);
    return *url;
}

// The body as a line reader sees it: every line, whatever ended it, followed by one line feed.
std::string bodyAsLines(std::string_view body) {
    std::string lines;
    lines.reserve(body.size() + 1);
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '\r') {
            lines += '\n';
            // Skips the LF of a CR-LF pair so the pair yields one line ending, not an extra empty
            // line.
            if (i + 1 < body.size() && body[i + 1] == '\n') ++i;
        } else {
            lines += body[i];
        }
    }
    if (!lines.empty() && lines.back() != '\n') lines += '\n';
    return decodingUTF8Lossy(lines);
}

// The predicate never holds, so wait_for returns only when the span passes or the token is asked
// to stop. The mutex is local because nothing else waits on it. Callers check the token afterwards
// to tell the two cases apart.
void sleepCancellably(std::chrono::milliseconds span, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    woken.wait_for(lock, stop, span, [] { return false; });
}

JSONValue message(const char* role, JSONValue content) {
    // Moved in, not copied through a list of members: a turn's content may be megabytes.
    JSONValue::Object members;
    members.emplace("role", role);
    members.emplace("content", std::move(content));
    return JSONValue(std::move(members));
}

std::string stringOr(const JSONValue& object, std::string_view key, std::string fallback) {
    const JSONValue* found = object[key];
    // A missing key and a non-string value both give the fallback, so a tool_use block without
    // "id" or "name" goes on with an empty string.
    return found != nullptr && found->ifString() != nullptr ? *found->ifString() : std::move(fallback);
}

bool isToolUse(const JSONValue& block) {
    const JSONValue* type = block["type"];
    return type != nullptr && *type == JSONValue("tool_use");
}

JSONValue toolResult(const std::string& id, std::string content) {
    // The content is the tool result printed as a JSON string, paired to its call by tool_use_id.
    return JSONValue::object({{"type", "tool_result"}, {"tool_use_id", id}, {"content", std::move(content)}});
}

AnalystSession sessionOf(const AnalysisRequest& request, JSONValue::Array messages) {
    // Only the message list is stored as the payload; reply reads it back as an array.
    return AnalystSession{
        .engine = AnalystID::claudeAPI, .model = request.model, .payload = JSONValue(std::move(messages))};
}

void emit(const AnalysisEventHandler& onEvent, AnalysisEvent event) {
    // An empty handler means the caller wants no events.
    if (onEvent) onEvent(event);
}

}  // namespace

ClaudeAPIAnalyst::ClaudeAPIAnalyst(std::string apiKey, std::string baseURL, std::chrono::milliseconds hardTimeout,
                                   Timing timing)
    : apiKey_(std::move(apiKey)), baseURL_(std::move(baseURL)), hardTimeout_(hardTimeout), timing_(std::move(timing)) {}

std::string ClaudeAPIAnalyst::id() const { return AnalystID::claudeAPI; }

// Runs the body with a token that asks it to stop when the hard time-out passes or the caller stops; the time-out
// fails the call with TimeoutError, the caller's stop with AnalystError::cancelled.
template <class Body>
auto ClaudeAPIAnalyst::underHardTimeout(std::stop_token stop, Body&& body) const {
    return withTimeout(hardTimeout_, [&](std::stop_token limit) {
        // One source joins the two tokens, so the body sees a stop from either. Both callbacks
        // unregister when they leave scope at the body's end.
        std::stop_source either;
        std::stop_callback onLimit(limit, [&either] { either.request_stop(); });
        std::stop_callback onCaller(stop, [&either] { either.request_stop(); });
        try {
            return body(either.get_token());
        } catch (...) {
            // The exception is replaced by cancelled only when the caller stopped and the limit
            // had not. A time-out therefore still reaches withTimeout as it was thrown.
            if (stop.stop_requested() && !limit.stop_requested()) throw AnalystError::cancelled();
            throw;
        }
    });
}

AnalysisResult ClaudeAPIAnalyst::analyze(const AnalysisRequest& request, const AnalystToolRunner& tools,
                                         const AnalysisEventHandler& onEvent, std::stop_token stop) {
    // The conversation starts from a single user message holding the evidence bundle. Passing
    // structured as true makes every turn ask for the verdict schema.
    JSONValue::Array messages{message("user", AnalystPrompt::userMessage(request.bundle))};
    auto outcome = underHardTimeout(stop, [&](std::stop_token token) {
        return converse(std::move(messages), request, tools, true, onEvent, token);
    });
    // Only the last turn's text is read for the verdict; text from earlier turns went out only as
    // events.
    auto verdict = AnalystPrompt::readVerdict(outcome.text);
    // Priced with outcome.model, which is the model the latest turn reported, else the requested
    // one.
    const double cost = Pricing::cost(outcome.model, outcome.inputTokens, outcome.outputTokens);
    return AnalysisResult{.verdict = std::move(verdict),
                          .model = outcome.model,
                          .inputTokens = outcome.inputTokens,
                          .outputTokens = outcome.outputTokens,
                          .costUSD = cost,
                          .session = sessionOf(request, std::move(outcome.messages)),
                          .toolCalls = std::move(outcome.toolCalls)};
}

ChatReply ClaudeAPIAnalyst::reply(const std::string& question, const AnalystSession& session,
                                  const AnalysisRequest& request, const AnalystToolRunner& tools,
                                  const AnalysisEventHandler& onEvent, std::stop_token stop) {
    JSONValue::Array messages;
    // A payload that is not an array counts as an empty conversation, so the question becomes the
    // first message.
    if (const auto* stored = session.payload.ifArray()) messages = *stored;
    // Built from the stored list before the question is appended, so it still sees the last
    // assistant message.
    JSONValue question_ = questionMessage(messages, question);
    messages.push_back(std::move(question_));

    AnalysisRequest followUp = request;
    // Example: a request allowing 8 tool calls gets 4 here, and one allowing 2 keeps 2.
    followUp.maxToolCalls = std::min(followUp.maxToolCalls, followUpToolBudget);

    auto outcome = underHardTimeout(stop, [&](std::stop_token token) {
        return converse(std::move(messages), followUp, tools, false, onEvent, token);
    });
    const double cost = Pricing::cost(outcome.model, outcome.inputTokens, outcome.outputTokens);
    // The session is built from request, not followUp; the two differ only in maxToolCalls, which
    // a session does not hold.
    return ChatReply{.text = std::move(outcome.text),
                     .session = sessionOf(request, std::move(outcome.messages)),
                     .inputTokens = outcome.inputTokens,
                     .outputTokens = outcome.outputTokens,
                     .costUSD = cost,
                     .toolCalls = std::move(outcome.toolCalls)};
}

JSONValue ClaudeAPIAnalyst::questionMessage(const JSONValue::Array& stored, const std::string& question) {
    JSONValue::Array openCalls;
    if (!stored.empty()) {
        const JSONValue& last = stored.back();
        const JSONValue* role = last["role"];
        const JSONValue* content = last["content"];
        // Only an assistant message whose content is an array can hold tool_use blocks; any other
        // last message leaves no call open.
        if (role != nullptr && *role == JSONValue("assistant") && content != nullptr && content->ifArray()) {
            for (const auto& block : *content->ifArray()) {
                if (!isToolUse(block)) continue;
                // Each open call gets the same error result that converse gives a call over
                // budget, so every tool_use is answered in the very next user message.
                openCalls.push_back(toolResult(
                    stringOr(block, "id", ""),
                    AnalystPrompt::printedJSONOrNull(JSONValue::object({{"error", budgetExhausted}}))));
            }
        }
    }
    // With open calls the content becomes an array, results first and the question last as a text
    // block. Example: two open calls give [result, result, text]. Without open calls, the content
    // is the question as a plain string.
    if (openCalls.empty()) return message("user", question);
    openCalls.push_back(JSONValue::object({{"type", "text"}, {"text", question}}));
    return message("user", JSONValue(std::move(openCalls)));
}

ClaudeAPIAnalyst::Outcome ClaudeAPIAnalyst::converse(JSONValue::Array messages, const AnalysisRequest& request,
                                                     const AnalystToolRunner& tools, bool structured,
                                                     const AnalysisEventHandler& onEvent,
                                                     std::stop_token stop) const {
    emit(onEvent, AnalysisEvent::started(request.model));

    Outcome outcome{.messages = std::move(messages), .model = request.model};
    // Counts down across all turns of this call, not per turn.
    int64_t budget = request.maxToolCalls;
    // What the conversation holds, counted as it grows: each turn is copied into every next request, so the
    // turns together are bounded, not only each one.
    std::size_t held = 0;
    // holding gets the running total and the limit; per the header, going past
    // maxConversationBytes fails the call with "conversation too long".
    const auto hold = [&held](const JSONValue& message) {
        ClaudeEventStream::holding(held, ClaudeEventStream::footprint(message), maxConversationBytes);
    };
    // The given messages count too, so a long stored conversation leaves less room for new turns.
    for (const auto& given : outcome.messages) hold(given);

    while (true) {
        // The turn's text starts again from empty; the headline is read on from where the last fragment left it.
        PartialJSON::StringFieldReader headline("headline");
        const TextHandler onText = [&](const std::string& textSoFar) {
            // Checked with every fragment: a stream of many small ones ends as soon as the call has to.
            if (stop.stop_requested()) throw AnalystError::cancelled();
            if (structured) {
                // In a structured turn the raw text is JSON, so only the headline field is shown,
                // once it can be read. A follow-up's free text goes out whole with each fragment.
                if (auto found = headline.read(textSoFar)) emit(onEvent, AnalysisEvent::partialHeadline(*found));
            } else {
                emit(onEvent, AnalysisEvent::text(textSoFar));
            }
        };

        const JSONValue body = requestBody(outcome.messages, request, tools, structured);
        // The stream may add only what is left of the budget. Example: with 16 MiB allowed and 3
        // MiB already held, this turn may add at most 13 MiB.
        Turn turn = streamTurn(body, request.model, onText, stop, maxConversationBytes - held);

        // Totals cover every turn of this call, and the usage event reports the running sums.
        outcome.inputTokens = ClaudeEventStream::addingTokens(outcome.inputTokens, turn.inputTokens);
        outcome.outputTokens = ClaudeEventStream::addingTokens(outcome.outputTokens, turn.outputTokens);
        if (turn.model) outcome.model = *turn.model;
        emit(onEvent, AnalysisEvent::usage(outcome.inputTokens, outcome.outputTokens));

        // The assistant turn is stored before its stop reason is checked. On tool_use the next
        // request must carry it; on refusal or cut-off the throw discards outcome anyway.
        outcome.messages.push_back(message("assistant", JSONValue(std::move(turn.content))));
        hold(outcome.messages.back());
        outcome.text = std::move(turn.text);
        // content points into the message just pushed. It and the pointers in calls stay valid
        // only until the next push_back onto outcome.messages, which comes after their last use.
        const JSONValue::Array& content = *(*outcome.messages.back()["content"]).ifArray();

        if (turn.stopReason == "refusal") throw AnalystError::refusal(turn.refusalCategory);
        if (turn.stopReason == "max_tokens") throw AnalystError::invalidResponse("answer was cut off");
        // Any other stop reason, or none at all, ends the conversation with this turn's text as
        // the answer.
        if (turn.stopReason != "tool_use") break;

        std::vector<const JSONValue*> calls;
        for (const auto& block : content) {
            if (isToolUse(block)) calls.push_back(&block);
        }
        // Stopping here can leave the list ending in unanswered tool_use blocks; questionMessage
        // answers them before the next question.
        if (calls.empty() || budget <= 0) break;

        JSONValue::Array results;
        for (const JSONValue* call : calls) {
            const std::string name = stringOr(*call, "name", "");
            const std::string id = stringOr(*call, "id", "");
            const JSONValue* given = (*call)["input"];
            const JSONValue input = given != nullptr ? *given : JSONValue::object();
            emit(onEvent, AnalysisEvent::toolCall(name, input));

            JSONValue result;
            // The budget can run out partway through a turn. Example: with budget 1 and a turn
            // asking for 3 tools, the first runs and the other two get the exhausted error. If the
            // next turn asks for tools again, the check above ends the loop.
            if (budget > 0) {
                // Only tools that actually run are recorded; calls over budget still emit toolCall
                // and toolResult events.
                outcome.toolCalls.push_back(name);
                result = tools.run(name, input, stop);
                --budget;
                // A tool that cannot end early runs to its end; a stop that came while it ran ends the call now.
                if (stop.stop_requested()) throw AnalystError::cancelled();
            } else {
                result = JSONValue::object({{"error", budgetExhausted}});
            }
            emit(onEvent, AnalysisEvent::toolResult(name, tools.summary(result, name)));
            results.push_back(toolResult(id, AnalystPrompt::printedJSONOrNull(result)));
        }
        JSONValue resultsMessage = message("user", JSONValue(std::move(results)));
        // Counted before it is appended, so results that would pass the limit fail the call before
        // another request is sent.
        hold(resultsMessage);
        outcome.messages.push_back(std::move(resultsMessage));
    }
    return outcome;
}

JSONValue ClaudeAPIAnalyst::requestBody(const JSONValue::Array& messages, const AnalysisRequest& request,
                                        const AnalystToolRunner& tools, bool structured) const {
    // effort is always sent; the verdict schema joins it only for a structured turn.
    JSONValue::Object outputConfig{{"effort", JSONValue(request.effort)}};
    if (structured) {
        outputConfig.emplace("format", JSONValue::object({{"type", "json_schema"},
                                                          {"schema", AnalystPrompt::verdictSchema()}}));
    }
    // The system prompt block carries an ephemeral cache_control marker. For follow-ups, the chat
    // addendum is added as a separate block after it.
    JSONValue::Array system{JSONValue::object({{"type", "text"},
                                               {"text", std::string(AnalystPrompt::systemPrompt)},
                                               {"cache_control", JSONValue::object({{"type", "ephemeral"}})}})};
    if (!structured) {
        system.push_back(JSONValue::object({{"type", "text"}, {"text", AnalystPrompt::chatSystemAddendum()}}));
    }

    JSONValue::Object body{
        {"model", JSONValue(request.model)},
        {"max_tokens", JSONValue(static_cast<long long>(maxTokens))},
        {"stream", JSONValue(true)},
        {"thinking", JSONValue::object({{"type", "adaptive"}})},
        {"output_config", JSONValue(std::move(outputConfig))},
        {"system", JSONValue(std::move(system))},
        {"messages", JSONValue(messages)},
    };

    JSONValue::Array offered;
    // Every runner tool is offered on every turn, even after the budget is spent; converse answers
    // such calls with the exhausted error.
    for (const auto& tool : tools.tools()) {
        offered.push_back(JSONValue::object(
            {{"name", tool.name}, {"description", tool.description}, {"input_schema", tool.inputSchema}}));
    }
    if (request.allowWebSearch) {
        offered.push_back(
            JSONValue::object({{"type", "web_search_20260209"}, {"name", "web_search"}, {"max_uses", 3}}));
    }
    // The tools member is left out entirely when nothing is offered.
    if (!offered.empty()) body.emplace("tools", JSONValue(std::move(offered)));
    if (offersFallback(request.model)) body.emplace("fallbacks", JSONValue("default"));
    return JSONValue(std::move(body));
}

ClaudeAPIAnalyst::Turn ClaudeAPIAnalyst::streamTurn(const JSONValue& body, const std::string& model,
                                                    const TextHandler& onText, std::stop_token stop,
                                                    std::size_t conversationRoom) const {
    HttpHeaders headers{{"content-type", "application/json"},
                        {"accept", "text/event-stream"},
                        {"x-api-key", apiKey_},
                        {"anthropic-version", apiVersion}};
    // Sent for the same models for which requestBody adds "fallbacks".
    if (offersFallback(model)) headers.emplace_back("anthropic-beta", fallbackBeta);
    // Printed before anything is sent: a body that cannot be printed fails the turn here.
    // No request outlives the call it serves: the hard time-out bounds each one whole.
    auto request = HttpRequest::post(
        endpoint(baseURL_, "v1/messages"), AnalystPrompt::printedJSON(body), std::move(headers),
        HttpLimits{.connect = timing_.requestIdle, .idle = timing_.requestIdle, .total = hardTimeout_});
    request.carriesSecret = true;

    constexpr int attempts = 3;
    // Example with the default 500 ms unit: a retryable failure on attempt 1 pauses 500 ms, on
    // attempt 2 pauses 2 s, and on attempt 3 is rethrown. Exceptions that are not AnalystError
    // pass through without a retry.
    for (int attempt = 1;; ++attempt) {
        try {
            // The request is built once and resent unchanged; each attempt gets a fresh
            // ClaudeEventStream, so no blocks from a failed attempt carry over.
            return performStream(request, onText, stop, conversationRoom);
        } catch (const AnalystError& error) {
            if (!error.isRetryable() || attempt >= attempts) throw;
        }
        const auto pause = timing_.retryPauseUnit * (attempt * attempt);
        if (timing_.pause) {
            timing_.pause(pause, stop);
        } else {
            sleepCancellably(pause, stop);
        }
        // The pause returns early on a stop, so the token is checked here; a stop ends the call
        // instead of starting another attempt.
        if (stop.stop_requested()) throw AnalystError::cancelled();
    }
}

ClaudeAPIAnalyst::Turn ClaudeAPIAnalyst::performStream(const HttpRequest& request, const TextHandler& onText,
                                                       std::stop_token stop, std::size_t conversationRoom) const {
    ClaudeEventStream stream(onText, conversationRoom);
    // Stays 0 until a response head arrives, which tells a transfer without any response apart
    // from an error status.
    long status = 0;
    std::string errorBody;
    HttpClient{}.send(
        request, [&](const HttpResponseHead& head) { status = head.status; },
        [&](std::string_view chunk) {
            // Only a 200 body is read as an event stream; the body of any other status is kept for
            // the error message.
            if (status == 200) {
                stream.feed(chunk, stop);
            } else {
                // Written as a subtraction from the limit so no sum can overflow. errorBody never
                // grows past the limit, so the difference cannot go below zero.
                if (chunk.size() > HttpClient::defaultMaxBody - errorBody.size()) {
                    throw HttpError(HttpError::Kind::bodyTooLarge, "response body larger than " +
                                                                       std::to_string(HttpClient::defaultMaxBody) +
                                                                       " bytes");
                }
                errorBody.append(chunk);
            }
        },
        stop);
    if (status == 0) throw AnalystError::invalidResponse("no HTTP response");
    if (status != 200) throw AnalystError::http(status, bodyAsLines(errorBody));
    // finish builds the Turn from everything fed; it runs only after send has returned.
    return stream.finish(stop);
}

std::vector<std::string> ClaudeAPIAnalyst::listModels(const std::string& apiKey, const std::string& baseURL,
                                                       std::stop_token stop, Timing timing) {
    auto request = HttpRequest::get(endpoint(baseURL, "v1/models"),
                                    {{"x-api-key", apiKey}, {"anthropic-version", apiVersion}},
                                    HttpLimits::within(timing.listModelsLimit));
    request.carriesSecret = true;
    // The whole body is read in one fetch, bounded by defaultMaxBody.
    const auto response = HttpClient{}.fetch(request, HttpClient::defaultMaxBody, std::move(stop));
    if (response.status == 0) throw AnalystError::invalidResponse("no HTTP response");
    if (response.status != 200) throw AnalystError::http(response.status, decodingUTF8Lossy(response.body));

    const JSONValue document = JSONValue::parse(response.body);
    std::vector<std::string> models;
    const JSONValue* data = document["data"];
    // A missing or non-array "data" gives an empty list, not an error. Elements that are not
    // objects or lack a string "id" are skipped.
    if (data == nullptr || data->ifArray() == nullptr) return models;
    for (const auto& element : *data->ifArray()) {
        if (element.ifObject() == nullptr) continue;
        const JSONValue* id = element["id"];
        if (id != nullptr && id->ifString() != nullptr) models.push_back(*id->ifString());
    }
    return models;
}

}  // namespace veyra
