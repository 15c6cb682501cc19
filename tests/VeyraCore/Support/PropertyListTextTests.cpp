/*
 * Tests the reader for the old text property-list form and strings files. One table gives each
 * text with the value it must yield, or with no value when it must be refused as no list. Other
 * tests check the values and text bytes counted against ReadLimits and the nesting and container
 * caps. Value::parse must read an Info.plist in braced or bare form. topLevelEntries must recover
 * top-level string entries from a list nested too deeply for a full parse.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "VeyraCore/Support/PropertyListForms.hpp"
#include "VeyraCore/Support/PropertyListValue.hpp"

namespace veyra {
namespace {

using namespace std::string_literals;
using propertylist::readText;
using propertylist::ReadLimits;
using propertylist::Refusal;
using Value = PropertyListValue;

// UTF-16 bytes behind their byte-order mark.
std::string utf16(std::u16string_view text, bool bigEndian) {
    // The byte-order mark comes first in the chosen order, so the reader can tell the byte order
    // from the first two bytes.
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t unit : text) {
        // Each UTF-16 unit is split into its high and low byte and written unchecked, so a test
        // can build lone or escaped-pair surrogates.
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

// For example, 3 gives "((()))": empty arrays nested that many levels deep.
std::string nestedArrays(int levels) { return std::string(levels, '(') + std::string(levels, ')'); }

// One table row, with a label printed on failure and the input as raw bytes.
struct Case {
    const char* name;
    std::string text;
    std::optional<Value> expected;  // absent: refused as no list
};

TEST(PropertyListText, ReadsTheOldTextFormAndStringsFiles) {
    const Case cases[] = {
        {"dictionary with comments everywhere",
         "// a list\n"
         "{ /* first */ name /* a */ = /* b */ \"Quoted value\" /* c */ ; // after\n"
         "  list = ( plain, 'single', ( nested, ), { inner = <0aFf 10>; }, ( ), ) ;\n"
         "  empty = { }; blob = < >; path = /usr/bin:$HOME_1.2-x;\n"
         "} // done\n"
         "/* never closed",
         Value(Value::Dictionary{
             {"name", "Quoted value"},
             {"list", Value::Array{"plain", "single", Value::Array{"nested"},
                                   Value::Dictionary{{"inner", Value::Data{"\x0a\xff\x10"}}}, Value::Array{}}},
             {"empty", Value::Dictionary{}},
             {"blob", Value::Data{}},
             {"path", "/usr/bin:$HOME_1.2-x"},
         })},
        {"every escape",
         R"x({ e = "\a\b\f\n\r\t\v\"\'\\|\101\0101\351\777|\U41\U00e9\UD83D\UDE00|\q\Uzz"; s = 'it\'s "so"'; })x",
         Value(Value::Dictionary{
             {"e", "\a\b\f\n\r\t\v\"'\\|A\b1\xC3\xA9\xC3\xBF|A\xC3\xA9\xF0\x9F\x98\x80|qUzz"},
             {"s", "it's \"so\""},
         })},
        {"a lone surrogate kept apart", R"("\UD83Dx\UDE00")", Value("\xED\xA0\xBDx\xED\xB8\x80")},
        {"a string holding NUL", R"("ab\0cd")", Value(Value::Other{.textBeforeNUL = "ab"})},
        {"a key holding NUL is a key of its own", R"({"a\0b" = c; a = d;})",
         Value(Value::Dictionary{{"a\0b"s, "c"}, {"a", "d"}})},
        {"a top-level string", "'just text'", Value("just text")},
        {"top-level data", "<00 FF>", Value(Value::Data{"\x00\xFF"s})},
        {"strings file", "a = b; \"c d\" = (x); e; 'f'; g = { h = i; };",
         Value(Value::Dictionary{
             {"a", "b"}, {"c d", Value::Array{"x"}}, {"e", "e"}, {"f", "f"}, {"g", Value::Dictionary{{"h", "i"}}}})},
        {"white space and comments only", " \t\r\n\v\f// c\n/* x */ ", Value(Value::Dictionary{})},
        {"line and paragraph separators", "// c\xE2\x80\xA8{a\xE2\x80\xA9= b;}", Value(Value::Dictionary{{"a", "b"}})},
        {"last value wins", "{a = 1; a = (2); a = 3;}", Value(Value::Dictionary{{"a", "3"}})},
        {"last value wins in a strings file", "a = 1; a;", Value(Value::Dictionary{{"a", "a"}})},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF{a = b;}", Value(Value::Dictionary{{"a", "b"}})},
        {"UTF-16 little-endian", utf16(u"{a = \"\u00E9\U0001F600\";}", false),
         Value(Value::Dictionary{{"a", "\xC3\xA9\xF0\x9F\x98\x80"}})},
        {"UTF-16 big-endian strings file", utf16(u"a = b;", true), Value(Value::Dictionary{{"a", "b"}})},
        {"UTF-16 lone surrogate", utf16(u"a = \"x\xD800y\";", true), Value(Value::Dictionary{{"a", "x\xED\xA0\x80y"}})},
        {"UTF-16 high surrogate paired by an escape", utf16(u"a = \"\xD83D\\UDE00\";", false),
         Value(Value::Dictionary{{"a", "\xF0\x9F\x98\x80"}})},

        {"missing semicolon after the last entry", "{a = b}", std::nullopt},
        {"missing semicolon between entries", "{a = b c = d;}", std::nullopt},
        {"missing semicolon in a strings file", "a = b", std::nullopt},
        {"missing equals", "{a b;}", std::nullopt},
        {"key without a value in a dictionary", "{a;}", std::nullopt},
        {"key that is no string", "{(a) = b;}", std::nullopt},
        {"data as a key in a strings file", "<00> = b;", std::nullopt},
        {"unterminated string", "{a = \"b;}", std::nullopt},
        {"unterminated after a backslash", "'abc\\", std::nullopt},
        {"odd hex digits", "<abc>", std::nullopt},
        {"white space inside a pair", "<0 1>", std::nullopt},
        {"no hex digit", "<0g>", std::nullopt},
        {"plus in an unquoted string", "{a = b+c;}", std::nullopt},
        {"text after the top value", "{a = b;} c", std::nullopt},
        {"NUL after the top value", "{a = b;}\0"s, std::nullopt},
        {"array starting with a comma", "(,)", std::nullopt},
        {"array without commas", "(a b)", std::nullopt},
        {"invalid UTF-8", "{a = \"\xC3\";}", std::nullopt},
        {"a surrogate in UTF-8", "{a = \"\xED\xA0\x80\";}", std::nullopt},
        {"UTF-16 cut in a code unit", utf16(u"a;", false) + "x", std::nullopt},
    };
    // Each row must match both the value and the refusal: none when a value is expected, notAList
    // otherwise, so a refusal for any other reason fails the row.
    for (const auto& row : cases) {
        const auto read = readText(row.text, ReadLimits{});
        EXPECT_EQ(read.value, row.expected) << row.name;
        EXPECT_EQ(read.refusal, row.expected ? Refusal::none : Refusal::notAList) << row.name;
    }
}

