/*
 * Rebuilds one Claude API turn from its server-sent event stream, read chunk by chunk: its text,
 * content blocks, model, stop reason and token counts. `feed` cuts chunks into lines, `line`
 * gathers each event's name and data fields, and a blank line (or `finish`) hands the event to
 * `dispatch`, which parses its JSON and updates `turn_` and the per-index `SSEBlock`s. `finish`
 * flushes the last line and event, then turns every block into a JSON object and collects the text
 * of the text blocks. Limits on line length, event size, streamed bytes, held bytes (within
 * `conversationRoom_`) and block count throw `invalidResponse`, and the stop token is looked at
 * between lines and inside parses.
 */
#include "VeyraCore/Analyst/ClaudeEventStream.hpp"

#include <limits>
#include <optional>

#include "VeyraCore/Analyst/AnalystError.hpp"
#include "VeyraCore/Support/Error.hpp"

namespace veyra {

// Gathers streamed text outside the JSON object so a delta is a string append. The first delta is
// seeded with the member's current string: a block that started with text "Hel" and gets "lo" ends
// with "Hello".
void SSEBlock::append(std::string_view key, std::string_view text) {
    auto growingMember = growing.find(key);
    if (growingMember == growing.end()) {
        std::string value;
        if (auto found = object.find(key); found != object.end()) {
            if (const auto* current = found->second.ifString()) value = *current;
        }
        growingMember = growing.emplace(std::string(key), std::move(value)).first;
    }
    growingMember->second.append(text);
}

// The growing text is dropped so that `finished` cannot write stale text over the value set here.
void SSEBlock::set(std::string_view key, JSONValue value) {
    if (auto growingMember = growing.find(key); growingMember != growing.end()) growing.erase(growingMember);
    object.insert_or_assign(std::string(key), std::move(value));
}

// Callable only on an rvalue, since it moves the texts and the object out; a gathered text
// replaces whatever the object held under that key.
JSONValue::Object SSEBlock::finished() && {
    for (auto& [key, text] : growing) object.insert_or_assign(key, JSONValue(std::move(text)));
    growing.clear();
    return std::move(object);
}

namespace {

const std::string lineTooLong = "event stream line too long";
const std::string eventTooLarge = "event too large";
const std::string answerTooLong = "answer too long";
const std::string tooManyBlocks = "too many content blocks";
const std::string stoppedTwice = "content block stopped twice";
const std::string unknownBlockStopped = "stop for an unknown content block";
const std::string signatureNotText = "signature is not a string";
const std::string conversationTooLong = "conversation too long";

// A map's node besides its key's text and its value: the tree's links and the key's string.
constexpr std::size_t memberNodeBytes = 4 * sizeof(void*) + sizeof(std::string);

// What a value costs a conversation, node by node (ClaudeEventStream::footprint).
class Footprint final : public JSONValue::Measure {
public:
    std::size_t node() const override { return sizeof(JSONValue); }
    // A string is charged as printed in JSON with its two quotes: "ab" costs 4.
    std::size_t text(std::string_view text) const override { return ClaudeEventStream::printedLength(text) + 2; }
    std::size_t member(std::string_view key) const override {
        // The 3 is the key's two quotes and its colon.
        return memberNodeBytes + ClaudeEventStream::printedLength(key) + 3;
    }
};

// One shared measure, passed to `parseWithin` so that a parse is charged as `footprint` charges.
const Footprint footprintMeasure;

// Trims every space and tab at both ends of a field value.
std::string_view trimmingSpacesAndTabs(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Gives null for a null or non-object value, so lookups chain: `stringMember(objectMember(p, "a"),
// "b")` is absent when any step is missing.
const JSONValue* member(const JSONValue* value, std::string_view key) {
    if (value == nullptr || value->ifObject() == nullptr) return nullptr;
    return (*value)[key];
}

const JSONValue* objectMember(const JSONValue* value, std::string_view key) {
    const JSONValue* found = member(value, key);
    return found != nullptr && found->ifObject() != nullptr ? found : nullptr;
}

std::optional<std::string> stringMember(const JSONValue* value, std::string_view key) {
    const JSONValue* found = member(value, key);
    if (found == nullptr || found->ifString() == nullptr) return std::nullopt;
    return *found->ifString();
}

// A finite number within the signed 64-bit range, its fraction dropped; absent for anything else.
std::optional<int64_t> integerMember(const JSONValue* value, std::string_view key) {
    const JSONValue* found = member(value, key);
    if (found == nullptr) return std::nullopt;
    if (auto exact = found->exactInteger()) return exact;
    return found->intValue();
}

}  // namespace

// `conversationRoom` bounds the bytes all held blocks and inputs may cost together.
ClaudeEventStream::ClaudeEventStream(TextHandler onText, std::size_t conversationRoom)
    : onText_(std::move(onText)), conversationRoom_(conversationRoom) {}

// Saturating sum: the sign of `b` tells which bound was crossed, so INT64_MAX - 1 plus 5 gives
// INT64_MAX instead of wrapping.
int64_t ClaudeEventStream::addingTokens(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    }
    return sum;
}

// An upper bound on the text's JSON-escaped length: `a"` plus a newline gives 3 + 1 + 5 = 9.
std::size_t ClaudeEventStream::printedLength(std::string_view text) {
    std::size_t length = text.size();
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            length += 1;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            length += 5;  // a six-byte escape at most
        }
    }
    return length;
}

