#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stop_token>

#include "VeyraCore/Support/Coding.hpp"
#include "VeyraCore/Support/JSONValue.hpp"

using veyra::JSONValue;
using namespace std::chrono_literals;

TEST(JSONValue, CompactWritingSortsKeysAndLeavesSlashes) {
    auto value = JSONValue::object({{"b", 1}, {"a", "x/y"}});
    EXPECT_EQ(value.data(), R"({"a":"x/y","b":1})");
}

TEST(JSONValue, PrettyLayout) {
    auto value = JSONValue::object({{"b", JSONValue::array({1, true})}, {"a", JSONValue::object()}, {"c", JSONValue::array()}});
    EXPECT_EQ(value.data(true), "{\n  \"a\" : {},\n  \"b\" : [\n    1,\n    true\n  ],\n  \"c\" : []\n}");
}

TEST(JSONValue, NumberForms) {
    struct Case { double value; const char* text; };
    const Case cases[] = {
        {1.5, "1.5"}, {999999999999999.0, "999999999999999"}, {1e15, "1e+15"}, {-0.0, "0"}, {42, "42"}, {-7, "-7"},
    };
    for (const auto& c : cases) EXPECT_EQ(JSONValue(c.value).data(), c.text) << c.value;
    EXPECT_THROW(JSONValue(std::nan("")).data(), veyra::EncodingError);
    EXPECT_EQ(JSONValue::array({std::numeric_limits<double>::infinity()}).string(), "null");
}

TEST(JSONValue, TextThatIsNotUTF8IsNull) {
    EXPECT_EQ(JSONValue::object({{"a", std::string("\xff")}}).string(), "null");
    EXPECT_EQ(JSONValue::object({{std::string("\xc3"), 1}}).string(true), "null");
    EXPECT_EQ(JSONValue::array({"\xd7\xa9"}).string(), "[\"\xd7\xa9\"]");
}

TEST(JSONValue, WrittenTextIsAlwaysUTF8) {
    // Each ill-formed sequence, in a text or a key, is written as one U+FFFD, so the text reads back.
    const auto value = JSONValue::object({{std::string("k\xc3"), std::string("a\xff" "b\xe2\x82\xc0\x80\xd7\xa9")}});
    const std::string replaced = "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xd7\xa9";
    EXPECT_EQ(value.data(), "{\"k\xEF\xBF\xBD\":\"" + replaced + "\"}");
    EXPECT_EQ(value.write({.pretty = true}), "{\n  \"k\xEF\xBF\xBD\" : \"" + replaced + "\"\n}");
    EXPECT_EQ(JSONValue::parse(value.data()), JSONValue::object({{"k\xEF\xBF\xBD", replaced}}));
    EXPECT_EQ(value.string(), "null");  // the never-failing form keeps its own rule
}

TEST(JSONValue, ParsesEveryKindInOrder) {
    auto value = JSONValue::parse(R"([1, true, null, "a", {}])");
    ASSERT_EQ(value.kind(), JSONValue::Kind::array);
    const auto& elements = *value.ifArray();
    ASSERT_EQ(elements.size(), 5u);
    EXPECT_EQ(elements[0].kind(), JSONValue::Kind::number);
    EXPECT_EQ(elements[1].kind(), JSONValue::Kind::boolean);
    EXPECT_EQ(elements[2].kind(), JSONValue::Kind::null);
    EXPECT_EQ(elements[3].kind(), JSONValue::Kind::string);
    EXPECT_EQ(elements[4].kind(), JSONValue::Kind::object);
    EXPECT_FALSE(elements[0].boolValue());
    EXPECT_FALSE(elements[1].doubleValue());
}