TEST(PropertyListText, CountsWhatItBuildsAgainstTheLimits) {
    const std::string list = "{ab = cd; e = <0102>; f = (g);}";
    const auto read = readText(list, ReadLimits{});
    EXPECT_EQ(read.values, 8u);     // the dictionary, three keys, "cd", the data, the array and "g"
    EXPECT_EQ(read.textBytes, 9u);  // ab cd e <0102> f g

    // A limit equal to a count is accepted and one below it is refused: 8 values pass at maxValues
    // 8, and 9 text bytes fail at maxTextBytes 8.
    struct Row {
        const char* name;
        std::string text;
        ReadLimits limits;
        Refusal refusal;
    };
    // Under default limits, 512 levels of nesting are read and 513 are refused; 100,000 levels are
    // refused the same way, with limit.
    const Row rows[] = {
        {"values at the limit", list, ReadLimits{.maxValues = 8}, Refusal::none},
        {"one value more", list, ReadLimits{.maxValues = 7}, Refusal::limit},
        {"one text byte more", list, ReadLimits{.maxTextBytes = 8}, Refusal::limit},
        {"512 nested arrays", nestedArrays(512), ReadLimits{}, Refusal::none},
        {"513 nested arrays", nestedArrays(513), ReadLimits{}, Refusal::limit},
        {"100,000 nested arrays", nestedArrays(100'000), ReadLimits{}, Refusal::limit},
        {"too many containers", "(" + [] {
             // kMaxContainers empty arrays inside one outer array give one container more than
             // kMaxContainers; the trailing comma is allowed, as in the table above.
             std::string arrays;
             for (std::size_t i = 0; i < propertylist::kMaxContainers; ++i) arrays += "(),";
             return arrays;
         }() + ")",
         ReadLimits{}, Refusal::limit},
    };
    for (const auto& row : rows) {
        const auto bounded = readText(row.text, row.limits);
        EXPECT_EQ(bounded.refusal, row.refusal) << row.name;
        // A refused read carries no value, and a read that is not refused always carries one.
        EXPECT_EQ(bounded.value.has_value(), row.refusal == Refusal::none) << row.name;
    }
}

TEST(PropertyListText, ReadsAnInfoPlistInEitherForm) {
    // Unquoted values such as 1 stay strings; the braced dictionary and the bare strings file must
    // give this same dictionary.
    const Value expected(Value::Dictionary{
        {"CFBundleName", "zoom.us"},
        {"CFBundleIdentifier", "us.zoom.xos"},
        {"CFBundleExecutable", "zoom.us"},
        {"LSUIElement", "1"},
    });
    const std::string entries =
        R"(CFBundleName = "zoom.us"; CFBundleIdentifier = us.zoom.xos; CFBundleExecutable = zoom.us; LSUIElement = 1;)";
    EXPECT_EQ(Value::parse("{ " + entries + " }"), expected);
    EXPECT_EQ(Value::parse(entries), expected);

    // Binary-looking at its start, a strings file to its end: what follows the open comment is never read.
    const auto polyglot = R"(bplist00 = x; CFBundleName = "zoom.us"; CFBundleIdentifier = "us.zoom.xos"; /*)"s +
                          "\x00\x01\x02\x7F\xD1\x80\x10\x08\x0A\x0B\x5F\x10\x0Bzoom\x00\x00\x00\x00\x00\x00\x01\x01"s;
    // The comment opened before the binary bytes is never closed, which the table above shows is
    // accepted at the end of a text, so those bytes are skipped, not read as a binary list.
    EXPECT_EQ(Value::parse(polyglot), Value(Value::Dictionary{
                                          {"bplist00", "x"},
                                          {"CFBundleName", "zoom.us"},
                                          {"CFBundleIdentifier", "us.zoom.xos"},
                                      }));
}

TEST(PropertyListText, GivesTopLevelTextsOfAListTooDeepToBuild) {
    // all keeps every key; bundleKeys keeps only keys that start with CFBundle.
    const std::function<bool(std::string_view)> all = [](std::string_view) { return true; };
    const std::function<bool(std::string_view)> bundleKeys = [](std::string_view key) {
        return key.starts_with("CFBundle");
    };
    const auto deep = nestedArrays(100'000);
    const std::string list = "{ CFBundleName = 'zoom.us'; Deep = " + deep +
                             "; LSUIElement = 1; Long = \"123456789\"; Nested = {a = b;}; Gone = x; Gone = (x);"
                             " CFBundleName = zoom; }";
    // Even with budgets of a million values and bytes, the full parse gives no value, because
    // 100,000 levels pass the nesting cap.
    EXPECT_FALSE(Value::parseWithin(list, {.values = 1'000'000, .textBytes = 1'000'000}).value);
    // With a length cap of 8, only top-level string values are kept: Long has 9 bytes, Deep and
    // Nested are containers, the last Gone is an array, and the later CFBundleName replaces the
    // first.
    EXPECT_EQ(Value::topLevelEntries(list, all, 8),
              (Value::Dictionary{{"CFBundleName", "zoom"}, {"LSUIElement", "1"}}));
    EXPECT_EQ(Value::topLevelEntries(list, bundleKeys, 100),
              (Value::Dictionary{{"CFBundleName", "zoom"}}));
    // In strings-file form a bare key gives itself as its value, and the deep array before it does
    // not stop the scan.
    EXPECT_EQ(Value::topLevelEntries("LSUIElement = 1; Deep = " + deep + "; CFBundleExecutable;", bundleKeys, 100),
              (Value::Dictionary{{"CFBundleExecutable", "CFBundleExecutable"}}));
    // Still read to the end, and only a dictionary at the top.
    EXPECT_FALSE(Value::topLevelEntries(list.substr(0, list.size() - 2) + "(}", all, 8));
    // A bare nested array is no dictionary, so no entries are given.
    EXPECT_FALSE(Value::topLevelEntries(deep, all, 8));
}

}  // namespace
}  // namespace veyra
