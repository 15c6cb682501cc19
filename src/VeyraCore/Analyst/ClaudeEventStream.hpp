#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
    // stream (the blocks as they start, with their text, and their text, thinking and tool input fragments
    // together), and the most content blocks a turn may open. Beyond one, the answer is refused.
    static constexpr std::size_t maxLineBytes = 8u * 1024u * 1024u;
    static constexpr std::size_t maxEventDataBytes = 8u * 1024u * 1024u;
    static constexpr std::size_t maxTurnTextBytes = 8u * 1024u * 1024u;
    static constexpr std::size_t maxContentBlocks = 4096;

    // Receives the turn's text so far after every text fragment; may throw to stop the read.
    using TextHandler = std::function<void(const std::string& textSoFar)>;

    explicit ClaudeEventStream(TextHandler onText = {});

    // Reads the chunk's complete lines; throws AnalystError::invalidResponse for an "error" event (with its message
    // or "stream error") and when a cap is passed, after which the stream must not be fed again.
    void feed(std::string_view chunk);

    // The stream ended: reads a last line without terminator, handles the pending event and returns the finished
    // turn, its blocks moved into it. Throws as feed does, and AnalystError::cancelled when the token asks to stop
    // while the blocks are joined. The stream is spent afterwards.
    ClaudeAPITurn finish(std::stop_token stop = {});

    // a + b, held at the ends of the 64-bit range instead of overflowing: how token counts are summed.
    static int64_t addingTokens(int64_t a, int64_t b);

    // The bytes held for the line not yet ended and the event not yet dispatched.
    std::size_t pendingBytes() const { return partialLine_.size() + pendingDataBytes_; }

private:
    void line(std::string_view text);
    void dispatch();
    void streamed(std::size_t bytes);

    TextHandler onText_;
    std::string partialLine_;
    bool afterCarriageReturn_ = false;  // a line feed that follows is part of the same terminator
    std::string pendingName_;
    std::vector<std::string> pendingData_;
    std::size_t pendingDataBytes_ = 0;  // the data lines joined: their bytes and the line feeds between them
    std::size_t streamedBytes_ = 0;     // text, thinking and tool input of the turn
    std::map<int64_t, SSEBlock> blocks_;
    ClaudeAPITurn turn_;
};

}  // namespace veyra
