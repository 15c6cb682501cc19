#include <gtest/gtest.h>

#include <limits>
#include <stop_token>
#include <tuple>

#include "VeyraCore/Analyst/AnalystError.hpp"
#include "VeyraCore/Analyst/ClaudeEventStream.hpp"
#include "support/HeapPeak.hpp"

using namespace veyra;
using veyra::test::HeapPeak;

namespace {

// Feeds the text in pieces of `size` bytes (all at once for 0) and finishes the stream.
ClaudeAPITurn read(std::string_view text, std::size_t size = 0, std::vector<std::string>* texts = nullptr) {
    ClaudeEventStream stream([texts](const std::string& soFar) {
        if (texts) texts->push_back(soFar);
    });
    if (size == 0) size = text.size() + 1;
    for (std::size_t at = 0; at < text.size(); at += size) stream.feed(text.substr(at, size));
    return stream.finish();
}

std::string event(const std::string& name, const std::string& data) {
    return "event: " + name + "\ndata: " + data + "\n\n";
}

std::string blockStart(int index, const std::string& block) {
    return event("content_block_start",
                 R"({"type":"content_block_start","index":)" + std::to_string(index) + R"(,"content_block":)" + block + "}");
}

std::string delta(int index, const std::string& delta) {
    return event("content_block_delta",
                 R"({"type":"content_block_delta","index":)" + std::to_string(index) + R"(,"delta":)" + delta + "}");
}

std::string textDelta(int index, const std::string& text) {
    return delta(index, R"({"type":"text_delta","text":")" + text + R"("})");
}

std::string blockStop(int index) {
    return event("content_block_stop", R"({"type":"content_block_stop","index":)" + std::to_string(index) + "}");
}

// Text, tool use, text: the answer of a model that thinks aloud around a tool call.
const std::string mixedAnswer =
    event("message_start",
          R"({"type":"message_start","message":{"model":"claude-opus-5-20260301","usage":{"input_tokens":100,"cache_read_input_tokens":20,"cache_creation_input_tokens":5,"output_tokens":1}}})") +
    event("ping", R"({"type":"ping"})") + blockStart(0, R"({"type":"text","text":""})") + textDelta(0, "Let me ") +
    textDelta(0, "check.") + blockStop(0) +
    blockStart(1, R"({"type":"tool_use","id":"toolu_1","name":"lookup_publisher","input":{}})") +
    delta(1, R"({"type":"input_json_delta","partial_json":"{\"team_"})") +
    delta(1, R"({"type":"input_json_delta","partial_json":"id\": \"BJ4HAAB9B3\"}"})") + blockStop(1) +
    blockStart(2, R"({"type":"text","text":""})") + textDelta(2, " Done.") + blockStop(2) +
    event("message_delta", R"({"type":"message_delta","delta":{"stop_reason":"tool_use"},"usage":{"output_tokens":42}})") +
    event("message_stop", R"({"type":"message_stop"})");

}  // namespace

TEST(ClaudeEventStream, AssemblesTextAndToolBlocksInIndexOrder) {
    std::vector<std::string> texts;
    const auto turn = read(mixedAnswer, 0, &texts);
    EXPECT_EQ(texts, (std::vector<std::string>{"Let me ", "Let me check.", "Let me check. Done."}));
    EXPECT_EQ(turn.text, "Let me check. Done.");
    EXPECT_EQ(turn.model, "claude-opus-5-20260301");
    EXPECT_EQ(turn.inputTokens, 125);
    EXPECT_EQ(turn.outputTokens, 42);
    EXPECT_EQ(turn.stopReason, "tool_use");
    EXPECT_EQ(turn.refusalCategory, std::nullopt);
    ASSERT_EQ(turn.content.size(), 3u);
    EXPECT_EQ(turn.content[0], JSONValue::parse(R"({"type":"text","text":"Let me check."})"));
    EXPECT_EQ(turn.content[1], JSONValue::parse(
                                   R"({"type":"tool_use","id":"toolu_1","name":"lookup_publisher","input":{"team_id":"BJ4HAAB9B3"}})"));
    EXPECT_EQ(turn.content[2], JSONValue::parse(R"({"type":"text","text":" Done."})"));
}