TEST(JSONValue, Accessors) {
    EXPECT_EQ(JSONValue(3.99).intValue(), 3);
    EXPECT_EQ(JSONValue(-3.99).intValue(), -3);
    EXPECT_FALSE(JSONValue(1e19).intValue());
    EXPECT_FALSE(JSONValue("3").intValue());
    EXPECT_FALSE(JSONValue(3).stringValue());
    EXPECT_FALSE(JSONValue(1).boolValue());
    auto array = JSONValue::array({1, 2});
    EXPECT_EQ(array[-1], nullptr);
    EXPECT_EQ(array[2], nullptr);
    EXPECT_EQ(array["a"], nullptr);
    ASSERT_NE(array[1], nullptr);
    EXPECT_EQ(*array[1], JSONValue(2));
    auto object = JSONValue::object({{"k", "v"}});
    EXPECT_EQ(object["k"]->stringValue(), "v");
    EXPECT_EQ(object[0], nullptr);
}

TEST(JSONValue, EqualityAndHash) {
    EXPECT_EQ(JSONValue(0.0), JSONValue(-0.0));
    EXPECT_EQ(JSONValue(0.0).hash(), JSONValue(-0.0).hash());
    EXPECT_EQ(JSONValue(2), JSONValue(2.0));
    EXPECT_EQ(JSONValue(2).hash(), JSONValue(2.0).hash());
    EXPECT_NE(JSONValue(1), JSONValue(true));
    EXPECT_EQ(JSONValue::parse(R"({"a":[1,"x"]})"), JSONValue::object({{"a", JSONValue::array({1, "x"})}}));
}

TEST(JSONValue, StringEscapesRoundTrip) {
    const std::string text = "q\"b\\s/n\nt\tc\x01 \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xf0\x9f\x98\x80";
    auto written = JSONValue(text).data();
    EXPECT_EQ(written, "\"q\\\"b\\\\s/n\\nt\\tc\\u0001 \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xf0\x9f\x98\x80\"");
    EXPECT_EQ(JSONValue::parse(written).stringValue(), text);
    EXPECT_EQ(JSONValue::parse(R"("\u00e9\ud83d\ude00\/")").stringValue(), "\xc3\xa9\xf0\x9f\x98\x80/");
}

TEST(JSONValue, RejectsMalformedAndHostileText) {
    const char* bad[] = {"", "{", "[1,]", "{\"a\":1,}", "01", "1.", "-", "tru", "\"abc", "\"\\x\"", "[1] 2",
                         "\"\\ud800\"", "{'a':1}", "\"a\x01\"", "\"\xff\"", "nan"};
    for (const char* text : bad) EXPECT_THROW(JSONValue::parse(text), veyra::DecodingError) << text;
    std::string deep(100000, '[');
    EXPECT_THROW(JSONValue::parse(deep), veyra::DecodingError);
    std::string ok = std::string(512, '[') + std::string(512, ']');
    EXPECT_NO_THROW(JSONValue::parse(ok));
    EXPECT_THROW(JSONValue::parse("[" + ok + "]"), veyra::DecodingError);
}

// A tree built from hostile text stays bounded: in the number of its values and in the length of the text read.
TEST(JSONValue, ValuesBuiltFromTextAreBoundedInNumberAndInTheirTextsLength) {
    // `count` elements, each written as `element`, in an array.
    const auto array = [](std::size_t count, std::string_view element) {
        std::string text = "[";
        for (std::size_t i = 0; i < count; ++i) {
            if (i != 0) text += ',';
            text += element;
        }
        return text + "]";
    };
    const std::size_t most = JSONValue::maxValues;
    // The array is one value and its elements the others.
    EXPECT_EQ(JSONValue::parse(array(most - 1, "0")).ifArray()->size(), most - 1);
    try {
        JSONValue::parse(array(most, "0"));
        ADD_FAILURE() << "one value too many was read";
    } catch (const veyra::DecodingError& error) {
        // Refused at the value past the limit: "[" and most - 1 elements of two bytes each come before it.
        EXPECT_EQ(error.description(),
                  "The given data was not valid JSON: too many values at offset " + std::to_string(2 * most - 1));
    }
    // Members of objects count, and so do the values inside them.
    EXPECT_THROW(JSONValue::parse(array(most / 2, "{\"a\":0}")), veyra::DecodingError);
    EXPECT_NO_THROW(JSONValue::parse(array(most / 2 - 1, "{\"a\":0}")));

    const std::string longest = "\"" + std::string(JSONValue::maxTextBytes - 2, 'a') + "\"";
    EXPECT_EQ(JSONValue::parse(longest).ifString()->size(), JSONValue::maxTextBytes - 2);
    try {
        JSONValue::parse(longest + " ");
        ADD_FAILURE() << "a text one byte too long was read";
    } catch (const veyra::DecodingError& error) {
        EXPECT_EQ(error.description(), "The given data was not read as JSON: it is longer than 16777216 bytes");
    }
}