std::size_t ClaudeEventStream::footprint(const JSONValue& value) { return footprintMeasure.of(value); }

void ClaudeEventStream::holding(std::size_t& held, std::size_t bytes, std::size_t room) {
    // Written so nothing wraps: with held 90 and room 100, bytes 11 exceeds the 10 left and
    // throws, bytes 10 fits.
    if (held > room || bytes > room - held) throw AnalystError::invalidResponse(conversationTooLong);
    held += bytes;
}

// Lines end at LF, CR or CRLF; `afterCarriageReturn_` outlives the call, so a CRLF split across
// two chunks still ends only one line.
void ClaudeEventStream::feed(std::string_view chunk, std::stop_token stop) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        const char c = chunk[i];
        // Only an LF right after the CR, with nothing gathered since, is swallowed; otherwise it
        // ends a line of its own.
        if (c == '\n' && afterCarriageReturn_ && i == start && partialLine_.empty()) {
            // The line feed of a carriage return that ended the previous line.
            afterCarriageReturn_ = false;
            start = i + 1;
            continue;
        }
        // Any other character means the next LF is a line end again.
        afterCarriageReturn_ = false;
        if (c != '\n' && c != '\r') continue;
        // A line may end an event, and one event may cost a parse: the stop is looked at between them, not only
        // between chunks, however many events a chunk holds.
        if (stop.stop_requested()) throw AnalystError::cancelled();
        std::string_view text = chunk.substr(start, i - start);
        // The limit covers the part carried over from earlier chunks too; the subtraction cannot
        // wrap because `partialLine_` is never let past `maxLineBytes`.
        if (text.size() > maxLineBytes - partialLine_.size()) throw AnalystError::invalidResponse(lineTooLong);
        if (!partialLine_.empty()) {
            partialLine_.append(text);
            // A moved-from string is left in an unspecified state, hence the `clear`.
            const std::string whole = std::move(partialLine_);
            partialLine_.clear();
            line(whole, stop);
        } else {
            line(text, stop);
        }
        afterCarriageReturn_ = c == '\r';
        start = i + 1;
    }
    // An unterminated tail waits in `partialLine_` for the next chunk or for `finish`.
    const std::string_view rest = chunk.substr(start);
    if (rest.size() > maxLineBytes - partialLine_.size()) throw AnalystError::invalidResponse(lineTooLong);
    partialLine_.append(rest);
}