TEST(ClaudeEventStream, LinesMayEndInAnyWayAndSplitAnywhere) {
    const auto expected = read(mixedAnswer);
    std::string crlf, cr;
    for (char c : mixedAnswer) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        cr += c == '\n' ? '\r' : c;
    }
    for (const std::string& text : {mixedAnswer, crlf, cr}) {
        for (std::size_t size : {1u, 2u, 3u, 7u, 64u}) {
            SCOPED_TRACE(size);
            std::vector<std::string> texts;
            EXPECT_EQ(read(text, size, &texts), expected);
            EXPECT_EQ(texts.back(), "Let me check. Done.");
        }
    }
    // A carriage return at the end of one chunk and its line feed at the start of the next end one line.
    ClaudeEventStream stream;
    stream.feed("data: {\"type\":\"message_start\",\"message\":{\"model\":\"m\"}}\r");
    stream.feed("\ndata: {\"type\":\"content_block_start\",\"index\":0,\"content_block\":{\"type\":\"text\"}}\r");
    stream.feed("\n\r\n");
    const auto turn = stream.finish();
    EXPECT_EQ(turn.model, std::nullopt);  // the two data lines were one event, which is not JSON
    EXPECT_TRUE(turn.content.empty());
}

TEST(ClaudeEventStream, FramingRules) {
    // Data split over two lines is joined with a line feed; the payload's type wins over the event name; a
    // payload without type takes the event name; comments and other fields are ignored; the last event needs no
    // empty line.
    const auto turn = read(
        ": keep-alive comment\n"
        "id: 7\n"
        "event: message_start\n"
        "data: {\"message\":\n"
        "data:\t{\"model\": \"split\"}}  \n"
        "\n"
        "event: ping\n"
        "data: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"end_turn\"}}\n"
        "\n"
        "event: content_block_start\n"
        "data: nonsense\n"
        "\n"
        "event:  content_block_start \n"
        "data: {\"index\":0,\"content_block\":{\"type\":\"text\",\"text\":\"a\"}}\n"
        "\n"
        "event: content_block_delta\n"
        "data: {\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"b\"}}");
    EXPECT_EQ(turn.model, "split");
    EXPECT_EQ(turn.stopReason, "end_turn");
    EXPECT_EQ(turn.text, "ab");
    ASSERT_EQ(turn.content.size(), 1u);
}

TEST(ClaudeEventStream, BlockEdgeCases) {
    const auto turn = read(
        // Started in the order 3, 1; a delta for an index that never started and one without a number do nothing.
        blockStart(3, R"({"type":"tool_use","id":"b","name":"t"})") +
        blockStart(1, R"({"type":"tool_use","id":"a","name":"t","input":{"kept":true}})") +
        textDelta(9, "lost") +
        event("content_block_delta", R"({"type":"content_block_delta","index":"1","delta":{"type":"text_delta","text":"x"}})") +
        blockStop(3) + blockStop(1) +
        // Input fragments that do not parse give an empty object.
        blockStart(4, R"({"type":"tool_use","id":"c","name":"t","input":{"q":1}})") +
        delta(4, R"({"type":"input_json_delta","partial_json":"{\"q\":"})") + blockStop(4) +
        // Thinking, its signature (replaced, not appended), an unknown delta, a signature delta without signature.
        blockStart(5, R"({"type":"thinking","thinking":"","signature":""})") +
        delta(5, R"({"type":"thinking_delta","thinking":"hm"})") +
        delta(5, R"({"type":"thinking_delta","thinking":"m"})") +
        delta(5, R"({"type":"signature_delta","signature":"s1"})") +
        delta(5, R"({"type":"signature_delta","signature":"s2"})") + delta(5, R"({"type":"citations_delta"})") +
        blockStop(5) + blockStart(6, R"({"type":"thinking"})") + delta(6, R"({"type":"signature_delta"})") +
        blockStart(7, R"({"type":"server_tool_use","id":"w","name":"web_search","input":{"query":"zoom"}})") +
        blockStop(7));
    ASSERT_EQ(turn.content.size(), 6u);
    EXPECT_EQ(turn.content[0], JSONValue::parse(R"({"type":"tool_use","id":"a","name":"t","input":{"kept":true}})"));
    EXPECT_EQ(turn.content[1], JSONValue::parse(R"({"type":"tool_use","id":"b","name":"t","input":{}})"));
    EXPECT_EQ(turn.content[2], JSONValue::parse(R"({"type":"tool_use","id":"c","name":"t","input":{}})"));
    EXPECT_EQ(turn.content[3], JSONValue::parse(R"({"type":"thinking","thinking":"hmm","signature":"s2"})"));
    EXPECT_EQ(turn.content[4], JSONValue::parse(R"({"type":"thinking","signature":null})"));
    EXPECT_EQ(turn.content[5],
              JSONValue::parse(R"({"type":"server_tool_use","id":"w","name":"web_search","input":{"query":"zoom"}})"));
    EXPECT_EQ(turn.text, "");
}

