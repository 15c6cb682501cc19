#include <gtest/gtest.h>

#include "VeyraCore/Analyst/PartialJSON.hpp"
#include "VeyraCore/Support/JSONValue.hpp"
#include "support/HeapPeak.hpp"

using namespace veyra;

TEST(PartialJSON, FirstObject) {
    struct Case {
        std::string text;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {R"(Here you go: {"a": {"b": 1}, "s": "x } y"} and more {"c": 2})", R"({"a": {"b": 1}, "s": "x } y"})"},
        {"```json\n{\"q\": \"say \\\"}\\\" now\"}\n```", R"({"q": "say \"}\" now"})"},
        {R"({"a": {"b": 1} {"complete": true})", std::nullopt},
        {"no object here", std::nullopt},
        {"", std::nullopt},
        {R"(}{})", "{}"},
        {R"({"k": "\\"} tail)", R"({"k": "\\"})"},
        // A brace that carries a combining mark is another character.
        {"{\"a\": 1}\xCC\x81 {\"b\": 2}", std::nullopt},
        {"{\"a\": \"\"\xCC\x81}\"}", "{\"a\": \"\"\xCC\x81}\"}"},
    };
    for (const auto& c : cases) EXPECT_EQ(PartialJSON::firstObject(c.text), c.expected) << c.text;
}

TEST(PartialJSON, ALongTextIsWalkedWithoutAListOfItsCharacters) {
    if (!test::HeapPeak::available()) GTEST_SKIP() << "needs the AddressSanitizer's allocator hooks";
    const std::string object = R"({"verdict": "legitimate"})";
    const std::string text = std::string(1u << 20, 'a') + object + std::string(1u << 20, 'b');
    EXPECT_EQ(PartialJSON::firstObject("a {} b"), "{}");  // the character rules are loaded once, before counting

    test::HeapPeak peak;
    EXPECT_EQ(PartialJSON::firstObject(text), object);
    EXPECT_EQ(PartialJSON::firstObject(std::string_view(text).substr(0, 1u << 20)), std::nullopt);
    EXPECT_LT(peak.bytes(), 64u * 1024u);
}

TEST(PartialJSON, HeadlineWhileStreaming) {
    const std::string answer =
        R"({"verdict": "legitimate", "headline": "Zoom wants the camera for calls", "fit": "matches"})";
    std::vector<std::optional<std::string>> seen;
    for (std::size_t length = 0; length <= answer.size(); ++length)
        seen.push_back(PartialJSON::headline(answer.substr(0, length)));
    const auto closing = answer.find("calls\"") + 6;
    for (std::size_t length = 0; length < closing; ++length) EXPECT_EQ(seen[length], std::nullopt) << length;
    for (std::size_t length = closing; length <= answer.size(); ++length)
        EXPECT_EQ(seen[length], "Zoom wants the camera for calls") << length;
}

TEST(PartialJSON, StringField) {
    struct Case {
        std::string text;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"{\"headline\" \n: \"x\"}", "x"},
        {"{\"headline\"\n :\n \"x\"}", "x"},
        {"{\"headline\":\t\"x\"}", "x"},
        {"{\"headline\":\r\"x\"}", "x"},
        {"{\"headline\":\r\n\"x\"}", "x"},
        {"{\"headline\":\f\"x\"}", std::nullopt},
        {R"({"headline": 5})", std::nullopt},
        {R"({"headline":)", std::nullopt},
        {R"({"headline": "caf\u00e9"})", "caf\xC3\xA9"},
        {R"({"headline": "\u05e9\u05DC"})", "\xD7\xA9\xD7\x9C"},
        {R"({"headline": "\ud83d\ude00"})", "\xF0\x9F\x98\x80"},
        {R"({"headline": "\ud83d"})", std::nullopt},
        {R"({"headline": "\ude00"})", std::nullopt},
        {R"({"headline": "\ud83d\u0041"})", std::nullopt},
        {R"({"headline": "\u00e"})", std::nullopt},
        {R"({"headline": "\u00zz"})", std::nullopt},
        {R"({"headline": "a\r\nb"})", "a\r\nb"},
        {R"({"headline": "\"q\" \\ \/ \b\f\t"})", "\"q\" \\ / \b\f\t"},
        {R"({"headline": "\x"})", std::nullopt},
        {R"({"kind": "headline", "headline": "x"})", std::nullopt},
        {R"({"headline": "first", "headline": "second"})", "first"},
        {R"({"headlines": "x", "headline": "y"})", "y"},
        {"{\"headline\": \"a\\", std::nullopt},
        {"{\"headline\": \"a\\u00", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(PartialJSON::headline(c.text), c.expected) << c.text;
    EXPECT_EQ(PartialJSON::stringField("what_it_is", R"({"what_it_is": "A tool"})"), "A tool");
}

