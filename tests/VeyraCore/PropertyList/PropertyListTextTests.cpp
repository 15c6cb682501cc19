#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "VeyraCore/PropertyList/PropertyListForms.hpp"
#include "VeyraCore/PropertyList/PropertyListValue.hpp"
#include "support/HostileTextLists.hpp"
#include "support/PropertyListOracle.hpp"
#include "support/PropertyListWriter.hpp"

namespace veyra {
namespace {

using namespace std::string_literals;
using propertylist::readText;
using propertylist::ReadLimits;
using propertylist::Refusal;
using Value = PropertyListValue;

// UTF-16 bytes behind their byte-order mark.
std::string utf16(std::u16string_view text, bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

std::string nestedArrays(int levels) { return std::string(levels, '(') + std::string(levels, ')'); }

// UTF-32 bytes behind their byte-order mark.
std::string utf32(std::u32string_view text, bool bigEndian) {
    std::string bytes = bigEndian ? "\0\0\xFE\xFF"s : "\xFF\xFE\0\0"s;
    for (const char32_t code : text) {
        for (int k = 0; k < 4; ++k) bytes += static_cast<char>(code >> (bigEndian ? 24 - 8 * k : 8 * k));
    }
    return bytes;
}

struct Case {
    const char* name;
    std::string text;
    std::optional<Value> expected;  // absent: refused as no list
};

// Each row holds CoreFoundation's own reading of its text (checked against it where the oracle runs).
std::vector<Case> textRows() {
    return {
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
         R"x({ e = "\a\b\f\n\r\t\v\"\'\\|\101\0101\351\375|\U41\U00e9\UD83D\UDE00|\q\U4x1"; s = 'it\'s "so"'; })x",
         Value(Value::Dictionary{
             {"e", "\a\b\f\n\r\t\v\"'\\|A\b1\xC3\x98\xC3\xBF|A\xC3\xA9\xF0\x9F\x98\x80|q\x04x1"},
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
        // CoreFoundation's own rules, where they part from a plain reading.
        {"a key alone in a dictionary is its own value", "{a;}", Value(Value::Dictionary{{"a", "a"}})},
        {"a key holding NUL alone", R"("a\0b";)", Value(Value::Dictionary{{"a\0b"s, Value(Value::Other{.textBeforeNUL = "a"})}})},
        {"octal past 0377 keeps 8 bits, and 0377 is no NeXTSTEP character", R"("x\777")",
         Value(Value::Other{.textBeforeNUL = "x"})},
        {"octal 0400 is NUL", R"("y\400")", Value(Value::Other{.textBeforeNUL = "y"})},
        {"octal names NeXTSTEP characters", R"("\200\244\256\352\375")", Value("\xC2\xA0\xE2\x81\x84\xEF\xAC\x81\xC5\x92\xC3\xBF")},
        {"\\U without a digit is NUL", R"("a\Uzz")", Value(Value::Other{.textBeforeNUL = "a"})},
        {"a failed element ends an array at a \")\"", "(a, <0)", Value(Value::Array{"a"})},
        {"data with no \">\" ends an array at a \")\"", "(a, <)", Value(Value::Array{"a"})},
        {"a dictionary with no \"}\" ends an array at a \")\"", "(x, {a = b)", Value(Value::Array{"x"})},
        {"a key with no value ends an array at a \")\"", "({a = )", Value(Value::Array{})},
        {"an unclosed quote leaves the reader after it", "( \" )", Value(Value::Array{})},
        {"an unclosed quote, and a comment after it", "(\"/* */)", Value(Value::Array{})},
        {"an unclosed key ends a dictionary's entries", "{a = b; \"}", Value(Value::Dictionary{{"a", "b"}})},
        {"an unclosed key with more after it", "{a = b; \"x}", std::nullopt},
        {"a strings file ends at the first key that is none", "a = b; }})) junk", Value(Value::Dictionary{{"a", "b"}})},
        {"a strings file ends at an unclosed key", "a = b; \"x = y;", Value(Value::Dictionary{{"a", "b"}})},
        {"a strings file ends at a second semicolon", "a = b;; c = d;", Value(Value::Dictionary{{"a", "b"}})},
        {"a dictionary does not", "{a = b;;}", std::nullopt},
        {"a strings file needs its last semicolon", "a = b; c", std::nullopt},
        {"a top-level string and junk", "\"a\" )", std::nullopt},
        {"a slash that opens no comment", "a = /; b = c//d;", Value(Value::Dictionary{{"a", "/"}, {"b", "c//d"}})},
        {"data digits are read by their low byte", "<\xC4\xB0\xC4\xB1 \xC5\x81\xC5\xA1>", Value(Value::Data{"\x01\xAA"s})},
        {"data between separators", "<01\xE2\x80\xA8 02>", Value(Value::Data{"\x01\x02"s})},
        {"no vertical tab in data", "<01\v02>", std::nullopt},
        {"no form feed in data", "<01\f02>", std::nullopt},
        {"a stray 0xA9 is U+FFFD", "\"\xA9\" = \"a\xA9\";", Value(Value::Dictionary{{"\xEF\xBF\xBD", "a\xEF\xBF\xBD"}})},
        {"a byte-order mark inside a string is kept", "a = \"\xEF\xBB\xBF\";", Value(Value::Dictionary{{"a", "\xEF\xBB\xBF"}})},
        {"a byte-order mark alone", "\xEF\xBB\xBF", std::nullopt},
        {"a byte-order mark and white space", "\xEF\xBB\xBF \n", Value(Value::Dictionary{})},
        {"two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF{}", std::nullopt},
        {"UTF-16 cut in a code unit drops the cut unit", utf16(u"a;", false) + "x", Value(Value::Dictionary{{"a", "a"}})},
        {"UTF-16 with a second byte-order mark", utf16(u"\uFEFFa;", false), std::nullopt},
        {"UTF-16 with a mark and nothing else", "\xFF\xFE" "a", std::nullopt},
        {"UTF-16 without a mark loses its first character", "{\0a\0=\0b\0;\0}\0"s, Value(Value::Dictionary{{"a", "b"}})},
        {"UTF-16 without a mark, behind two NULs", "\0\0a\0=\0b\0;\0"s, Value(Value::Dictionary{{"a", "b"}})},
        {"big-endian UTF-16 without a mark is read little-endian", "\0\0\0a\0=\0b\0;"s, std::nullopt},
        {"UTF-32 little-endian", utf32(U"a = \"\U0001F600\";", false), Value(Value::Dictionary{{"a", "\xF0\x9F\x98\x80"}})},
        {"UTF-32 big-endian, cut in a code unit", utf32(U"(a)", true) + "\0\0", Value(Value::Array{"a"})},
        {"UTF-32 holding a surrogate", utf32(U"\"", false) + "\0\xD8\0\0"s + utf32(U"\"", false).substr(4), std::nullopt},
        {"a UTF-32 mark too short for UTF-32", "\xFF\xFE\0\0"s, std::nullopt},

        {"missing semicolon after the last entry", "{a = b}", std::nullopt},
        {"missing semicolon between entries", "{a = b c = d;}", std::nullopt},
        {"missing semicolon in a strings file", "a = b", std::nullopt},
        {"missing equals", "{a b;}", std::nullopt},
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
        // A long list that fails at its first value is told from its first 4,096 bytes; one that may not fail there
        // is read whole.
        {"a long list failing at its first character", "<?" + std::string(9000, 'a'), std::nullopt},
        {"a long list in UTF-16 failing at its first character", utf16(u"<plist>" + std::u16string(9000, u'a'), false),
         std::nullopt},
        {"long data", "<" + std::string(9000, 'a') + ">", Value(Value::Data{std::string(4500, '\xAA')})},
        {"long data failing past its 4,096th byte", "<" + std::string(9000, 'a') + "z>", std::nullopt},
        {"a long comment, then a list", "/*" + std::string(9000, 'x') + "*/{a = b;}",
         Value(Value::Dictionary{{"a", "b"}})},
        {"blanks, then a comment from the 4,096th byte", std::string(4095, ' ') + "/*" + std::string(9000, 'x') +
             "*/{a = b;}", Value(Value::Dictionary{{"a", "b"}})},
        {"blanks, then a UTF-8 character across the 4,096th byte", std::string(4095, ' ') + "\"\xC3\xA9" +
             std::string(9000, 'x') + "\"", Value(std::string("\xC3\xA9") + std::string(9000, 'x'))},
    };
}

TEST(PropertyListText, ReadsTheOldTextFormAndStringsFiles) {
    for (const auto& row : textRows()) {
        const auto read = readText(row.text, ReadLimits{});
        EXPECT_EQ(read.value, row.expected) << row.name;
        EXPECT_EQ(read.refusal, row.expected ? Refusal::none : Refusal::notAList) << row.name;
    }
}

// Texts are converted and scanned a few units at a time: every character keeps its place whatever its offset
// among plain ones, a quote or an escape ends or breaks a run wherever it stands, and a surrogate pair split over
// two runs is still one character.
// Each list is read in the text form as `expected` says, by us and by CoreFoundation.
void expectReadAsTextForm(const std::vector<std::string>& lists, const std::vector<Value>& expected) {
    for (std::size_t index = 0; index < lists.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(readText(lists[index], ReadLimits{}).value, expected[index]);
    }
    REQUIRE_ORACLE(oracle);
    const auto theirs = test::oracleReadings(*oracle, lists);
    for (std::size_t index = 0; index < lists.size(); ++index)
        EXPECT_EQ(theirs[index], "openstep\t" + test::canonicalValue(expected[index])) << index;
}

TEST(PropertyListText, EveryCharacterKeepsItsPlaceAmongPlainOnes) {
    struct Piece {
        std::u16string units;  // as the list holds it, inside a quoted string
        std::string text;      // as read
    };
    const Piece pieces[] = {
        {u"\u00E9", "\xC3\xA9"},
        {u"\u20AC", "\xE2\x82\xAC"},
        {u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        {u"\xD800", "\xED\xA0\x80"},
        {u"\xDC00", "\xED\xB0\x80"},
        {u"\xDC00\xD800", "\xED\xB0\x80\xED\xA0\x80"},
        {u"\\\"", "\""},
        {u"\\U00e9", "\xC3\xA9"},
        {u"'", "'"},
        {u"", ""},
    };
    std::vector<std::string> lists;
    std::vector<Value> expected;
    for (const auto& piece : pieces) {
        for (std::size_t before = 0; before < 9; ++before) {
            for (const std::size_t after : {0, 1, 3, 4, 9}) {
                const std::u16string body = std::u16string(before, u'a') + piece.units + std::u16string(after, u'b');
                const Value value(Value::Dictionary{{"k", std::string(before, 'a') + piece.text + std::string(after, 'b')}});
                lists.push_back(utf16(u"{k = \"" + body + u"\";}", false));
                expected.push_back(value);
                // The same in UTF-8, where it converts.
                if (std::none_of(piece.units.begin(), piece.units.end(),
                                 [](char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; })) {
                    std::string utf8 = "{k = \"" + std::string(before, 'a');
                    for (const char16_t unit : piece.units) appendUTF8(utf8, unit);
                    lists.push_back(utf8 + std::string(after, 'b') + "\";}");
                    expected.push_back(value);
                }
            }
        }
    }
    expectReadAsTextForm(lists, expected);
}

// A "//" comment ends at the first of the four units that end a line, wherever it stands among the others; any other
// unit, one away from them included, leaves the comment going on to the end of the text, which then holds no entry:
// a strings file with none.
TEST(PropertyListText, ACommentLineEndsAtItsFirstLineEndWhereverItStands) {
    const std::pair<std::u16string, bool> units[] = {
        {u"\n", true}, {u"\r", true}, {u"\u2028", true}, {u"\u2029", true},
        {u"\v", false}, {u"\u2027", false}, {u"\u202A", false}, {u"\u0A0A", false}, {u"\u0D00", false},
    };
    const Value value(Value::Dictionary{{"k", std::string("v")}});
    std::vector<std::string> lists;
    std::vector<Value> expected;
    for (const auto& [unit, ends] : units) {
        for (std::size_t before = 0; before < 19; ++before) {
            const std::u16string text = u"// " + std::u16string(before, u'c') + unit + u"{k = v;}";
            lists.push_back(utf16(text, false));
            expected.push_back(ends ? value : Value(Value::Dictionary{}));
        }
    }
    expectReadAsTextForm(lists, expected);
}

TEST(PropertyListText, CountsWhatItBuildsAgainstTheLimits) {
    const std::string list = "{ab = cd; e = <0102>; f = (g);}";
    const auto read = readText(list, ReadLimits{});
    EXPECT_EQ(read.values, 8u);     // the dictionary, three keys, "cd", the data, the array and "g"
    EXPECT_EQ(read.textBytes, 9u);  // ab cd e <0102> f g

    struct Row {
        const char* name;
        std::string text;
        ReadLimits limits;
        Refusal refusal;
    };
    const Row rows[] = {
        {"values at the limit", list, ReadLimits{.maxValues = 8}, Refusal::none},
        {"one value more", list, ReadLimits{.maxValues = 7}, Refusal::limit},
        {"one text byte more", list, ReadLimits{.maxTextBytes = 8}, Refusal::limit},
        {"512 nested arrays", nestedArrays(512), ReadLimits{}, Refusal::none},
        // CoreFoundation fails on the value it looks for in the deepest array, then forgets the failure when the
        // array closes.
        {"513 nested arrays", nestedArrays(513), ReadLimits{}, Refusal::none},
        {"512 nested arrays and an empty dictionary", std::string(512, '(') + "{}" + std::string(512, ')'), ReadLimits{},
         Refusal::none},
        // Past CoreFoundation's own depth (a value 513 deep) the text is no list at all.
        {"514 nested arrays", nestedArrays(514), ReadLimits{}, Refusal::notAList},
        {"100,000 nested arrays", nestedArrays(100'000), ReadLimits{}, Refusal::notAList},
        {"a string 513 deep", std::string(513, '(') + "a" + std::string(513, ')'), ReadLimits{}, Refusal::notAList},
        {"a key alone 512 deep", std::string(512, '(') + "{a;}" + std::string(512, ')'), ReadLimits{}, Refusal::none},
        {"a key and value 512 deep", std::string(512, '(') + "{a=b;}" + std::string(512, ')'), ReadLimits{},
         Refusal::notAList},
        // A text counts what stands before its first NUL, however many characters follow.
        {"a long text after a NUL", "{a = \"x\\U0000" + std::string(64, 'y') + "\";}", ReadLimits{.maxTextBytes = 8},
         Refusal::none},
        {"a long text without one", "{a = \"x" + std::string(64, 'y') + "\";}", ReadLimits{.maxTextBytes = 8},
         Refusal::limit},
        // Past a limit the reading goes on to tell whether the text is a list at all.
        {"one value more, then no list", list + " x", ReadLimits{.maxValues = 7}, Refusal::notAList},
        {"one value more in a failed element", "((a, b, {c = d;}), {e = f)", ReadLimits{.maxValues = 4}, Refusal::limit},
        {"too many containers", "(" + [] {
             std::string arrays;
             for (std::size_t i = 0; i < propertylist::kMaxContainers; ++i) arrays += "(),";
             return arrays;
         }() + ")",
         ReadLimits{}, Refusal::limit},
    };
    for (const auto& row : rows) {
        const auto bounded = readText(row.text, row.limits);
        EXPECT_EQ(bounded.refusal, row.refusal) << row.name;
        EXPECT_EQ(bounded.value.has_value(), row.refusal == Refusal::none) << row.name;
    }
}

TEST(PropertyListText, ReadsAnInfoPlistInEitherForm) {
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
    EXPECT_EQ(Value::parse(polyglot), Value(Value::Dictionary{
                                          {"bplist00", "x"},
                                          {"CFBundleName", "zoom.us"},
                                          {"CFBundleIdentifier", "us.zoom.xos"},
                                      }));
}

TEST(PropertyListText, GivesTopLevelTextsOfAListTooLargeToBuild) {
    const std::function<bool(std::string_view)> all = [](std::string_view) { return true; };
    const std::function<bool(std::string_view)> bundleKeys = [](std::string_view key) {
        return key.starts_with("CFBundle");
    };
    // Arrays 1 to 512 deep under the top: CoreFoundation reads them, and so do we, but past the values this reading
    // may build.
    const auto deep = nestedArrays(512);
    const std::string list = "{ CFBundleName = 'zoom.us'; Deep = " + deep +
                             "; LSUIElement = 1; Long = \"123456789\"; Nested = {a = b;}; Gone = x; Gone = (x);"
                             " CFBundleName = zoom; }";
    EXPECT_TRUE(Value::parseWithin(list, {.values = 1'000'000, .textBytes = 1'000'000}).value);
    EXPECT_EQ(Value::parseWithin(list, {.values = 512, .textBytes = 1'000'000}).refusal, Refusal::limit);
    EXPECT_EQ(Value::topLevelEntries(list, all, 8),
              (Value::Dictionary{{"CFBundleName", "zoom"}, {"LSUIElement", "1"}}));
    EXPECT_EQ(Value::topLevelEntries(list, bundleKeys, 100),
              (Value::Dictionary{{"CFBundleName", "zoom"}}));
    EXPECT_EQ(Value::topLevelEntries("LSUIElement = 1; Deep = " + deep + "; CFBundleExecutable;", bundleKeys, 100),
              (Value::Dictionary{{"CFBundleExecutable", "CFBundleExecutable"}}));
    // Still read to the end, and only a dictionary at the top.
    EXPECT_FALSE(Value::topLevelEntries(list.substr(0, list.size() - 2) + "(}", all, 8));
    EXPECT_FALSE(Value::topLevelEntries(deep, all, 8));
    // Deeper than CoreFoundation reads, the text is no list: nothing at its top is taken.
    const auto tooDeep = "CFBundleName = zoom; Deep = " + nestedArrays(100'000) + ";";
    EXPECT_FALSE(Value::topLevelEntries(tooDeep, all, 8));
    EXPECT_EQ(Value::parseBounded(tooDeep).refusal, Refusal::notAList);
}

// Fails for each list ours and CoreFoundation's read apart (outside the limit class); with `textOnly`, not where
// both sides read XML, which is the XML reader's matter: where one side read XML and the other the text form, the
// order of the forms is judged here.
void expectAgreement(const std::string& oracle, const std::vector<std::string>& lists,
                     test::ReadingMode mode = test::ReadingMode::parse, bool textOnly = false) {
    const auto comparison = test::compareWithOracle(oracle, lists, mode);
    for (const auto& disagreement : comparison.disagreements) {
        if (textOnly && disagreement.ours.starts_with("xml") && disagreement.theirs.starts_with("xml")) continue;
        ADD_FAILURE() << "list " << disagreement.index << ": " << test::shownBytes(lists[disagreement.index])
                      << "\n  ours:           " << disagreement.ours.substr(0, 600)
                      << "\n  CoreFoundation: " << disagreement.theirs.substr(0, 600);
    }
}

// Past a limit nothing more is built, but the text is read on to its end: one CoreFoundation refuses further on is no
// list, never one refused for a limit.
TEST(PropertyListText, AListPastALimitIsReadOnToLearnWhetherItIsOne) {
    const std::string arrays = "(" + test::repeated("(),", 16400) + "()";
    const std::string values = "{Label = com.example.tool; k = (" + test::repeated("a,", 5000) + "a)";
    struct Row {
        std::string name;
        std::string text;
        test::ReadingMode mode;
        std::string reads;
    };
    const Row rows[] = {
        {"16,400 empty arrays", arrays + ")", test::ReadingMode::parse, "limit"},
        {"16,400 empty arrays, then malformed data", arrays + ", <0g>)", test::ReadingMode::parse, "refused"},
        {"a launch list of 5,000 values", values + ";}", test::ReadingMode::launchList, "limit"},
        {"a launch list of 5,000 values, then a key without a value", values + "; k}", test::ReadingMode::launchList,
         "refused"},
        {"a strings file of 5,000 values, then a key without a value", values.substr(1) + "; k = (",
         test::ReadingMode::launchList, "refused"},
    };
    std::vector<std::string> lists;
    for (const auto& row : rows) {
        EXPECT_EQ(test::ourReading(row.text, row.mode), row.reads) << row.name;
        lists.push_back(row.text);
    }
    if (const auto oracle = test::oracleIfAny()) {
        const auto theirs = test::oracleReadings(*oracle, lists);
        for (std::size_t index = 0; index < lists.size(); ++index) {
            // CoreFoundation reads what we refuse for a limit, and refuses the rest.
            EXPECT_EQ(theirs[index] == "refused", rows[index].reads == "refused") << rows[index].name;
        }
    }
}

TEST(PropertyListText, RowsHoldCoreFoundationsReadings) {
    REQUIRE_ORACLE(oracle);
    std::vector<std::string> lists;
    for (const auto& row : textRows()) lists.push_back(row.text);
    const auto theirs = test::oracleReadings(*oracle, lists);
    const auto rows = textRows();
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const auto expected = rows[index].expected ? "openstep\t" + test::canonicalValue(*rows[index].expected)
                                                   : std::string("refused");
        EXPECT_EQ(theirs[index], expected) << rows[index].name;
    }
}

TEST(PropertyListText, HostileListsReadAsCoreFoundationReadsThem) {
    REQUIRE_ORACLE(oracle);
    std::mt19937_64 random(60);
    std::vector<std::string> lists;
    for (int index = 0; index < 4000; ++index) lists.push_back(test::hostileTextList(random));
    expectAgreement(*oracle, lists, test::ReadingMode::parse);
    expectAgreement(*oracle, lists, test::ReadingMode::launchList);

    // The top level alone: the texts at the top of every dictionary read whole, and nothing where no list is.
    const std::function<bool(std::string_view)> all = [](std::string_view) { return true; };
    for (std::size_t index = 0; index < lists.size(); ++index) {
        const auto whole = Value::parseBounded(lists[index]);
        if (whole.refusal == Refusal::limit) continue;
        const auto entries = Value::topLevelEntries(lists[index], all, std::size_t{1} << 20);
        if (!whole.value || !whole.value->ifDictionary()) {
            EXPECT_FALSE(entries) << test::shownBytes(lists[index]);
            continue;
        }
        Value::Dictionary texts;
        for (const auto& [key, member] : *whole.value->ifDictionary()) {
            if (member.ifString() || member.ifTextBeforeNUL()) texts.emplace(key, member);
        }
        EXPECT_EQ(entries, texts) << test::shownBytes(lists[index]);
    }
}

// Text that looks like XML, and XML that fails into text.
TEST(PropertyListText, PolyglotsOfXMLReadAsCoreFoundationReadsThem) {
    REQUIRE_ORACLE(oracle);
    std::mt19937_64 random(61);
    std::vector<std::string> lists;
    for (int index = 0; index < 1000; ++index) lists.push_back(test::textXMLPolyglot(random));
    expectAgreement(*oracle, lists, test::ReadingMode::parse, true);
}

}  // namespace
}  // namespace veyra