TEST(ClaudeEventStream, StopReasonRefusalAndTokenCounts) {
    const auto max = std::numeric_limits<int64_t>::max();
    const auto turn = read(
        event("message_delta", R"({"type":"message_delta","delta":{"stop_reason":"refusal","stop_details":{"category":"cyber"}},"usage":{"output_tokens":9223372036854775000}})") +
        event("message_delta", R"({"type":"message_delta","delta":{"stop_reason":null},"usage":{"output_tokens":5000}})") +
        event("message_start", R"({"type":"message_start","message":{"usage":{"input_tokens":1e300,"cache_read_input_tokens":2.9}}})"));
    EXPECT_EQ(turn.stopReason, "refusal");           // null left it as it was
    EXPECT_EQ(turn.refusalCategory, std::nullopt);   // the second delta cleared it
    EXPECT_EQ(turn.outputTokens, max);               // held at the largest count
    EXPECT_EQ(turn.inputTokens, 2);                  // an out-of-range count is absent; the fraction dropped
    EXPECT_EQ(turn.model, std::nullopt);

    const auto refused = read(event(
        "message_delta", R"({"type":"message_delta","delta":{"stop_reason":"refusal","stop_details":{"category":"bio"}}})"));
    EXPECT_EQ(refused.refusalCategory, "bio");
}

TEST(ClaudeEventStream, AnErrorEventFailsTheTurn) {
    struct Case {
        std::string data;
        std::string description;
    };
    const Case cases[] = {
        {R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})", "invalid response: Overloaded"},
        {R"({"type":"error"})", "invalid response: stream error"},
        {R"({"error":{"message":7}})", "invalid response: stream error"},
    };
    for (const auto& c : cases) {
        try {
            read(textDelta(0, "x") + event("error", c.data) + event("message_delta", "{}"));
            ADD_FAILURE() << c.data;
        } catch (const AnalystError& error) {
            EXPECT_EQ(error.kind(), AnalystError::Kind::invalidResponse);
            EXPECT_EQ(error.description(), c.description);
        }
    }
}

