#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "VeyraCore/Analyst/ClaudeAPITurn.hpp"
#include "VeyraCore/Analyst/SSEBlock.hpp"

namespace veyra {

// Reads the server-sent events of one Claude Messages API answer into a turn. Fed the body in chunks as they
// arrive (a line may end in one chunk and its line feed arrive in the next); holds only the current event's data
// lines and the turn's blocks, each within a cap far above any real answer, so a peer cannot fill the memory. Not
// thread-safe: one stream is read by one thread.
class ClaudeEventStream {
public:
    // The longest line, the most data one event may carry (its data lines joined), the most text a turn may
    // stream (the blocks as they start, with their text, and their text, thinking, signature and tool input
    // fragments together), and the most content blocks a turn may open. Beyond one, the answer is refused.
    static constexpr std::size_t maxLineBytes = 8u * 1024u * 1024u;
    static constexpr std::size_t maxEventDataBytes = 8u * 1024u * 1024u;
    static constexpr std::size_t maxTurnTextBytes = 8u * 1024u * 1024u;
    static constexpr std::size_t maxContentBlocks = 4096;

    // Receives the turn's text so far after every text fragment; may throw to stop the read.
    using TextHandler = std::function<void(const std::string& textSoFar)>;

    // `conversationRoom`: the footprint the turn's blocks may reach, what is left of the conversation's budget.
    explicit ClaudeEventStream(TextHandler onText = {},
                               std::size_t conversationRoom = std::numeric_limits<std::size_t>::max());

    // Reads the chunk's complete lines; throws AnalystError::invalidResponse for an "error" event (with its message
    // or "stream error"), for a stop of a block that has stopped or never started, for a signature that is not
    // text, and when a cap is passed, after which the stream must not be fed again. Looks at the token before
    // every line and before every value an event's parse builds, so a chunk of many events, or one large event,
    // ends as soon as it asks to stop (AnalystError::cancelled).
    void feed(std::string_view chunk, std::stop_token stop = {});

    // The stream ended: reads a last line without terminator, handles the pending event and returns the finished
    // turn, its blocks moved into it. Throws as feed does, and AnalystError::cancelled when the token asks to stop
    // while the blocks are joined. The stream is spent afterwards.
    ClaudeAPITurn finish(std::stop_token stop = {});

    // a + b, held at the ends of the 64-bit range instead of overflowing: how token counts are summed.
    static int64_t addingTokens(int64_t a, int64_t b);

    // What a value costs a conversation: every value its node, every member its node and its key, every text and
    // key as many bytes as it takes printed in JSON. It is at least what the value holds, and what it sends but for
    // bytes that are not UTF-8 (three each once replaced), so one budget of it bounds a conversation both in memory
    // and on the wire.
    static std::size_t footprint(const JSONValue& value);
    // The bytes a text takes printed inside a JSON string (without its quotes).
    static std::size_t printedLength(std::string_view text);
    // Adds `bytes` to what a conversation holds, `held`, within `room`; refuses with AnalystError::invalidResponse
    // "conversation too long" past it, leaving `held` as it was.
    static void holding(std::size_t& held, std::size_t bytes, std::size_t room);

    // The bytes held for the line not yet ended and the event not yet dispatched.
    std::size_t pendingBytes() const { return partialLine_.size() + pendingDataBytes_; }

private:
    void line(std::string_view text, const std::stop_token& stop);
    void dispatch(const std::stop_token& stop);
    void streamed(std::size_t bytes);
    void held(std::size_t bytes) { holding(heldBytes_, bytes, conversationRoom_); }

    TextHandler onText_;
    std::string partialLine_;
    bool afterCarriageReturn_ = false;  // a line feed that follows is part of the same terminator
    std::string pendingName_;
    std::vector<std::string> pendingData_;
    std::size_t pendingDataBytes_ = 0;  // the data lines joined: their bytes and the line feeds between them
    std::size_t streamedBytes_ = 0;     // text, thinking, signatures and tool input of the turn
    std::size_t conversationRoom_;
    std::size_t heldBytes_ = 0;  // the footprint of the blocks as they were started and grew
    std::map<int64_t, SSEBlock> blocks_;
    ClaudeAPITurn turn_;
};

}  // namespace veyra