// An unterminated last line and an event with no blank line after it are still handled.
// `turn_.text` is rebuilt from the text blocks, so text a block started with counts too; the turn
// is moved out, leaving the stream spent.
ClaudeAPITurn ClaudeEventStream::finish(std::stop_token stop) {
    if (!partialLine_.empty()) {
        const std::string last = std::move(partialLine_);
        partialLine_.clear();
        line(last, stop);
    }
    dispatch(stop);

    turn_.content.clear();
    turn_.text.clear();
    turn_.content.reserve(blocks_.size());
    for (auto& [index, block] : blocks_) {
        if (stop.stop_requested()) throw AnalystError::cancelled();
        JSONValue asValue(std::move(block).finished());
        if (stringMember(&asValue, "type") == "text") {
            if (const JSONValue* text = member(&asValue, "text"); text != nullptr && text->ifString() != nullptr)
                turn_.text += *text->ifString();
        }
        turn_.content.push_back(std::move(asValue));
    }
    blocks_.clear();
    return std::move(turn_);
}

// Each data line counts one extra byte for the joining newline: lines "ab" and "cd" count 2 and
// then 3, the 5 bytes of "ab\ncd".
void ClaudeEventStream::line(std::string_view text, const std::stop_token& stop) {
    if (text.empty()) {
        dispatch(stop);
    } else if (text.starts_with("event:")) {
        pendingName_ = std::string(trimmingSpacesAndTabs(text.substr(6)));
    } else if (text.starts_with("data:")) {
        const std::string_view data = trimmingSpacesAndTabs(text.substr(5));
        const std::size_t joined = (pendingData_.empty() ? 0 : 1) + data.size();
        if (joined > maxEventDataBytes - pendingDataBytes_) throw AnalystError::invalidResponse(eventTooLarge);
        pendingDataBytes_ += joined;
        pendingData_.emplace_back(data);
    }
    // Comments and other fields mean nothing here.
}