namespace {

// Ten bytes a value, five a member besides its key, one a byte of text or key; counts the values it was asked about.
class CountingMeasure final : public JSONValue::Measure {
public:
    std::size_t node() const override {
        ++nodes;
        return 10;
    }
    std::size_t text(std::string_view text) const override { return text.size(); }
    std::size_t member(std::string_view key) const override { return 5 + key.size(); }

    mutable std::size_t nodes = 0;
};

std::string zeros(std::size_t count) {
    std::string text = "[0";
    for (std::size_t i = 1; i < count; ++i) text += ",0";
    return text + "]";
}

}  // namespace

// A parse within a budget gives what parse gives while the value fits its room, counting what it holds as it builds
// (a value a repeated key replaces no longer counts); past the room it builds nothing more and only reads on, so a
// text parse refuses is refused alike, however large; and a stop asked for ends it before it builds anything.
TEST(JSONValue, AParseWithinABudgetBuildsNoMoreThanItsRoom) {
    const CountingMeasure measure;
    for (const std::string text : {"0", " \"a\\u0062\" ", "[1,[2,\"x\"],{},[]]", R"({"b":true,"a":{"c":"dd"},"e":null})",
                                   R"({"a":[1,2,3],"a":[4,5,6],"a":[7,8,9]})"}) {
        SCOPED_TRACE(text);
        const JSONValue whole = JSONValue::parse(text);
        const std::size_t needs = measure.of(whole);
        EXPECT_EQ(JSONValue::parseWithin(text, {.measure = &measure, .room = needs}), whole);
        EXPECT_EQ(JSONValue::parseWithin(text, {.measure = &measure, .room = needs - 1}), std::nullopt);
        EXPECT_EQ(JSONValue::parseWithin(text, {}), whole);
    }
    EXPECT_EQ(measure.of(JSONValue::parse(R"({"ab":"xyz","c":[0]})")), 10 + (5 + 2) + (10 + 3) + (5 + 1) + (10 + 10));

    // 100,000 values against the room of 100: no more than 100 are built.
    const std::string many = zeros(100'000);
    measure.nodes = 0;
    EXPECT_EQ(JSONValue::parseWithin(many, {.measure = &measure, .room = 1000}), std::nullopt);
    EXPECT_LE(measure.nodes, 101u);

    // What parse refuses, the budget refuses alike, past the room too: the rest is read as strictly.
    for (const std::string& text : {many.substr(0, many.size() - 1), many + " x", many.substr(0, 5000) + ",01]",
                                   zeros(JSONValue::maxValues)}) {
        SCOPED_TRACE(text.substr(text.size() - 10));
        std::string refusal;
        try {
            JSONValue::parse(text);
        } catch (const veyra::DecodingError& error) {
            refusal = error.description();
        }
        EXPECT_NE(refusal, "");
        if (refusal.empty()) continue;
        try {
            JSONValue::parseWithin(text, {.measure = &measure, .room = 1000});
            ADD_FAILURE() << "read";
        } catch (const veyra::DecodingError& error) {
            EXPECT_EQ(error.description(), refusal);
        }
    }

    std::stop_source source;
    source.request_stop();
    measure.nodes = 0;
    EXPECT_EQ(JSONValue::parseWithin(many, {.measure = &measure, .stop = source.get_token()}), std::nullopt);
    EXPECT_EQ(JSONValue::parseWithin("0", {.stop = source.get_token()}), std::nullopt);
    EXPECT_EQ(measure.nodes, 0u);
}

TEST(JSONValue, StringsAreReadAlikeWhereverTheirSpecialBytesFall) {
    // Long runs are scanned several bytes at a time: every special byte is tried at every place in such a block.
    for (size_t before = 0; before < 20; ++before) {
        const std::string head(before, 'a');
        const std::string tail(before % 11, 'b');
        const struct {
            std::string text;
            std::string expected;
        } cases[] = {
            {head + "\\\"" + tail, head + "\"" + tail},
            {head + "\\n" + tail + "\\\\", head + "\n" + tail + "\\"},
            {head + "\xc3\xa9" + tail, head + "\xc3\xa9" + tail},
            {head + "\xc3\xa9\\t" + tail, head + "\xc3\xa9\t" + tail},
            {head + "~\x7f" + tail, head + "~\x7f" + tail},
        };
        for (const auto& c : cases) {
            EXPECT_EQ(JSONValue::parse("\"" + c.text + "\"").stringValue(), c.expected) << c.text;
            EXPECT_EQ(JSONValue::parse("{\"" + c.text + "\":1}")[c.expected]->exactInteger(), 1) << c.text;
        }
        const struct {
            std::string text;
            const char* problem;
        } failures[] = {
            {head + "\x1f" + tail + "\"", "control character in a string"},
            {head + "\\n\t" + tail + "\"", "control character in a string"},
            {head + "\xc3(" + tail + "\"", "invalid UTF-8 in a string"},
            {head + "\xed\xa0\x80" + tail + "\"", "invalid UTF-8 in a string"},
            {head + tail, "unterminated string"},
        };
        for (const auto& c : failures) {
            const size_t offset = std::min(c.text.find_first_of(std::string("\x1f\t\xc3\xed", 4)), c.text.size()) + 1;
            try {
                JSONValue::parse("\"" + c.text);
                ADD_FAILURE() << c.text;
            } catch (const veyra::DecodingError& error) {
                EXPECT_EQ(error.description(), std::string("The given data was not valid JSON: ") + c.problem +
                                                   " at offset " + std::to_string(offset))
                    << c.text;
            }
        }
    }
}

TEST(JSONValue, ObjectsAndArraysInAnyOrder) {
    EXPECT_EQ(JSONValue::parse(R"({"b":1,"a":2,"c":{"y":[],"x":[[1,[2,3]],[],[4]]},"b":3,"a\u0062":4})"),
              JSONValue::object({{"a", 2},
                                 {"ab", 4},
                                 {"b", 3},
                                 {"c", JSONValue::object({{"x", JSONValue::array({JSONValue::array({1, JSONValue::array({2, 3})}),
                                                                                  JSONValue::array(), JSONValue::array({4})})},
                                                          {"y", JSONValue::array()}})}}));
}

TEST(JSONValue, IntegersAtTheEdgesOfTheirRange) {
    const struct {
        const char* text;
        std::optional<int64_t> exact;
        double value;
    } cases[] = {
        {"999999999999999999", 999999999999999999LL, 999999999999999999.0},
        {"-999999999999999999", -999999999999999999LL, -999999999999999999.0},
        {"9223372036854775807", INT64_MAX, 9223372036854775807.0},
        {"-9223372036854775808", INT64_MIN, -9223372036854775808.0},
        {"9223372036854775808", std::nullopt, 9223372036854775808.0},
        {"-0", 0, 0.0},
        {"0", 0, 0.0},
    };
    for (const auto& c : cases) {
        const auto value = JSONValue::parse(c.text);
        EXPECT_EQ(value.doubleValue(), c.value) << c.text;
        EXPECT_EQ(value.write({.exactIntegers = true}), c.exact ? std::to_string(*c.exact) : "9223372036854775808")
            << c.text;
        if (c.exact) {
            EXPECT_EQ(value.exactInteger(), c.exact) << c.text;
        }
    }
}

TEST(JSONValue, ExactIntegersForRecords) {
    auto value = JSONValue::parse("[9007199254740993, 1e2, 2.5]");
    EXPECT_EQ((*value[0]).exactInteger(), 9007199254740993LL);
    EXPECT_EQ((*value[1]).exactInteger(), 100);
    EXPECT_FALSE((*value[2]).exactInteger());
    EXPECT_EQ(value.write({.exactIntegers = true}), "[9007199254740993,100,2.5]");
    EXPECT_EQ(JSONValue(9007199254740993LL).write({.exactIntegers = true}), "9007199254740993");
}

TEST(Coding, DatesAndStrictReading) {
    using namespace veyra;
using namespace std::chrono_literals;
    const Date date = dateFromSeconds1970(1797262740.75);  // 2026-12-14T15:39:00.75Z
    EXPECT_EQ(iso8601(date), "2026-12-14T15:39:00Z");
    EXPECT_EQ(parseISO8601("2026-12-14T15:39:00Z"), dateFromSeconds1970(1797262740));
    EXPECT_EQ(parseISO8601("2026-12-14T17:39:00+02:00"), dateFromSeconds1970(1797262740));
    EXPECT_FALSE(parseISO8601("2026-12-14 15:39:00"));
    EXPECT_DOUBLE_EQ(*encodeDate(dateFromSeconds1970(978307260), {.dates = DateForm::referenceSeconds}).doubleValue(), 60);

    auto object = JSONValue::parse(R"({"n":5,"s":"x","o":null})");
    ObjectReader reader(object, "Thing");
    EXPECT_EQ(reader.integer("n"), 5);
    EXPECT_FALSE(reader.optionalString("o"));
    EXPECT_FALSE(reader.optionalString("missing"));
    try {
        reader.string("n");
        FAIL();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.description(), "Thing.n: expected a string");
    }
    EXPECT_THROW(reader.string("missing"), DecodingError);
    EXPECT_THROW(ObjectReader(JSONValue::array(), "Thing"), DecodingError);
}

