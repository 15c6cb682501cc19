/*
 * Talks to a model server on the local machine over its JSON chat interface. analyze and reply
 * both go through chat, which posts the whole message list to "api/chat" under one time limit.
 * chat reads the assistant's content from the reply and returns it with the list extended by that
 * answer. sessionOf stores that list as the session payload, so a follow-up resends the entire
 * conversation. isReachable is separate: it only checks that "api/tags" answers 200, stopping the
 * transfer once the head arrives.
 */
#include "VeyraCore/Analyst/LocalModelAnalyst.hpp"

#include "VeyraCore/Analyst/AnalystError.hpp"
#include "VeyraCore/Analyst/AnalystPrompt.hpp"
#include "VeyraCore/Support/HttpClient.hpp"
#include "VeyraCore/Support/UTF8Decoding.hpp"

namespace veyra {

namespace {

constexpr auto reachabilityLimit = std::chrono::seconds(2);

std::string endpoint(const std::string& baseURL, std::string_view path) {
    auto url = HttpAddress::appendingPathComponent(baseURL, path);
    // An address that cannot take the path fails before any request is sent, with the base URL in
    // the message.
    if (!url) throw HttpError(HttpError::Kind::invalidAddress, "unsupported URL: " + baseURL);
    return *url;
}

// Built member by member: a list of members would copy the content, which may be many MiB.
JSONValue chatMessage(const char* role, std::string content) {
    JSONValue::Object message;
    message.emplace("role", JSONValue(role));
    message.emplace("content", JSONValue(std::move(content)));
    return JSONValue(std::move(message));
}

// Thrown from the head handler to end a transfer whose body is not wanted.
struct HeadSeen {};

}  // namespace

LocalModelAnalyst::LocalModelAnalyst(std::string baseURL, std::string model, std::chrono::milliseconds hardTimeout)
    : baseURL_(std::move(baseURL)), model_(std::move(model)), hardTimeout_(hardTimeout) {}

std::string LocalModelAnalyst::id() const { return AnalystID::local; }

std::chrono::seconds LocalModelAnalyst::requestTimeout() const {
    return std::chrono::duration_cast<std::chrono::seconds>(hardTimeout_);
}

bool LocalModelAnalyst::isReachable(const std::string& baseURL, std::stop_token stop) {
    try {
        const auto url = HttpAddress::appendingPathComponent(baseURL, "api/tags");
        if (!url) return false;
        const auto limits = HttpLimits::within(reachabilityLimit);
        long status = 0;
        try {
            HttpClient{}.send(
                HttpRequest::get(*url, {}, limits),
                [&status](const HttpResponseHead& head) {
                    status = head.status;
                    // Throwing here ends the transfer right after the head, so the body is never
                    // read; the status has already been recorded.
                    throw HeadSeen{};
                },
                {}, std::move(stop));
        } catch (const HeadSeen&) {
        }
        // If the head never arrives, the status stays 0; a failure of any kind, caught below, also
        // reads as unreachable.
        return status == 200;
    } catch (...) {
        return false;
    }
}

std::pair<std::string, JSONValue::Array> LocalModelAnalyst::chat(JSONValue::Array messages, bool json,
                                                                 std::stop_token stop) const {
    JSONValue::Object body{
        {"model", JSONValue(model_)}, {"messages", JSONValue(messages)}, {"stream", JSONValue(false)}};
    if (json) body.emplace("format", JSONValue("json"));

    // The whole seconds convert back to milliseconds, so the truncation holds: a hard time-out of
    // 2500 ms gives a 2000 ms limit.
    const std::chrono::milliseconds limit = requestTimeout();
    auto response = HttpClient{}.fetch(
        HttpRequest::post(endpoint(baseURL_, "api/chat"), AnalystPrompt::printedJSON(JSONValue(std::move(body))),
                          {{"content-type", "application/json"}},
                          HttpLimits::within(limit)),
        HttpClient::defaultMaxBody, std::move(stop));
    // A non-200 body is reported as text, with bytes that are not UTF-8 replaced rather than
    // refused.
    if (response.status != 200) throw AnalystError::http(response.status, decodingUTF8Lossy(response.body));

    // An answer may be many MiB: its text is held once at a time, first as received, then as parsed, then alone.
    std::string answer;
    {
        JSONValue document = JSONValue::parse(response.body);
        // Swapping with an empty string releases the body's storage, not just its contents, before
        // the answer is moved out.
        std::string().swap(response.body);
        if (auto* members = document.ifObject()) {
            if (auto message = members->find("message"); message != members->end()) {
                if (auto* fields = message->second.ifObject()) {
                    if (auto content = fields->find("content"); content != fields->end()) {
                        // Any other shape of reply leaves the answer empty. Moving the string out
                        // of the parsed document avoids a second copy of a large answer.
                        if (auto* text = content->second.ifString()) answer = std::move(*text);
                    }
                }
            }
        }
    }
    messages.push_back(chatMessage("assistant", answer));
    return {std::move(answer), std::move(messages)};
}

AnalystSession LocalModelAnalyst::sessionOf(JSONValue::Array conversation) const {
    return AnalystSession{.engine = id(), .model = model_, .payload = JSONValue(std::move(conversation))};
}

AnalysisResult LocalModelAnalyst::analyze(const AnalysisRequest& request, const AnalystToolRunner&,
                                          const AnalysisEventHandler& onEvent, std::stop_token stop) {
    // The handler may be empty, so every call to it is checked.
    if (onEvent) onEvent(AnalysisEvent::started(model_));
    JSONValue::Array messages{
        chatMessage("system", std::string(AnalystPrompt::systemPrompt) + "\n\n" + AnalystPrompt::schemaInstruction()),
        chatMessage("user", AnalystPrompt::userMessage(request.bundle))};
    // JSON mode is asked for only here, since the verdict must be parsed; follow-up replies are
    // free text.
    auto [answer, conversation] = chat(std::move(messages), true, std::move(stop));
    auto verdict = AnalystPrompt::readVerdict(answer);
    return AnalysisResult{.verdict = std::move(verdict),
                          .model = model_,
                          .inputTokens = 0,
                          .outputTokens = 0,
                          .costUSD = 0,
                          .session = sessionOf(std::move(conversation)),
                          .toolCalls = {}};
}

ChatReply LocalModelAnalyst::reply(const std::string& question, const AnalystSession& session,
                                   const AnalysisRequest&, const AnalystToolRunner&,
                                   const AnalysisEventHandler& onEvent, std::stop_token stop) {
    JSONValue::Array conversation;
    // A payload that is not an array starts a fresh conversation holding only the question.
    if (const auto* stored = session.payload.ifArray()) conversation = *stored;
    conversation.push_back(chatMessage("user", question));
    auto [answer, longer] = chat(std::move(conversation), false, std::move(stop));
    // The text arrives as one event, after the whole answer, since the request is not streamed.
    if (onEvent) onEvent(AnalysisEvent::text(answer));
    return ChatReply{.text = std::move(answer),
                     .session = sessionOf(std::move(longer)),
                     .inputTokens = 0,
                     .outputTokens = 0,
                     .costUSD = 0,
                     .toolCalls = {}};
}

}  // namespace veyra