// Read on from where the last fragment left it, the headline is what a reading of the whole text so far gives,
// after every fragment and however the text is cut: also when a fragment ends inside a character, an escape or the
// name, and when the next one adds a combining mark to what looked like the closing quote.
TEST(PartialJSON, AReaderOfAGrowingTextAgreesWithAReadingOfTheWhole) {
    const std::pair<std::string, std::optional<std::string>> texts[] = {
        {R"(Sure. {"verdict": "legitimate", "headline": "Zoom wants the camera", "fit": "matches"})",
         "Zoom wants the camera"},
        {"{\"headline\": \"quote\"\xCC\x81 still inside\", \"x\": 1}", "quote\"\xCC\x81 still inside"},
        {"{\"headline\"\xCC\x81: \"not this\", \"headline\": \"but this\"}", "but this"},
        {"{\"headline\" :\n \"caf\\u00e9 \\\"ok\\\" \\\\ done\"}", "caf\xC3\xA9 \"ok\" \\ done"},
        {R"({"headline": "\u00zz"})", std::nullopt},
        {R"({"headline": 5, "headline": "x"})", std::nullopt},
        {"{\"headline\": \"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA flags \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB\"}",
         "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA flags \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB"},
        {"{\"headline\": \"e\xCC\x81\xCC\x82\"\xCC\x83\"}", "e\xCC\x81\xCC\x82\"\xCC\x83"},
    };
    for (const auto& [text, expected] : texts) {
        EXPECT_EQ(PartialJSON::headline(text), expected) << text;
        for (std::size_t size : {1u, 2u, 3u, 5u, 64u}) {
            PartialJSON::StringFieldReader reader("headline");
            for (std::size_t end = 0;; end = std::min(end + size, text.size())) {
                const auto soFar = std::string_view(text).substr(0, end);
                EXPECT_EQ(reader.read(soFar), PartialJSON::headline(soFar)) << text << " | " << size << " | " << end;
                if (end == text.size()) break;
            }
        }
    }
}

namespace {

// The member as the JSON reader reads the whole answer.
std::optional<std::string> readWhole(const std::string& answer, const char* name) {
    const JSONValue document = JSONValue::parse(answer);
    const JSONValue* member = document[name];
    if (member == nullptr || member->ifString() == nullptr) return std::nullopt;
    return *member->ifString();
}

}  // namespace

// Every escape, the white space before the value, and values that begin with a combining mark or end in a
// character that joins what follows it (U+0600) read as the JSON reader reads them, however the answer is cut: in
// two at every byte, and into single bytes; before the end the reader answers what a reading of the text so far
// gives.
TEST(PartialJSON, AStreamedValueIsTheJSONReadersValue) {
    const std::string answers[] = {
        R"({"verdict": "legitimate", "headline": "line one\r\nline two", "fit": "matches"})",
        R"({"headline": "back\bspace"})",
        R"({"headline": "form\ffeed"})",
        R"({"headline": "all: \" \\ \/ \b \f \n \r \t \u00e9 \u05E9"})",
        R"({"headline": "smile \ud83d\ude00 \uD83D\uDE00"})",
        "{\"headline\": \"\xCC\x81 starts with a combining mark\"}",
        "{\"headline\": \"ends in \xD8\x80\", \"fit\": \"matches\"}",
        "{\"headline\":\t\"after a tab\"}",
        "{\"headline\" :\r\n\t\"after CR LF\"}",
    };
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer);
        const auto expected = readWhole(answer, "headline");
        EXPECT_TRUE(expected.has_value());
        if (!expected) continue;
        EXPECT_EQ(PartialJSON::headline(answer), expected);
        for (std::size_t cut = 0; cut <= answer.size(); ++cut) {
            PartialJSON::StringFieldReader reader("headline");
            const auto front = std::string_view(answer).substr(0, cut);
            EXPECT_EQ(reader.read(front), PartialJSON::headline(front)) << cut;
            EXPECT_EQ(reader.read(answer), expected) << cut;
        }
        PartialJSON::StringFieldReader reader("headline");
        for (std::size_t end = 0; end <= answer.size(); ++end) {
            const auto soFar = std::string_view(answer).substr(0, end);
            EXPECT_EQ(reader.read(soFar), PartialJSON::headline(soFar)) << end;
        }
        EXPECT_EQ(reader.read(answer), expected);
    }
}

// A character that keeps growing, 64 bytes of combining marks at a time, before the name, inside the value and on
// a quote inside the value, is read once: what the reader looks at stays within a few bytes a call of the text.
TEST(PartialJSON, AGrowingCharacterIsNotReadAgain) {
    std::string marks;
    while (marks.size() < 64) marks += "\xCC\x81";
    const std::pair<std::string, std::string> shapes[] = {
        {"Sure. e", "{\"headline\": \"x\"}"},
        {"{\"headline\": \"e", "\"}"},
        {"{\"headline\": \"quote \"", "\"}"},
    };
    for (const auto& [front, back] : shapes) {
        SCOPED_TRACE(front);
        PartialJSON::StringFieldReader reader("headline");
        std::string text = front;
        std::size_t calls = 0;
        for (int delta = 0; delta < 4096; ++delta, ++calls) {
            text += marks;
            EXPECT_EQ(reader.read(text), std::nullopt);
        }
        text += back;
        EXPECT_EQ(reader.read(text), PartialJSON::headline(text));
        EXPECT_LE(reader.bytesExamined(), text.size() + 16 * (calls + 1));
    }
}
