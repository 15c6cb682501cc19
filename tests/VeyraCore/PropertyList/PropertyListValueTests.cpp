#include "VeyraCore/PropertyList/PropertyListValue.hpp"

#include <gtest/gtest.h>


#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>

#include "support/BinaryPropertyList.hpp"
#include "support/DecoyLists.hpp"
#include "support/PropertyListOracle.hpp"
#include "support/PropertyListWriter.hpp"
#include "support/TempDir.hpp"

namespace veyra {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using test::BinaryPropertyList;
using Value = PropertyListValue;

std::string xmlList(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">" + body + "</plist>";
}

std::string binaryFrom(const std::string& xml) {
    const auto tree = PropertyListValue::parse(xml);
    return tree ? test::binaryPropertyList(*tree) : std::string();
}

std::string nested(int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += "<array>";
    for (int i = 0; i < levels; ++i) text += "</array>";
    return xmlList(text);
}

// Arrays nested `levels` deep in binary form, each holding the next.
std::string binaryNested(int levels) {
    BinaryPropertyList list;
    for (int i = 0; i < levels; ++i) list.array(i + 1 < levels ? std::vector<std::size_t>{std::size_t(i) + 1} : std::vector<std::size_t>{});
    return list.bytes();
}

// An array of ten references to one text of 1,000 bytes, or of 500 "é" (UTF-16 code units stored as 1,000 bytes,
// and 1,000 bytes of UTF-8 once built).
std::string tenTexts(bool wide) {
    BinaryPropertyList list;
    list.array(std::vector<std::size_t>(10, 1));
    if (wide)
        list.utf16(std::u16string(500, u'\u00E9'));
    else
        list.ascii(std::string(1000, 't'));
    return list.bytes();
}

TEST(PropertyListValue, ReadsEveryKindInXMLAndBinaryAlike) {
    const auto xml = xmlList(
        "<dict><key>flag</key><true/><key>count</key><integer>42</integer><key>ratio</key><real>1.5</real>"
        "<key>name</key><string>Caf\xC3\xA9 &amp; co</string><key>blob</key><data>AAEC</data>"
        "<key>when</key><date>2001-01-01T00:01:40Z</date>"
        "<key>list</key><array><string>a</string><false/></array><key>inner</key><dict/></dict>");
    const Value expected(Value::Dictionary{
        {"flag", true},
        {"count", Value::Integer{42}},
        {"ratio", 1.5},
        {"name", "Caf\xC3\xA9 & co"},
        {"blob", Value::Data{std::string("\0\1\2", 3)}},
        {"when", dateFromReferenceSeconds(100)},
        {"list", Value::Array{"a", false}},
        {"inner", Value::Dictionary{}},
    });
    EXPECT_EQ(Value::parse(xml), expected);
    EXPECT_EQ(Value::parse(binaryFrom(xml)), expected);

    const auto parsed = Value::parse(xml);
    ASSERT_TRUE(parsed);
    EXPECT_EQ((*parsed)["name"]->stringValue(), "Caf\xC3\xA9 & co");
    EXPECT_EQ((*parsed)["count"]->integerValue(), 42u);
    EXPECT_EQ((*parsed)["count"]->stringValue(), std::nullopt);
    EXPECT_EQ((*parsed)["missing"], nullptr);
    EXPECT_EQ((*(*parsed)["list"])["a"], nullptr);
    for (const std::string& bytes : {std::string(), std::string("not a property list"), xmlList("<dict>")}) {
        EXPECT_EQ(Value::parse(bytes), std::nullopt) << bytes;
    }
}

// A text whose copies share it reads and compares as any string; a dictionary (held apart from the value) is copied
// whole.
TEST(PropertyListValue, AValueReadsAndComparesAlikeHoweverItIsHeld) {
    const std::string text(40, 'a');
    const Value shared = Value::sharedText(text);
    EXPECT_EQ(shared.kind(), Value::Kind::string);
    EXPECT_EQ(shared.stringValue(), text);
    EXPECT_EQ(shared, Value(text));
    EXPECT_EQ(Value(text), shared);
    EXPECT_NE(shared, Value(std::string(40, 'b')));
    EXPECT_NE(shared, Value(Value::Data{text}));
    EXPECT_NE(Value(Value::Data{text}), shared);
    const Value copy = shared;
    EXPECT_EQ(copy.ifString(), shared.ifString());
    const Value dictionary(Value::Dictionary{{"k", shared}, {"n", Value::Other{.textBeforeNUL = "x"}}});
    const Value copied = dictionary;
    EXPECT_EQ(copied, dictionary);
    EXPECT_NE(copied.ifDictionary(), dictionary.ifDictionary());
    EXPECT_NE(copied, Value(Value::Dictionary{{"k", shared}}));
    EXPECT_EQ(*(*copied["n"]).ifTextBeforeNUL(), "x");
    EXPECT_EQ(Value().kind(), Value::Kind::other);
}

TEST(PropertyListValue, AStringHoldingNULReadsAsNoTextAndAKeyHoldingNULAsNoList) {
    const std::string nul(1, '\0');
    // A dictionary of CFBundleName and CFBundleIdentifier; the caller adds CFBundleName's value as object 4.
    const auto withName = [] {
        BinaryPropertyList list;
        list.dictionary({{1, 4}, {2, 3}});
        list.ascii("CFBundleName");
        list.ascii("CFBundleIdentifier");
        list.ascii("com.example");
        return list;
    };
    BinaryPropertyList asciiValue = withName();
    asciiValue.ascii("Ab" + nul + "c");
    BinaryPropertyList wideValue = withName();
    wideValue.utf16(u"Ab\0c"s);
    BinaryPropertyList wideClean = withName();
    wideClean.utf16(u"Caf\u00E9");
    BinaryPropertyList asciiKey;
    asciiKey.dictionary({{1, 2}});
    asciiKey.ascii("CFBundleName" + nul + "x");
    asciiKey.ascii("Name");
    BinaryPropertyList wideKey;
    wideKey.dictionary({{1, 2}});
    wideKey.utf16(u"CFBundleName\0x"s);
    wideKey.ascii("Name");

    struct Case {
        std::string name;
        std::string bytes;
        bool readable;
        std::optional<std::string> bundleName;
        std::optional<std::string> beforeNUL{};  // kept apart for matching only
        std::optional<std::string> keyHoldingNUL{};  // the list's one key, which holds NUL and names "Name"
    };
    BinaryPropertyList asciiLong = withName();
    asciiLong.ascii("A name of twenty" + nul + "c");
    // Two entries of the offset table naming the one string: the last object's offset made the string's.
    const std::string twice = [&] {
        BinaryPropertyList list = withName();
        list.ascii("Ab" + nul + "c");
        list.boolean(true);
        std::string bytes = list.bytes();
        std::size_t table = 0;
        for (std::size_t i = bytes.size() - 8; i < bytes.size(); ++i)
            table = table << 8 | static_cast<unsigned char>(bytes[i]);
        bytes.replace(table + 5 * 4, 4, bytes.substr(table + 4 * 4, 4));
        return bytes;
    }();
    const Case cases[] = {
        {"binary ASCII string", asciiValue.bytes(), true, std::nullopt, "Ab"},
        {"binary ASCII string of 15 or more", asciiLong.bytes(), true, std::nullopt, "A name of twenty"},
        {"binary UTF-16 string", wideValue.bytes(), true, std::nullopt, "Ab"},
        {"binary string named twice in the offset table", twice, true, std::nullopt, "Ab"},
        {"binary UTF-16 string without NUL", wideClean.bytes(), true, "Caf\xC3\xA9"},
        {"binary ASCII key", asciiKey.bytes(), true, std::nullopt, std::nullopt, "CFBundleName\0x"s},
        {"binary UTF-16 key", wideKey.bytes(), true, std::nullopt, std::nullopt, "CFBundleName\0x"s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = Value::parse(c.bytes);
        EXPECT_EQ(Value::parse(c.bytes), parsed);  // one answer for one list
        EXPECT_EQ(parsed.has_value(), c.readable);
        if (!parsed) continue;
        if (c.keyHoldingNUL) {
            // A key of its own, which no key looked up equals.
            EXPECT_EQ(*parsed, Value(Value::Dictionary{{*c.keyHoldingNUL, "Name"}}));
            EXPECT_EQ((*parsed)["CFBundleName"], nullptr);
            continue;
        }
        EXPECT_NE((*parsed)["CFBundleName"], nullptr);
        if ((*parsed)["CFBundleName"] == nullptr) continue;
        EXPECT_EQ((*parsed)["CFBundleName"]->stringValue(), c.bundleName);
        if (!c.bundleName) {
            EXPECT_EQ((*parsed)["CFBundleName"]->kind(), Value::Kind::other);
        }
        const auto* before = (*parsed)["CFBundleName"]->ifTextBeforeNUL();
        EXPECT_EQ(before ? std::optional(*before) : std::nullopt, c.beforeNUL);
        if (const auto* identifier = (*parsed)["CFBundleIdentifier"]) {
            EXPECT_EQ(identifier->stringValue(), "com.example");
            EXPECT_EQ(identifier->ifTextBeforeNUL(), nullptr);
        }
    }
    // In XML, CoreFoundation keeps NUL as text like any other byte of a string or key (a key holding one is a key of
    // its own), skips it in data, and refuses it where an integer's digits or a tag's name are due.
    const auto many = [&](std::size_t count) {
        return xmlList("<dict><key>a</key><string>b</string><key>c</key><string>" + std::string(count, '\0') +
                       "</string></dict>");
    };
    const std::pair<std::string, std::string> xml[] = {
        {xmlList("<dict><key>CFBundleName</key><string>Ab" + nul + "Bc</string></dict>"),
         "xml\t{\"CFBundleName\"=n\"Ab\"}"},
        {xmlList("<dict><key>CFBundleName</key><string>A" + nul + "B</string><key>CFBundleIdentifier</key>"
                 "<string>com.example</string></dict>"),
         "xml\t{\"CFBundleIdentifier\"=\"com.example\",\"CFBundleName\"=n\"A\"}"},
        {xmlList("<dict><key>CFBundleName" + nul + "x</key><string>Name</string></dict>"),
         "xml\t{\"CFBundleName\\u0000x\"=\"Name\"}"},
        {xmlList("<dict><key>CFBundleName</key><string>" + nul + "A" + nul + "</string></dict>"),
         "xml\t{\"CFBundleName\"=n\"\"}"},
        {"<plist><data>" + nul + "</data></plist>", "xml\td"},
        {xmlList("<dict><key>CFBundleName</key><data>AA" + nul + "AA</data></dict>"),
         "xml\t{\"CFBundleName\"=d000000}"},
        {xmlList("<dict><key>CFBundleName</key><integer>1" + nul + "</integer></dict>"), "refused"},
        {xmlList("<dict><key>CFBundleName</key><string" + nul + ">A</string></dict>"), "refused"},
        {xmlList("<dict><key>CFBundleName</key><data><![CDATA[<string>" + nul + "</string>]]></data></dict>"),
         "refused"},
        {xmlList("<dict><key>CFBundleName</key><string>A" + nul + "<!-- B --></string></dict>"), "refused"},
        {many(1024), "xml\t{\"a\"=\"b\",\"c\"=n\"\"}"},
        {many(1025), "xml\t{\"a\"=\"b\",\"c\"=n\"\"}"},
    };
    for (const auto& [bytes, reading] : xml) EXPECT_EQ(test::ourReading(bytes), reading) << test::shownBytes(bytes);
}

TEST(PropertyListValue, NestingAndTheNumberOfXMLContainersHaveTheirLimits) {
    EXPECT_TRUE(Value::parse(nested(512)));
    EXPECT_FALSE(Value::parse(nested(513)));
    EXPECT_TRUE(Value::parse(binaryNested(512)));
    EXPECT_FALSE(Value::parse(binaryNested(513)));

    // 16384 arrays and dictionaries at most; a tag in a comment is no element.
    const auto containers = [](std::size_t count, const std::string& tag) {
        std::string body = "<array>";
        for (std::size_t i = 1; i < count; ++i) body += tag;
        return xmlList(body + "</array>");
    };
    EXPECT_TRUE(Value::parse(containers(16384, "<dict/>")));
    EXPECT_FALSE(Value::parse(containers(16385, "<dict/>")));
    EXPECT_TRUE(Value::parse(containers(16385, "<!-- <DICT -->")));
}

std::string times(std::size_t count, const std::string& text) {
    std::string result;
    result.reserve(count * text.size());
    for (std::size_t i = 0; i < count; ++i) result += text;
    return result;
}

// An XML list whose CFBundleName is a string of the text given.
std::string named(const std::string& text) {
    return xmlList("<dict><key>CFBundleName</key><string>" + text + "</string></dict>");
}

// Every reference CoreFoundation knows (five named ones, character references of at most eight digits) is decoded as
// it decodes them, however many a list holds; every other reference is refused, and only in a text that is read.
TEST(PropertyListValue, AnXMLListIsReadWhateverReferencesItHolds) {
    struct Case {
        std::string name;
        std::string bytes;
        std::optional<std::string> bundleName;  // absent: no property list, unless it holds NUL
        bool holdsNUL = false;                   // a name of nothing but NUL characters
    };
    const Case cases[] = {
        {"a few, as real lists hold", named("Tom &amp; Jerry &lt;&#x41;&#66;&gt; &quot;&apos;"),
         "Tom & Jerry <AB> \"'"},
        {"128 of every kind",
         named(times(32, "&amp;") + times(32, "&lt;") + times(32, "&#x41;") + times(32, "&#66;")),
         times(32, "&") + times(32, "<") + times(32, "A") + times(32, "B")},
        {"128 before a long text", named(times(128, "&gt;") + std::string(1u << 20, 'a')),
         times(128, ">") + std::string(1u << 20, 'a')},
        {"129", named(times(129, "&amp;")), times(129, "&")},
        {"129 character references", named(times(129, "&#x41;")), times(129, "A")},
        {"10,000", named(times(10'000, "&amp;")), times(10'000, "&")},
        {"10,000 of every kind between texts", named(times(2'000, "a&lt;b&gt;&quot;&apos;&#x42;&amp;")),
         times(2'000, "a<b>\"'B&")},
        {"128 and one in a key",
         xmlList("<dict><key>CFBundle&#x4E;ame</key><string>" + times(128, "&amp;") + "</string></dict>"),
         times(128, "&")},
        {"128 and a comment",
         xmlList("<!-- a --><dict><key>CFBundleName</key><string>" + times(128, "&amp;") + "</string></dict>"),
         times(128, "&")},
        {"128 and an & in a comment",
         xmlList("<!-- & --><dict><key>CFBundleName</key><string>" + times(128, "&amp;") + "</string></dict>"),
         times(128, "&")},
        {"129 in a comment", xmlList("<!-- " + times(129, "&amp;") + " --><dict><key>CFBundleName</key>"
                                     "<string>Name</string></dict>"),
         "Name"},
        // Each reference as CoreFoundation decodes it.
        {"characters of two, three and four bytes", named("&#xE9;&#8364;&#x1F600;&#X10FFFF;"), std::nullopt},
        {"the smallest and a surrogate, as written", named("&#1;&#127;&#128;&#xD800;"), std::nullopt},
        {"markup and CDATA's end decoded", named("&lt;/string&gt;&#60;&#38;]]&gt;&#93;]&gt;"), "</string><&]]>]]>"},
        {"a name matched by its beginning", named("&ampere;&ltx;&gtgt;&quotes;&apostle;"), std::nullopt},
        {"a number as strtoull reads it", named("&#x0x41;&# 66;&#+67;&#00068;"), std::nullopt},
        {"a reference runs to the next ;", named("&amp and; &lt x;"), std::nullopt},
        {"a & that ends a text stays", named("Tom &"), std::nullopt},
        {"a & that ends a text before a comment stays", named("a&<!-- x -->b"), std::nullopt},
        {"none in CDATA", named("<![CDATA[&amp;&bogus;]]>&amp;<![CDATA[&#x41;]]>"), "&amp;&bogus;&&#x41;"},
        {"an entity the list declares is not expanded, elsewhere read",
         "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY name \"&amp;]>\">]><plist><dict><key>CFBundleName</key>"
         "<string>&lt;</string></dict></plist>",
         std::nullopt},
        {"none in a comment, an instruction or an attribute",
         "<?xml version=\"1.0\" note=\"&bogus;\"?><!-- &bogus; --><plist a=\"&bogus;\"><dict><key>CFBundleName</key>"
         "<string b=\"&bogus; >\">&amp;<!-- &bogus; --></string></dict></plist>",
         std::nullopt},
        {"none after the list", named("&amp;") + "<string>&bogus;</string>", "&"},
        // Refused.
        {"an unknown entity", named(times(200, "&amp;") + "&bogus;"), std::nullopt},
        {"an entity the list declares",
         "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY name \"Name\">]><plist><dict><key>CFBundleName</key>"
         "<string>&name;</string></dict></plist>",
         std::nullopt},
        {"a missing ;", named("&amp"), std::nullopt},
        {"an empty reference", named("&;"), std::nullopt},
        {"a character zero", named("&#0;"), std::nullopt, true},
        {"a character past Unicode", named("&#x110000;"), std::nullopt},
        {"a number of more than seven places", named("&#01114111;"), "\xF4\x8F\xBF\xBF"},
        {"no digits, read as zero", named("&#x;&#;"), std::nullopt, true},
        {"a sign strtoull turns past Unicode", named("&#-1;"), std::nullopt},
        {"a number and more", named("&#65a;"), std::nullopt},
        {"a reference split by a comment", named("&am<!-- -->p;"), std::nullopt},
        {"a reference split by CDATA", named("&#x4<![CDATA[1]]>;"), std::nullopt},
        {"in a key", xmlList("<dict><key>&bogus;</key><string>a</string></dict>"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = Value::parse(c.bytes);
        EXPECT_EQ(Value::parse(c.bytes), parsed);  // one answer for one list
        EXPECT_EQ(parsed.has_value(), c.bundleName.has_value() || c.holdsNUL);
        if (parsed) {
            EXPECT_NE((*parsed)["CFBundleName"], nullptr);
            if ((*parsed)["CFBundleName"] != nullptr) {
                EXPECT_EQ((*parsed)["CFBundleName"]->stringValue(), c.bundleName);
                if (c.holdsNUL) {
                    EXPECT_EQ(test::canonicalValue(*(*parsed)["CFBundleName"]), "n\"\"");
                }
            }
        }
        // What is refused is no property list: never one refused for a limit (its text, decoded, is counted).
        using Refusal = Value::Bounded::Refusal;
        const auto bounded = Value::parseWithin(c.bytes, {.values = 4096, .textBytes = 2 * kPropertyListReadCap});
        EXPECT_EQ(bounded.value, parsed);
        EXPECT_EQ(bounded.refusal, parsed ? Refusal::none : Refusal::notAList);
    }
}

// The text of other elements is read raw by CoreFoundation's scanners: only a real's text decodes references (and
// data skips what base64 does not hold).
TEST(PropertyListValue, AReferenceOutsideAStringOrKeyIsDecodedAsXMLDecodesIt) {
    struct Case {
        std::string element;
        std::optional<Value> reads;  // absent: no list
    };
    const Case cases[] = {
        {"<integer>1&amp;</integer>", std::nullopt},
        {"<integer>&#49;</integer>", std::nullopt},
        {"<real>2&#x41;</real>", std::nullopt},
        {"<data>QUJD&amp;</data>", Value(Value::Data{"ABC"})},
        {"<true>&bogus;</true>", std::nullopt},
        {"<date>2001-01-01T00:01:40Z&amp;</date>", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Value::parse(xmlList("<array>" + c.element + "</array>")),
                  c.reads ? std::optional(Value(Value::Array{*c.reads})) : std::nullopt)
            << c.element;
    }
}

// 8 MiB of references cost about what 8 MiB of text does, not the square of it (minutes).
TEST(PropertyListValue, AnXMLListOfReferencesIsReadInTimeLinearInItsSize) {
    struct Case {
        std::string piece;  // repeated to fill a string as large as a list may be
        std::string reads;  // what each piece reads as
    };
    const Case cases[] = {{"&amp;", "&"}, {"&#x41;", "A"}, {std::string(60, 'a') + "&lt;", std::string(60, 'a') + "<"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.piece);
        const std::size_t pieces = (kPropertyListReadCap - named("").size()) / c.piece.size();
        const auto bytes = named(times(pieces, c.piece));
        EXPECT_GT(bytes.size(), kPropertyListReadCap - 64);
        const auto started = std::chrono::steady_clock::now();
        const auto parsed = Value::parse(bytes);
        // Some 2 s under the sanitizers on one core shared with two busy loops; the square of it takes many minutes.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
        EXPECT_TRUE(parsed && (*parsed)["CFBundleName"]);
        if (!parsed || !(*parsed)["CFBundleName"]) continue;
        EXPECT_TRUE((*parsed)["CFBundleName"]->stringValue() == times(pieces, c.reads));
    }
}

TEST(PropertyListValue, ListsThatWouldExhaustTheReaderAreRefusedPromptly) {
    // Forty arrays, each referring twice to the next: a tree of 2^40 values from a few hundred bytes.
    BinaryPropertyList doubling;
    for (std::size_t i = 0; i < 40; ++i) doubling.array({i + 1, i + 1});
    doubling.boolean(true);
    // An array that holds itself.
    BinaryPropertyList circle;
    circle.array({0});
    // A million references to one value.
    BinaryPropertyList wide;
    wide.array(std::vector<std::size_t>(1u << 20, 1));
    wide.boolean(false);
    // An array of 4096 references to one array of 64: 266,000 values from 17 KiB.
    BinaryPropertyList squared;
    squared.array(std::vector<std::size_t>(4096, 1));
    squared.array(std::vector<std::size_t>(64, 2));
    squared.boolean(true);
    // One 16 KiB text referred to 2048 times: 32 MiB of text from 24 KiB.
    const auto sharing = [](std::size_t copies) {
        BinaryPropertyList list;
        list.array(std::vector<std::size_t>(copies, 1));
        list.ascii(std::string(16u << 10, 'a'));
        return list.bytes();
    };
    struct Case {
        std::string name;
        std::string bytes;
    };
    const Case cases[] = {
        {"doubling", doubling.bytes()},
        {"circle", circle.bytes()},
        {"wide", wide.bytes()},
        {"shared text", sharing(2048)},
        {"more values than bytes", squared.bytes()},
        {"deep binary", binaryNested(100000)},
        {"deep XML", nested(600000)},
    };
    for (const auto& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(Value::parse(c.bytes), std::nullopt) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - started, 20s) << c.name;
    }
    // Shared within the bound, 4 MiB of text, it is read.
    const auto within = Value::parse(sharing(256));
    ASSERT_TRUE(within && within->ifArray());
    EXPECT_EQ(within->ifArray()->size(), 256u);
    EXPECT_EQ(within->ifArray()->back(), Value(std::string(16u << 10, 'a')));
}

// A caller's own limit on values (the launch lists') is counted before the reader builds any; the reader's other
// callers (Info.plist) keep only its general limits.
TEST(PropertyListValue, ACallersValueLimitRefusesAListThatHoldsMoreBeforeItIsBuilt) {
    // An array of references to one text: a value more than the references.
    const auto sharing = [](std::size_t references) {
        BinaryPropertyList list;
        list.array(std::vector<std::size_t>(references, 1));
        list.ascii("shared");
        return list.bytes();
    };
    BinaryPropertyList keyed;
    keyed.dictionary({{1, 2}});
    keyed.ascii("key");
    keyed.ascii("value");
    // An array of `count` <true/> elements: one more value with the array (the plist element is none).
    const auto trues = [](std::size_t count) {
        std::string body = "<array>";
        for (std::size_t i = 0; i < count; ++i) body += "<true/>";
        return xmlList(body + "</array>");
    };
    BinaryPropertyList circle;
    circle.array({0});
    // One text referred to about once a byte, by one-byte references: some 32,600 values.
    const auto planted = test::plantedLaunchList(32u << 10);

    using Refusal = Value::Bounded::Refusal;
    struct Case {
        std::string name;
        std::string bytes;
        std::size_t limit;
        Refusal refusal;
        std::size_t textLimit = 1u << 20;
    };
    const Case cases[] = {
        {"binary at the limit", sharing(99), 100, Refusal::none},
        {"binary one over", sharing(100), 100, Refusal::limit},
        {"binary dictionary, its key counted", keyed.bytes(), 2, Refusal::limit},
        {"binary dictionary at the limit", keyed.bytes(), 3, Refusal::none},
        {"XML at the limit", trues(99), 100, Refusal::none},
        {"XML one over", trues(100), 100, Refusal::limit},
        {"XML, a tag in a comment not counted", xmlList("<array><!-- <true/> --></array>"), 1, Refusal::none},
        {"planted launch list", planted, 4096, Refusal::limit},
        {"circle, refused as it is", circle.bytes(), 4096, Refusal::notAList},
        {"not a list", "<plist><dict>", 4096, Refusal::notAList},
        {"binary text at the limit, each copy counted", tenTexts(false), 4096, Refusal::none, 10000},
        {"binary text one byte over", tenTexts(false), 4096, Refusal::limit, 9999},
        {"binary UTF-16 text counted as stored", tenTexts(true), 4096, Refusal::limit, 9999},
        {"one text over the limit", xmlList("<string>" + std::string(10000, 't') + "</string>"), 4096, Refusal::limit,
         100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bounded = Value::parseWithin(c.bytes, {.values = c.limit, .textBytes = c.textLimit});
        const bool read = c.refusal == Refusal::none;
        EXPECT_EQ(bounded.value.has_value(), read);
        EXPECT_EQ(bounded.refusal, c.refusal);
        if (read) {
            EXPECT_EQ(bounded.value, Value::parse(c.bytes));
        }
    }

    // More values once expanded than it has bytes: refused by the reader's general limit, read within the caller's.
    const auto sharedArray = test::sharedArrayLaunchList();
    EXPECT_EQ(sharedArray.size(), 142u);
    EXPECT_EQ(Value::parse(sharedArray), std::nullopt);
    const auto shared = Value::parseWithin(sharedArray, {.values = 155, .textBytes = 1024});
    EXPECT_EQ(shared.refusal, Refusal::none);
    ASSERT_TRUE(shared.value && (*shared.value)["ToolSettings"] && (*shared.value)["ToolSettings"]->ifArray());
    const Value fourteen(Value::Array(14, Value(Value::Integer{7})));
    EXPECT_EQ(*(*shared.value)["ToolSettings"]->ifArray(), Value::Array(10, fourteen));
    EXPECT_EQ(Value::parseWithin(sharedArray, {.values = 154, .textBytes = 1024}).refusal, Refusal::limit);

    // Without a limit of the caller's it is read, from bytes and as an Info.plist file.
    const auto whole = Value::parse(planted);
    ASSERT_TRUE(whole && (*whole)["ProgramArguments"] && (*whole)["ProgramArguments"]->ifArray());
    EXPECT_GT((*whole)["ProgramArguments"]->ifArray()->size(), 32'000u);
    test::TempDir dir;
    EXPECT_EQ(Value::readFile(dir.write("Info.plist", planted)), whole);
}

// A list refused for a limit may be one whose reader has other limits: a caller learns that apart from bytes that are
// no property list.
TEST(PropertyListValue, AListRefusedForALimitIsToldApartFromBytesThatAreNoList) {
    const std::string nul(1, '\0');
    BinaryPropertyList keyHoldingNUL;
    keyHoldingNUL.dictionary({{1, 2}});
    keyHoldingNUL.ascii("Key" + nul + "Held");
    keyHoldingNUL.ascii("value");
    // The key is shared with a value elsewhere, where NUL alone would be told apart.
    BinaryPropertyList sharedKeyHoldingNUL;
    sharedKeyHoldingNUL.array({1, 2});
    sharedKeyHoldingNUL.ascii("Key" + nul + "Held");
    sharedKeyHoldingNUL.dictionary({{1, 3}});
    sharedKeyHoldingNUL.boolean(true);
    BinaryPropertyList circle;
    circle.array({0});
    BinaryPropertyList toNothing;
    toNothing.array({1, 7});
    toNothing.boolean(true);
    // A string whose count runs past the end of the list.
    std::string overlong = [] {
        BinaryPropertyList list;
        list.ascii(std::string(40, 's'));
        return list.bytes();
    }();
    overlong[10] = '\x7F';  // the high byte of its 4-byte count

    using Refusal = Value::Bounded::Refusal;
    // 5,000 references to one text, then a circle.
    BinaryPropertyList manyBeforeCircle;
    std::vector<std::size_t> elements(5000, 1);
    elements.push_back(2);
    manyBeforeCircle.array(elements);
    manyBeforeCircle.ascii("shared");
    manyBeforeCircle.array({2});
    std::string trues;
    for (int i = 0; i < 5000; ++i) trues += "<true/>";
    std::string emptyInside = nested(512);
    emptyInside.insert(emptyInside.find("</array>"), "<array/>");
    std::string manyReferences;
    for (int i = 0; i < 129; ++i) manyReferences += "&amp;";
    struct Case {
        std::string name;
        std::string bytes;
        Refusal refusal;
    };
    const Case cases[] = {
        {"binary nested too deep", binaryNested(513), Refusal::limit},
        // An empty array 513 deep CoreFoundation reads, past our depth; an array there with content it refuses.
        {"XML nested too deep", emptyInside, Refusal::limit},
        {"XML nested past CoreFoundation's depth", nested(513), Refusal::notAList},
        // Past the caller's limit on values, the rest is still read to learn whether CoreFoundation reads the list
        // (read whole, these lists are within the values a list may hold).
        {"binary, more values than allowed before a malformed object", manyBeforeCircle.bytes(), Refusal::notAList},
        {"XML, more values than allowed before an unknown element",
         xmlList("<array>" + trues + "<bogus/></array>"), Refusal::notAList},
        {"binary key holding NUL", keyHoldingNUL.bytes(), Refusal::none},
        {"binary key holding NUL, shared", sharedKeyHoldingNUL.bytes(), Refusal::none},
        {"XML key holding NUL", xmlList("<dict><key>Key" + nul + "Held</key><true/></dict>"), Refusal::none},
        {"XML holding many NUL bytes", xmlList("<string>" + std::string(1025, '\0') + "</string>"), Refusal::none},
        {"XML holding NUL outside a string's text", xmlList("<data>" + nul + "</data>"), Refusal::none},
        {"XML holding NUL where an integer's digits are due", xmlList("<integer>1" + nul + "</integer>"),
         Refusal::notAList},
        {"XML holding many references, read", xmlList("<string>" + manyReferences + "</string>"), Refusal::none},
        {"XML holding an unknown reference", xmlList("<string>" + manyReferences + "&bogus;</string>"),
         Refusal::notAList},
        {"empty", "", Refusal::notAList},
        {"text", "not a property list", Refusal::notAList},
        {"XML cut short", xmlList("<dict>"), Refusal::notAList},
        {"binary circle", circle.bytes(), Refusal::notAList},
        {"binary reference to no object", toNothing.bytes(), Refusal::notAList},
        {"binary string past its end", overlong, Refusal::notAList},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bounded = Value::parseWithin(c.bytes, {.values = 4096, .textBytes = 1u << 20});
        EXPECT_EQ(bounded.refusal, c.refusal);
        EXPECT_EQ(bounded.value.has_value(), c.refusal == Refusal::none);
        EXPECT_EQ(Value::parse(c.bytes).has_value(), c.refusal == Refusal::none);
    }
}

// A list read within a caller's limits tells what it held once expanded, so that the caller can charge it: its values
// (each key and each copy of a shared object) and its bytes of text and data as built (each copy counted).
TEST(PropertyListValue, AListReadWithinLimitsTellsWhatItHeldOnceExpanded) {
    BinaryPropertyList holdingNUL;
    holdingNUL.array({1, 1});
    holdingNUL.ascii("abc\0def"s);
    struct Case {
        std::string name;
        std::string bytes;
        std::size_t values;
        std::size_t textBytes;
    };
    const Case cases[] = {
        {"binary text referred to ten times", tenTexts(false), 11, 10'000},
        {"binary UTF-16 text referred to ten times", tenTexts(true), 11, 10'000},
        // The label, "ToolSettings" and ten copies of an array of 14 integers.
        {"binary array shared ten times", test::sharedArrayLaunchList(), 155, 33},
        {"binary text holding NUL, what stands before it", holdingNUL.bytes(), 3, 6},
        {"binary arrays 500 deep", test::deepLaunchList("com.example.tool", 500, 60, 7), 4004, 37 + 210'000},
        {"XML keys, text and data",
         xmlList("<dict><key>Label</key><string>a&amp;b</string><key>Data</key><data>AAAA</data></dict>"), 5, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bounded = Value::parseWithin(c.bytes, {.values = 4096, .textBytes = 1u << 20});
        EXPECT_EQ(bounded.refusal, Value::Bounded::Refusal::none);
        if (bounded.refusal != Value::Bounded::Refusal::none) continue;
        EXPECT_EQ(bounded.values, c.values);
        EXPECT_EQ(bounded.textBytes, c.textBytes);
    }
    const auto refused = Value::parseWithin(tenTexts(false), {.values = 4096, .textBytes = 9999});
    EXPECT_EQ(refused.refusal, Value::Bounded::Refusal::limit);
    EXPECT_EQ(refused.values, 0u);
    EXPECT_EQ(refused.textBytes, 0u);
}

// What a reading drops once it has read it counts for nothing against the limits, in every form and either reading:
// a value that a later equal key replaces (in binary the later one, as the first of equal keys stays), a plist element
// of XML, an archiver's UID (one value, where its dictionary held three), what a set holds. A launch list holding any
// of them beside its label is read, as CoreFoundation reads it, and tells what it keeps, as CoreFoundation's tree
// measures it.
TEST(PropertyListValue, OnlyWhatAReadingKeepsIsCounted) {
    const std::string label = "<key>Label</key><string>com.example.tool</string>";
    const auto many = [](std::size_t count, const std::string& each) { return test::repeated(each, count); };
    const auto xmlDict = [&](const std::string& entries) { return xmlList("<dict>" + label + entries + "</dict>"); };
    const std::string trues = "<array>" + many(5000, "<true/>") + "</array>";
    const std::string emptyArrays = "<array>" + many(16400, "<array/>") + "</array>";
    const std::string texts = "(" + many(4999, "a,") + "a)";
    const std::string textArrays = "(" + many(16399, "(),") + "())";
    const std::string longText = std::string(300 << 10, 'x');
    std::string wrapped = "<array>";
    for (int i = 0; i < 3900; ++i) wrapped += i % 20 == 0 ? "<plist><true/></plist>" : "<true/>";
    wrapped += "</array>";
    // The label, and under "k" first a leaf, then (or before it) an array of 5,000 references, or a set of as many.
    const auto binary = [](bool largeFirst, bool set) {
        BinaryPropertyList list(2);
        list.dictionary(largeFirst ? std::vector<std::pair<std::size_t, std::size_t>>{{1, 2}, {3, 5}, {3, 4}}
                                   : std::vector<std::pair<std::size_t, std::size_t>>{{1, 2}, {3, 4}, {3, 5}});
        list.ascii("Label");
        list.ascii("com.example.tool");
        list.ascii("k");
        list.boolean(true);
        if (set) {
            list.set(std::vector<std::size_t>(5000, 4));
        } else {
            list.array(std::vector<std::size_t>(5000, 4));
        }
        return list.bytes();
    };
    struct Case {
        std::string name;
        std::string bytes;
        std::size_t values;  // kept, the label's two counted
        std::size_t textBytes;
    };
    const Case cases[] = {
        {"XML: 5,000 values a later key replaces", xmlDict("<key>k</key>" + trues + "<key>k</key><true/>"), 5, 22},
        {"XML: 16,400 empty arrays a later key replaces",
         xmlDict("<key>k</key>" + emptyArrays + "<key>k</key><true/>"), 5, 22},
        {"XML: 300 KiB of text a later key replaces",
         xmlDict("<key>k</key><string>" + longText + "</string><key>k</key><true/>"), 5, 22},
        {"XML: the label replacing 5,000 values", xmlDict("<key>Label</key>" + trues + label), 3, 21},
        {"XML: 3,900 values, 195 in plist elements", xmlDict("<key>k</key>" + wrapped), 3905, 22},
        {"XML: 1,400 archivers' UIDs",
         xmlDict("<key>k</key><array>" + many(1400, "<dict><key>CF$UID</key><integer>1</integer></dict>") +
                 "</array>"),
         1405, 22},
        {"XML: a UID whose first entry holds 5,000 values",
         xmlDict("<key>k</key><dict><key>CF$UID</key>" + trues + "<key>CF$UID</key><integer>1</integer></dict>"), 5,
         22},
        {"text: 5,000 values a later key replaces", "{Label = com.example.tool; k = " + texts + "; k = x;}", 5, 23},
        {"text: 16,400 empty arrays a later key replaces", "{Label = com.example.tool; k = " + textArrays + "; k = x;}",
         5, 23},
        {"strings file: 5,000 values a later key replaces", "Label = com.example.tool; k = " + texts + "; k = x;", 5,
         23},
        {"strings file: 300 KiB of text a later key replaces",
         "Label = com.example.tool; k = \"" + longText + "\"; k = x;", 5, 23},
        {"binary: 5,000 references under the later of equal keys", binary(false, false), 5, 22},
        {"binary: a set of 5,000 members", binary(false, true), 5, 22},
    };
    std::vector<std::string> lists;
    for (const auto& c : cases) lists.push_back(c.bytes);
    std::vector<std::string> ours;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& limits : {Value::Limits{.values = 4096, .textBytes = 256u << 10},
                                   Value::Limits{.values = 1u << 20, .textBytes = 16u << 20}}) {
            const auto read = Value::parseWithin(c.bytes, limits);
            ASSERT_TRUE(read.value);
            EXPECT_EQ((*read.value)["Label"] ? (*read.value)["Label"]->stringValue() : std::nullopt,
                      "com.example.tool");
            EXPECT_EQ(read.values, c.values);
            EXPECT_EQ(read.textBytes, c.textBytes);
        }
        ours.push_back(test::ourReading(c.bytes, test::ReadingMode::launchList));
        EXPECT_EQ(test::ourReading(c.bytes), ours.back());
    }
    REQUIRE_ORACLE(oracle);
    const auto theirs = test::oracleReadings(*oracle, lists);
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        SCOPED_TRACE(cases[index].name);
        const auto tree = test::measuredReading(theirs[index]);
        ASSERT_TRUE(tree);
        EXPECT_EQ(ours[index], tree->reading);
        // CoreFoundation's tree counts what a set holds, which ours never builds.
        if (!cases[index].name.starts_with("binary: a set")) {
            EXPECT_EQ(tree->values, cases[index].values);
        }
        EXPECT_EQ(tree->textBytes, cases[index].textBytes);
    }
}

// Where readers of the forms differ, bytes may be a list in two forms at once: every reading is given, CoreFoundation's
// first, no form read twice where that order took the bytes, each with its form.
TEST(PropertyListValue, EveryFormsReadingOfTheBytesIsGiven) {
    using Form = Value::Bounded::Form;
    using Refusal = Value::Bounded::Refusal;
    const Value::Dictionary a{{"Label", "com.example.a"}, {"Program", "/opt/a"}};
    const Value::Dictionary b{{"Label", "com.example.b"}, {"ProgramArguments", Value::Array{"/opt/b", "-x"}}};
    // The old text form reads the header as the key of a first entry.
    auto aText = a, bText = b;
    aText.emplace("bplist00", "x");
    bText.emplace("bplist00", "x");
    const auto shown = [](const Value::Dictionary& entries) { return test::canonicalValue(Value(entries)); };
    const auto reading = [](const Value::Bounded& read) {
        const std::string form = read.form == Form::binary ? "binary"
                                 : read.form == Form::xml  ? "xml"
                                 : read.form == Form::openStep ? "openstep"
                                                               : "none";
        return form + "\t" + (read.value ? test::canonicalValue(*read.value) : "limit");
    };
    struct Case {
        std::string name;
        std::string bytes;
        std::vector<std::string> readings;  // those that took the bytes or were refused for a limit, in order
    };
    const auto decoys = test::decoyLists(a, b);
    const auto strings = std::find_if(decoys.begin(), decoys.end(), [](const auto& list) {
        return list.how == "a strings file, in its open comment a binary list of references too narrow";
    });
    ASSERT_NE(strings, decoys.end());
    const Case cases[] = {
        {"XML", xmlList("<dict><key>Label</key><string>com.example.a</string></dict>"),
         {"xml\t{\"Label\"=\"com.example.a\"}"}},
        {"binary", test::binaryPropertyList(Value(a)), {"binary\t" + shown(a)}},
        {"the old text form", "{Label = com.example.a;}", {"openstep\t{\"Label\"=\"com.example.a\"}"}},
        {"a strings file, in its open comment a binary list", strings->bytes, {"openstep\t" + shown(aText)}},
        {"binary and the old text form", test::binaryTextPolyglot(a, b),
         {"binary\t" + shown(a), "openstep\t" + shown(bText)}},
        {"the old text form, and binary malformed", test::binaryTextPolyglot(a, b, true),
         {"openstep\t" + shown(bText)}},
        {"binary nested too deep", binaryNested(513), {"none\tlimit", "binary\tlimit"}},
        {"empty", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Value::Limits limits{.values = 4096, .textBytes = 1u << 20};
        const auto readings = Value::readingsWithin(c.bytes, limits);
        ASSERT_FALSE(readings.empty());
        const auto ordered = Value::parseWithin(c.bytes, limits);
        EXPECT_EQ(readings.front().value, ordered.value);
        EXPECT_EQ(readings.front().refusal, ordered.refusal);
        EXPECT_EQ(readings.front().form, ordered.form);
        std::vector<std::string> shownReadings;
        std::set<Form> forms;
        for (const auto& read : readings) {
            if (read.value || read.refusal == Refusal::limit) shownReadings.push_back(reading(read));
            if (read.value) {
                EXPECT_TRUE(forms.insert(read.form).second) << reading(read);
            }
            // What a reading built is told, for the caller to charge.
            EXPECT_EQ(read.values > 0, read.value.has_value());
        }
        EXPECT_EQ(shownReadings, c.readings);
    }
    EXPECT_EQ(Value::readingsWithin("", {.values = 1, .textBytes = 1}).size(), 1u);

    // CoreFoundation reads the binary list of the first and, going past the malformed binary list of the second, its
    // old text, which is the first's too.
    REQUIRE_ORACLE(oracle);
    EXPECT_EQ(test::oracleReadings(*oracle, {test::binaryTextPolyglot(a, b), test::binaryTextPolyglot(a, b, true)}),
              (std::vector<std::string>{"binary\t" + shown(a), "openstep\t" + shown(bText)}));
}

TEST(PropertyListValue, ReadsOnlyARegularFileWithinItsCap) {
    test::TempDir dir;
    const auto file = dir.write("list.plist", xmlList("<dict><key>a</key><string>b</string></dict>"));
    EXPECT_EQ(Value::readFile(file), Value(Value::Dictionary{{"a", "b"}}));
    EXPECT_EQ(Value::readFile(file, 10), std::nullopt);
    for (const auto& path : {dir.fifo("fifo.plist"), dir.link("zero.plist", "/dev/zero"), dir.path() / "missing"}) {
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(Value::readFile(path), std::nullopt) << path;
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << path;
    }
}

}  // namespace
}  // namespace veyra