// A peer that never ends a line, never ends an event or never ends its answer is refused once it passes the cap,
// having been held no further than the cap: 64 MiB are offered in 64 KiB pieces.
TEST(ClaudeEventStream, ALineAnEventAndATurnAreCapped) {
    const std::string piece(64 * 1024, 'x');
    const std::string dataLines = [] {
        std::string lines;
        const std::string line = "data: " + std::string(1024, 'x') + "\n";
        while (lines.size() < 64 * 1024) lines += line;
        return lines;
    }();
    const std::string deltas = [] {
        std::string events;
        const std::string fragment(1024, 'x');
        while (events.size() < 64 * 1024) events += textDelta(0, fragment);
        return events;
    }();
    // The same block started again and again, each time with its text: a block's own text counts too.
    const std::string starts = [] {
        std::string events;
        const std::string block = R"({"type":"text","text":")" + std::string(1024, 'x') + R"("})";
        while (events.size() < 64 * 1024) events += blockStart(0, block);
        return events;
    }();
    struct Case {
        std::string name;
        std::string start;
        const std::string& repeated;
        std::size_t cap;
        std::string description;
    };
    const Case cases[] = {
        {"an unterminated line", "data: ", piece, ClaudeEventStream::maxLineBytes,
         "invalid response: event stream line too long"},
        {"data lines without an empty line", "", dataLines, ClaudeEventStream::maxEventDataBytes,
         "invalid response: event too large"},
        {"text without end", blockStart(0, R"({"type":"text","text":""})"), deltas, ClaudeEventStream::maxTurnTextBytes,
         "invalid response: answer too long"},
        {"blocks that start with text", "", starts, ClaudeEventStream::maxTurnTextBytes,
         "invalid response: answer too long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t texts = 0;
        ClaudeEventStream stream([&texts](const std::string&) { ++texts; });
        stream.feed(c.start);
        std::size_t fed = 0;
        try {
            for (; fed < 64u * 1024 * 1024; fed += c.repeated.size()) {
                stream.feed(c.repeated);
                EXPECT_LE(stream.pendingBytes(), c.cap);
                if (stream.pendingBytes() > c.cap) break;
            }
            if (fed >= 64u * 1024 * 1024) ADD_FAILURE() << "64 MiB accepted";
        } catch (const AnalystError& error) {
            EXPECT_EQ(error.kind(), AnalystError::Kind::invalidResponse);
            EXPECT_EQ(error.description(), c.description);
        }
        EXPECT_LE(fed, c.cap + c.cap / 4);  // what the cap counts, and the framing around it
        EXPECT_LE(texts, c.cap / 1024);
    }
    EXPECT_GE(ClaudeEventStream::maxLineBytes, 4u * 1024 * 1024);  // well above any real answer
}

// A peer that opens block after block is refused at the first block past the cap, with no more than the cap held;
// a turn of as many blocks as the cap allows is read whole, and a block started again is no new block.
TEST(ClaudeEventStream, TheBlocksOfATurnAreCapped) {
    const auto emptyBlock = [](std::size_t index) {
        return blockStart(static_cast<int>(index), R"({"type":"text","text":""})");
    };
    ClaudeEventStream full;
    for (std::size_t index = 0; index < ClaudeEventStream::maxContentBlocks; ++index) full.feed(emptyBlock(index));
    full.feed(emptyBlock(0));
    EXPECT_EQ(full.finish().content.size(), ClaudeEventStream::maxContentBlocks);

    ClaudeEventStream flooded;
    std::size_t opened = 0;
    try {
        for (; opened < 16 * ClaudeEventStream::maxContentBlocks; ++opened) flooded.feed(emptyBlock(opened));
        ADD_FAILURE() << opened << " blocks accepted";
    } catch (const AnalystError& error) {
        EXPECT_EQ(error.kind(), AnalystError::Kind::invalidResponse);
        EXPECT_EQ(error.description(), "invalid response: too many content blocks");
    }
    EXPECT_EQ(opened, ClaudeEventStream::maxContentBlocks);
    EXPECT_GE(ClaudeEventStream::maxContentBlocks, 1024u);  // well above any real answer
}

// A block's input is read once, at its stop: a stop again (or one for a block that never started) would read it
// again for every repeat, so the answer is refused there. A block started again may stop again, and a stop without
// an index is still ignored.
TEST(ClaudeEventStream, AStopIsForABlockThatRunsAndComesOnce) {
    const std::string tool = blockStart(1, R"({"type":"tool_use","id":"a","name":"t"})") +
                             delta(1, R"({"type":"input_json_delta","partial_json":"{\"q\":[0,0,0]}"})");
    struct Case {
        std::string name;
        std::string events;
        std::string description;
    };
    const Case cases[] = {
        {"a tool block stopped twice", tool + blockStop(1) + blockStop(1),
         "invalid response: content block stopped twice"},
        {"a text block stopped twice",
         blockStart(0, R"({"type":"text","text":""})") + blockStop(0) + textDelta(0, "x") + blockStop(0),
         "invalid response: content block stopped twice"},
        {"a block that never started", tool + blockStop(1) + blockStop(2),
         "invalid response: stop for an unknown content block"},
        {"before any block", blockStop(0), "invalid response: stop for an unknown content block"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            read(c.events);
            ADD_FAILURE() << "accepted";
        } catch (const AnalystError& error) {
            EXPECT_EQ(error.kind(), AnalystError::Kind::invalidResponse);
            EXPECT_EQ(error.description(), c.description);
        }
    }

    const auto turn = read(tool + blockStop(1) + event("content_block_stop", R"({"type":"content_block_stop"})") +
                           tool + blockStop(1));
    ASSERT_EQ(turn.content.size(), 1u);
    EXPECT_EQ(turn.content[0], JSONValue::parse(R"({"type":"tool_use","id":"a","name":"t","input":{"q":[0,0,0]}})"));
}

// The stop is looked at before every event of a chunk, not only when the next chunk comes.
TEST(ClaudeEventStream, AChunkOfManyEventsEndsAtTheStop) {
    std::stop_source source;
    std::size_t texts = 0;
    ClaudeEventStream stream([&](const std::string&) {
        ++texts;
        source.request_stop();
    });
    std::string chunk = blockStart(0, R"({"type":"text","text":""})");
    for (int i = 0; i < 100; ++i) chunk += textDelta(0, "x");
    try {
        stream.feed(chunk, source.get_token());
        ADD_FAILURE() << "read to the end";
    } catch (const AnalystError& error) {
        EXPECT_EQ(error.kind(), AnalystError::Kind::cancelled);
    }
    EXPECT_EQ(texts, 1u);
}

// A signature is text: any other value is refused, and an absent one is still null. Signatures are replaced, not
// appended, yet every one counts toward the turn's cap with its own bytes.
TEST(ClaudeEventStream, ASignatureIsTextThatCountsTowardTheTurn) {
    for (const std::string signature : {"7", "[0,0]", R"({"a":"b"})", "null", "true"}) {
        SCOPED_TRACE(signature);
        try {
            read(blockStart(0, R"({"type":"thinking","thinking":""})") +
                 delta(0, R"({"type":"signature_delta","signature":)" + signature + "}"));
            ADD_FAILURE() << "accepted";
        } catch (const AnalystError& error) {
            EXPECT_EQ(error.kind(), AnalystError::Kind::invalidResponse);
            EXPECT_EQ(error.description(), "invalid response: signature is not a string");
        }
    }

    // Each block its own signature, and then a block whose signature is replaced again and again.
    const std::size_t size = 16 * 1024;
    const std::string signature = R"({"type":"signature_delta","signature":")" + std::string(size, 's') + R"("})";
    for (const bool manyBlocks : {true, false}) {
        SCOPED_TRACE(manyBlocks);
        ClaudeEventStream stream;
        std::size_t fed = 0;
        try {
            for (int index = 0; fed < 64u * 1024 * 1024; ++index) {
                const int at = manyBlocks ? index % 4000 : 0;
                const std::string events =
                    (manyBlocks || index == 0 ? blockStart(at, R"({"type":"thinking","thinking":""})") : "") +
                    delta(at, signature);
                stream.feed(events);
                fed += size;
            }
            ADD_FAILURE() << "64 MiB of signatures accepted";
        } catch (const AnalystError& error) {
            EXPECT_EQ(error.description(), "invalid response: answer too long");
        }
        EXPECT_LE(fed, ClaudeEventStream::maxTurnTextBytes);
    }
}

// The blocks of a turn may hold no more than what is left of the conversation's budget, counted as they are held:
// a tool input of zeros takes far more parsed than as text.
TEST(ClaudeEventStream, TheBlocksHoldNoMoreThanTheConversationLeaves) {
    std::string zeros = "[0";
    for (int i = 1; i < 100'000; ++i) zeros += ",0";
    zeros += "]";
    std::string escaped;
    appendJSONString(escaped, zeros);
    const std::string input = blockStart(0, R"({"type":"tool_use","id":"a","name":"t"})") +
                              delta(0, R"({"type":"input_json_delta","partial_json":)" + escaped + "}") + blockStop(0);
    const std::string text = blockStart(0, R"({"type":"text","text":""})") + textDelta(0, std::string(200'000, 'x'));
    const std::string started = blockStart(0, R"({"type":"web_search_tool_result","content":)" + zeros + "}");
    const std::size_t room = 1024 * 1024;
    for (const auto& [name, events, fits] :
         {std::tuple{"a parsed input", input, false}, std::tuple{"a block as it starts", started, false},
          std::tuple{"text", text, true}}) {
        SCOPED_TRACE(name);
        ClaudeEventStream stream({}, room);
        try {
            stream.feed(events);
            EXPECT_TRUE(fits);
            EXPECT_LE(ClaudeEventStream::footprint(JSONValue(stream.finish().content)), room);
        } catch (const AnalystError& error) {
            EXPECT_FALSE(fits);
            EXPECT_EQ(error.description(), "invalid response: conversation too long");
        }
    }
    EXPECT_GE(ClaudeEventStream::footprint(JSONValue::parse(zeros)), zeros.size() * 10);
}

namespace {

// {"k0":0,"k1":0,…} of `count` keys, and [0,0,…] of `count` zeros: the inputs that take the most parsed for their
// text.
std::string keysObject(std::size_t count) {
    std::string text = "{";
    for (std::size_t key = 0; key < count; ++key) text += (key == 0 ? "\"k" : ",\"k") + std::to_string(key) + "\":0";
    return text + "}";
}

std::string zerosArray(std::size_t count) {
    std::string text = "[0";
    for (std::size_t i = 1; i < count; ++i) text += ",0";
    return text + "]";
}

std::string inputDelta(int index, std::string_view fragment) {
    std::string escaped;
    appendJSONString(escaped, fragment);
    return delta(index, R"({"type":"input_json_delta","partial_json":)" + escaped + "}");
}

}  // namespace

// An input that would hold more than the room is refused with no more of it built than the room: its parse stops
// building there and only reads on, to tell it from text that is not JSON, which still gives an empty input however
// long it is. 1 MiB of room against inputs that take 12 MB and 22 MB parsed.
TEST(ClaudeEventStream, AnInputPastTheRoomIsRefusedWithNoMoreBuiltThanTheRoom) {
    if (!HeapPeak::available()) GTEST_SKIP() << "needs the AddressSanitizer's allocator hooks";
    const std::string object = keysObject(100'000);
    const std::string zeros = zerosArray(400'000);
    struct Case {
        std::string name;
        std::string input;
        std::string failure;  // empty: the input is taken, as an empty object
    };
    const Case cases[] = {
        {"an object of many keys", object, "invalid response: conversation too long"},
        {"an array of many zeros", zeros, "invalid response: conversation too long"},
        {"the object without its end", object.substr(0, object.size() - 1), ""},
        {"the array with text after it", zeros + " x", ""},
    };
    const std::size_t room = 1024 * 1024;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fragments are held as they come, and the parse has the room left after them.
        ClaudeEventStream stream({}, room + c.input.size() + 1024);
        stream.feed(blockStart(0, R"({"type":"tool_use","id":"a","name":"t"})") + inputDelta(0, c.input));
        HeapPeak peak;
        try {
            stream.feed(blockStop(0));
            EXPECT_EQ(c.failure, "");
            const auto turn = stream.finish();
            EXPECT_EQ(turn.content.size(), 1u);
            if (!turn.content.empty()) {
                EXPECT_EQ(*turn.content[0]["input"], JSONValue::object());
            }
        } catch (const AnalystError& error) {
            EXPECT_EQ(error.description(), c.failure);
        }
        // The room, and the array's elements gathered before they take their place (a stack that grows by doubling
        // holds three times its elements while it moves them).
        EXPECT_LE(peak.bytes(), 4 * room) << "built at once: " << peak.bytes();
    }
}

// A stop asked for ends an event's parse as it goes: nothing of a large event is built once the token asks, be it
// the last event of a stream that ended without an empty line.
TEST(ClaudeEventStream, AStopAskedForEndsTheParseOfAnEvent) {
    if (!HeapPeak::available()) GTEST_SKIP() << "needs the AddressSanitizer's allocator hooks";
    const std::string zeros = zerosArray(400'000);
    const std::pair<const char*, std::string> cases[] = {
        {"a ping with a large member", R"({"type":"ping","x":)" + zeros + "}"},
        {"a stop with a large member", R"({"type":"content_block_stop","index":0,"x":)" + zeros + "}"},
    };
    for (const auto& [name, data] : cases) {
        SCOPED_TRACE(name);
        ClaudeEventStream stream;
        stream.feed(blockStart(0, R"({"type":"tool_use","id":"a","name":"t"})") + "data: " + data + "\n");
        std::stop_source source;
        source.request_stop();
        HeapPeak peak;
        try {
            stream.finish(source.get_token());
            ADD_FAILURE() << "finished";
        } catch (const AnalystError& error) {
            EXPECT_EQ(error.kind(), AnalystError::Kind::cancelled);
        }
        EXPECT_LE(peak.bytes(), data.size() + 64 * 1024) << "built: " << peak.bytes();
    }
}