// An event name with no data is dropped.
void ClaudeEventStream::dispatch(const std::stop_token& stop) {
    if (pendingData_.empty()) {
        pendingName_.clear();
        return;
    }
    std::string joined;
    joined.reserve(pendingDataBytes_);
    for (std::size_t i = 0; i < pendingData_.size(); ++i) {
        if (i > 0) joined += '\n';
        joined += pendingData_[i];
    }
    std::string type = std::move(pendingName_);
    pendingName_.clear();
    pendingData_.clear();
    pendingDataBytes_ = 0;

    // One event may carry megabytes of values: its parse looks at the stop as it goes.
    std::optional<JSONValue> parsed;
    try {
        parsed = JSONValue::parseWithin(joined, {.stop = stop});
    } catch (const DecodingError&) {
        return;  // not JSON: the event is dropped
    }
    // No room is given to this parse, so an empty result is taken as the stop.
    if (!parsed) throw AnalystError::cancelled();
    const JSONValue payload = std::move(*parsed);
    // The payload's own "type" overrides the `event:` name.
    if (auto named = stringMember(&payload, "type")) type = std::move(*named);

    if (type == "message_start") {
        const JSONValue* message = objectMember(&payload, "message");
        turn_.model = stringMember(message, "model");
        const JSONValue* usage = objectMember(message, "usage");
        // The input count sums plain, cache-read and cache-creation tokens, each saturating.
        for (const char* count : {"input_tokens", "cache_read_input_tokens", "cache_creation_input_tokens"}) {
            turn_.inputTokens = addingTokens(turn_.inputTokens, integerMember(usage, count).value_or(0));
        }
    } else if (type == "content_block_start") {
        const auto index = integerMember(&payload, "index");
        const JSONValue* block = objectMember(&payload, "content_block");
        // A start without an index or an object block is ignored.
        if (!index || !block) return;
        // A block may start with its text, or members as large: it counts by the data that carried it, and by
        // what it holds once read.
        streamed(joined.size());
        // The cap applies to new indices only; a start for a known index replaces that block.
        if (blocks_.size() >= maxContentBlocks && !blocks_.contains(*index))
            throw AnalystError::invalidResponse(tooManyBlocks);
        held(footprint(*block));
        blocks_.insert_or_assign(*index, SSEBlock{.object = *block->ifObject(), .partialJSON = {}});
    } else if (type == "content_block_delta") {
        const auto index = integerMember(&payload, "index");
        if (!index) return;
        const auto found = blocks_.find(*index);
        const JSONValue* delta = objectMember(&payload, "delta");
        const auto deltaType = stringMember(delta, "type");
        if (found == blocks_.end() || !deltaType) return;
        SSEBlock& block = found->second;
        // Counted as raw streamed bytes and as printed held bytes; `onText_` gets the whole text
        // so far, not the fragment.
        if (*deltaType == "text_delta") {
            const auto fragment = stringMember(delta, "text").value_or("");
            streamed(fragment.size());
            held(printedLength(fragment));
            block.append("text", fragment);
            turn_.text += fragment;
            if (onText_) onText_(turn_.text);
        } else if (*deltaType == "input_json_delta") {
            const auto fragment = stringMember(delta, "partial_json").value_or("");
            streamed(fragment.size());
            held(fragment.size());
            block.partialJSON += fragment;
        } else if (*deltaType == "thinking_delta") {
            const auto fragment = stringMember(delta, "thinking").value_or("");
            streamed(fragment.size());
            held(printedLength(fragment));
            block.append("thinking", fragment);
        } else if (*deltaType == "signature_delta") {
            // Replaced, not appended, yet every delta's bytes count once: so do as many blocks' signatures.
            const JSONValue* signature = member(delta, "signature");
            if (signature == nullptr) {
                // An absent signature is set to a JSON null.
                block.set("signature", JSONValue());
            } else if (const auto* text = signature->ifString()) {
                streamed(text->size());
                held(printedLength(*text));
                block.set("signature", *text);
            } else {
                throw AnalystError::invalidResponse(signatureNotText);
            }
        }
    } else if (type == "content_block_stop") {
        const auto index = integerMember(&payload, "index");
        if (!index) return;
        const auto found = blocks_.find(*index);
        if (found == blocks_.end()) throw AnalystError::invalidResponse(unknownBlockStopped);
        SSEBlock& block = found->second;
        // The input is read once, at the first stop: a stop repeated would read it again and again.
        if (block.stopped) throw AnalystError::invalidResponse(stoppedTwice);
        block.stopped = true;
        if (!block.partialJSON.empty()) {
            // Held parsed, an input may take many times its text: it is built within the room the conversation
            // leaves, and past it only read on, to tell it from text that is not JSON (an empty input whatever its
            // length). So a refused input costs about a reading of it, and the stop is looked at as it goes.
            std::optional<JSONValue> input;
            try {
                input = JSONValue::parseWithin(
                    block.partialJSON,
                    {.measure = &footprintMeasure,
                     .room = heldBytes_ < conversationRoom_ ? conversationRoom_ - heldBytes_ : 0,
                     .stop = stop});
            } catch (const DecodingError&) {
                // Text that is not JSON becomes an empty input.
                input = JSONValue::object();
            }
            // Swapping with an empty string frees the buffer, which `clear` would keep.
            std::string().swap(block.partialJSON);
            // No value means the stop was requested or the room ran out.
            if (!input) {
                if (stop.stop_requested()) throw AnalystError::cancelled();
                throw AnalystError::invalidResponse(conversationTooLong);
            }
            held(footprint(*input));
            block.set("input", std::move(*input));
        } else if (const auto blockType = block.object.find("type");
                   blockType != block.object.end() && blockType->second == JSONValue("tool_use") &&
                   !block.object.contains("input")) {
            block.set("input", JSONValue::object());
        }
    } else if (type == "message_delta") {
        const JSONValue* delta = objectMember(&payload, "delta");
        // A delta without a stop reason keeps the earlier one, while the refusal category is
        // replaced each time, absent included.
        if (auto reason = stringMember(delta, "stop_reason")) turn_.stopReason = std::move(reason);
        turn_.refusalCategory = stringMember(objectMember(delta, "stop_details"), "category");
        turn_.outputTokens = addingTokens(turn_.outputTokens,
                                           integerMember(objectMember(&payload, "usage"), "output_tokens").value_or(0));
    } else if (type == "error") {
        throw AnalystError::invalidResponse(
            stringMember(objectMember(&payload, "error"), "message").value_or("stream error"));
    }
}

void ClaudeEventStream::streamed(std::size_t bytes) {
    // Caps the bytes streamed over the whole turn, in the same non-wrapping form as `holding`.
    if (bytes > maxTurnTextBytes - streamedBytes_) throw AnalystError::invalidResponse(answerTooLong);
    streamedBytes_ += bytes;
}

}  // namespace veyra