TEST(Coding, ImpossibleDatesAndDatesBeyondTheClockAreDecodingErrors) {
    using namespace veyra;
    const CodingOptions iso{}, numeric{.dates = DateForm::referenceSeconds};
    for (const char* text : {"9999-12-31T23:59:59Z", "1012-01-01T00:00:00Z", "2300-01-01T00:00:00Z",
                             "2025-02-31T00:00:00Z", "2025-02-29T00:00:00Z", "2025-04-31T00:00:00Z",
                             "2025-03-01T00:00:00+24:00"}) {
        EXPECT_FALSE(parseISO8601(text)) << text;
        EXPECT_THROW(decodeDate(JSONValue(text), iso, "startedAt"), DecodingError) << text;
    }
    for (double seconds : {1e300, -1e300, 1e10, -1e11}) {
        EXPECT_THROW(decodeDate(JSONValue(seconds), numeric, "lastSeen"), DecodingError) << seconds;
    }
    // The ends of the range and a leap day still read.
    EXPECT_EQ(iso8601(*parseISO8601("2024-02-29T00:00:00Z")), "2024-02-29T00:00:00Z");
    EXPECT_EQ(iso8601(*parseISO8601("2262-01-01T00:00:00Z")), "2262-01-01T00:00:00Z");
    EXPECT_EQ(iso8601(*parseISO8601("1678-01-01T00:00:00Z")), "1678-01-01T00:00:00Z");
    EXPECT_EQ(iso8601(decodeDate(JSONValue(-978307200.0), numeric, "lastSeen")), "1970-01-01T00:00:00Z");
    EXPECT_EQ(parseISO8601("2026-12-14T15:39:00.123456789123Z"), dateFromSeconds1970(1797262740) + 123456789ns);
}
