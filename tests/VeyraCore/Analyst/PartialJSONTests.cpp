#include <gtest/gtest.h>

#include "VeyraCore/Analyst/PartialJSON.hpp"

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
        {"{\"headline\":\t\"x\"}", std::nullopt},
        {"{\"headline\":\r\"x\"}", std::nullopt},
        {"{\"headline\":\r\n\"x\"}", std::nullopt},
        {R"({"headline": 5})", std::nullopt},
        {R"({"headline":)", std::nullopt},
        {R"({"headline": "caf\u00e9"})", "caf\xC3\xA9"},
        {R"({"headline": "\u05e9\u05DC"})", "\xD7\xA9\xD7\x9C"},
        {R"({"headline": "\ud83d\ude00"})", std::nullopt},
        {R"({"headline": "\u00e"})", std::nullopt},
        {R"({"headline": "\u00zz"})", std::nullopt},
        {R"({"headline": "a\r\nb"})", "ar\nb"},
        {R"({"headline": "\"q\" \\ \/ \b\f\t"})", "\"q\" \\ / bf\t"},
        {R"({"kind": "headline", "headline": "x"})", std::nullopt},
        {R"({"headline": "first", "headline": "second"})", "first"},
        {R"({"headlines": "x", "headline": "y"})", "y"},
        {"{\"headline\": \"a\\", std::nullopt},
        {"{\"headline\": \"a\\u00", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(PartialJSON::headline(c.text), c.expected) << c.text;
    EXPECT_EQ(PartialJSON::stringField("what_it_is", R"({"what_it_is": "A tool"})"), "A tool");
}
