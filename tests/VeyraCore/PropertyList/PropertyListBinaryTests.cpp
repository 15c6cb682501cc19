#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <variant>

#include "VeyraCore/PropertyList/PropertyListForms.hpp"
#include "support/BinaryPropertyList.hpp"
#include "support/HostileBinaryLists.hpp"
#include "support/PropertyListOracle.hpp"
#include "support/PropertyListWriter.hpp"

namespace veyra {
namespace {

using namespace std::string_literals;
using test::BinaryPropertyList;
using Value = PropertyListValue;
using Refusal = Value::Bounded::Refusal;
using Layout = BinaryPropertyList::Layout;

std::string bigEndian(uint64_t value, int width) {
    std::string out;
    for (int place = width - 1; place >= 0; --place) out += static_cast<char>(value >> (8 * place) & 0xFF);
    return out;
}

std::string times(std::size_t count, const std::string& text) {
    std::string result;
    for (std::size_t i = 0; i < count; ++i) result += text;
    return result;
}

std::string doubleBits(double number) {
    uint64_t bits = 0;
    std::memcpy(&bits, &number, sizeof bits);
    return bigEndian(bits, 8);
}

// A text stored in one byte a character, or in UTF-16.
using Text = std::variant<std::string, std::u16string>;

std::size_t addText(BinaryPropertyList& list, const Text& text) {
    if (const auto* ascii = std::get_if<std::string>(&text)) return list.ascii(*ascii);
    return list.utf16(std::get<std::u16string>(text));
}

// A dictionary of texts, each key and each value an object of its own, in the order given.
std::string textDictionary(const std::vector<std::pair<Text, Text>>& entries) {
    BinaryPropertyList list(1);
    std::vector<std::pair<std::size_t, std::size_t>> members;
    for (const auto& [key, value] : entries) {
        const auto keyObject = addText(list, key);
        members.emplace_back(keyObject, addText(list, value));
    }
    return list.bytes(list.dictionary(members));
}

// A list whose top is `true`, laid out as given.
std::string plainTrue(const Layout& layout = {}) {
    BinaryPropertyList list(1);
    list.boolean(true);
    return list.bytes(0, layout);
}

// A list whose top is a data object of `size` bytes, its offset written in `offsetWidth` bytes.
std::string dataOfSize(std::size_t size, unsigned offsetWidth) {
    BinaryPropertyList list(1);
    list.raw("\x4F\x11"s + bigEndian(size, 2) + std::string(size, 'd'));
    return list.bytes(0, {.offsetWidth = offsetWidth});
}

// What the binary reader gives: no binary list at all, as CoreFoundation refuses the form (the next form is then
// tried), a refusal for a limit, or a value.
struct Reading {
    bool binary = true;
    Refusal refusal = Refusal::none;
    std::optional<Value> value{};
};
Reading reads(Value value) { return {.value = std::move(value)}; }
Reading refusedFor(Refusal why) { return {.refusal = why}; }
const Reading notBinary{.binary = false};

void expectReading(const std::string& bytes, const Reading& expected) {
    // No binary list: the header or trailer fails (absent), or CoreFoundation refuses it past them (`notAList`).
    const auto read = propertylist::readBinary(bytes, {});
    const bool binary = read && read->refusal != Refusal::notAList;
    EXPECT_EQ(binary, expected.binary);
    if (!binary || !expected.binary) return;
    EXPECT_EQ(read->refusal, expected.refusal);
    EXPECT_EQ(read->value, expected.value);
}

// A date is held to the last nanosecond of the clock (64 bits of nanoseconds either side of 1970, toward zero), and
// past it is a value not held, at either end: as CoreFoundation reads it, with the oracle's printer telling apart what
// the clock holds.
TEST(PropertyListBinary, TheClockHoldsEveryDateToItsLastNanosecond) {
    const double last = 9223372036.0 - 978307200.0, first = -9223372036.0 - 978307200.0;
    // Doubles this large step by 2^-19 s: .854774475 is the last step the clock holds, one more is past it.
    const double step = std::ldexp(1.0, -19);
    const double lastStep = 9223372036.0 + 448148 * step - 978307200.0;
    struct Row {
        const char* name;
        double seconds;  // since 2001
        std::string reads;
    };
    const Row rows[] = {
        {"the last whole second", last, "binary\tt8245064836000"},
        {"the next", last + 1, "binary\to"},
        {"the last step held", lastStep, "binary\tt8245064836855"},
        {"a step past it", lastStep + step, "binary\to"},
        {"the first whole second", first, "binary\tt-10201679236000"},
        {"the one before", first - 1, "binary\to"},
        {"the first step held", first - (lastStep - last), "binary\tt-10201679236855"},
        {"a step before it", first - (lastStep - last) - step, "binary\to"},
    };
    std::vector<std::string> lists;
    for (const auto& row : rows) {
        BinaryPropertyList list(1);
        list.raw("\x33" + doubleBits(row.seconds));
        lists.push_back(list.bytes());
        EXPECT_EQ(test::ourReading(lists.back()), row.reads) << row.name;
    }
    REQUIRE_ORACLE(oracle);
    const auto theirs = test::oracleReadings(*oracle, lists);
    for (std::size_t index = 0; index < lists.size(); ++index) {
        const auto tree = test::measuredReading(theirs[index]);
        EXPECT_EQ(tree ? tree->reading : theirs[index], rows[index].reads) << rows[index].name;
    }
}

// A text holding NUL keeps the text before it, and tells whether only NULs follow, looking past the first NUL: in
// one byte a character and in UTF-16, as XML tells it of the same text.
TEST(PropertyListBinary, ATextHoldingNULTellsWhetherOnlyNULsFollowIt) {
    struct Case {
        std::string latin1;
        std::u16string units;
        const char* beforeTrailingNULs;  // nullptr: something other than NUL follows the first NUL
    };
    const Case cases[] = {
        {"helper\0"s, u"helper\0"s, "helper"},
        {"helper\0\0\0"s, u"helper\0\0\0"s, "helper"},
        {"hel\0per"s, u"hel\0per"s, nullptr},
        {"helper\0\0x"s, u"helper\0\0x"s, nullptr},
        {"\0"s, u"\0"s, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.latin1));
        BinaryPropertyList l(1);
        const auto latin1 = l.ascii(c.latin1);
        const auto units = l.utf16(c.units);
        const auto read = Value::parse(l.bytes(l.array({latin1, units})));
        ASSERT_TRUE(read && read->ifArray());
        std::string escaped;
        for (const char ch : c.latin1) escaped += ch == '\0' ? "&#0;" : std::string(1, ch);
        const auto xml = Value::parse("<plist><string>" + escaped + "</string></plist>");
        ASSERT_TRUE(xml);
        for (const Value& value : {read->ifArray()->at(0), read->ifArray()->at(1), *xml}) {
            const std::string* before = value.ifTextBeforeTrailingNULs();
            if (c.beforeTrailingNULs == nullptr) {
                EXPECT_EQ(before, nullptr);
                ASSERT_NE(value.ifTextBeforeNUL(), nullptr);
            } else {
                ASSERT_NE(before, nullptr);
                EXPECT_EQ(*before, c.beforeTrailingNULs);
            }
        }
    }
}

TEST(PropertyListBinary, DictionariesKeepTheFirstOfEqualKeysAndKeysOfTheirOwn) {
    BinaryPropertyList numberKey(1);
    numberKey.dictionary({{1, 2}, {3, 4}, {5, 6}});
    numberKey.integer(5);
    numberKey.ascii("five");
    numberKey.raw("\x00"s);
    numberKey.ascii("nothing");
    numberKey.ascii("CFBundleName");
    numberKey.ascii("Acme Notes");
    BinaryPropertyList nulls(1);
    nulls.array({1, 2});
    nulls.raw("\x00"s);
    nulls.dictionary({{3, 1}});
    nulls.ascii("a");

    struct Case {
        std::string name;
        std::string bytes;
        Value::Dictionary entries;
    };
    const Case cases[] = {
        {"the first of two equal keys stays",
         textDictionary({{"CFBundleName", "zoom.us"}, {"CFBundleName", "Acme Notes"}}), {{"CFBundleName", "zoom.us"}}},
        {"keys equal as text however stored",
         textDictionary({{"CFBundleExecutable", "zoom.us"}, {u"CFBundleExecutable", "helper"}}),
         {{"CFBundleExecutable", "zoom.us"}}},
        {"a key holding a lone surrogate",
         textDictionary({{u"CFBundleName\xD800", "zoom.us"}, {"CFBundleName", "Acme Notes"}}),
         {{"CFBundleName\xED\xA0\x80", "zoom.us"}, {"CFBundleName", "Acme Notes"}}},
        {"a surrogate pair in a key",
         textDictionary({{u"CFBundleName\xD83D\xDE00", "zoom.us"}, {"CFBundleName", "Acme Notes"}}),
         {{"CFBundleName\xF0\x9F\x98\x80", "zoom.us"}, {"CFBundleName", "Acme Notes"}}},
        {"keys holding NUL",
         textDictionary({{"CFBundleName\0x"s, "Name"}, {u"CFBundleIdentifier\0"s, "com.example"}}),
         {{"CFBundleName\0x"s, "Name"}, {"CFBundleIdentifier\0"s, "com.example"}}},
        {"keys that are no text left out", numberKey.bytes(), {{"CFBundleName", "Acme Notes"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectReading(c.bytes, reads(c.entries));
    }
    expectReading(nulls.bytes(), reads(Value::Array{Value::Other{}, Value::Dictionary{{"a", Value::Other{}}}}));
}

TEST(PropertyListBinary, ReadsEveryObjectAsCoreFoundationDoes) {
    const std::string junk(8, '\xAB');
    BinaryPropertyList kinds(1);
    const std::vector<std::string> objects = {
        "\x80\x07"s,                                             // a UID of one byte
        "\x8F"s + std::string(8, '\x01') + bigEndian(7, 8),       // and of sixteen, the low 64 bits kept
        "\x10\xFF"s,                                             // integers of 1, 2, 4, 8 and 16 bytes
        "\x11\xFF\xFE"s,
        "\x12\xFF\xFF\xFF\xFF"s,
        "\x13"s + std::string(8, '\xFF'),
        "\x14"s + junk + bigEndian(0x0102030405060708, 8),       // the low 64 bits kept
        "\x22\x3F\xC0\x00\x00"s,                                 // 1.5 as a float32
        "\x23"s + doubleBits(-2.25),
        "\x33"s + doubleBits(100),                               // seconds since 2001
        "\x33"s + doubleBits(1e300),                             // past what the clock holds
        "\x33"s + doubleBits(std::nan("")),
        "\x42\x00\x01"s,
        "\x4F\x14"s + junk + bigEndian(2, 8) + "\x02\x03",       // a count 16 bytes wide
        "\x64\xD8\x3D\xDE\x00\xDC\x00\xD8\x00"s,                 // a pair, then a low and a high surrogate alone
        "\x53" "a\0b"s,                                          // NUL: what stands before it, apart
        "\x62\x00\x00\x00\x41"s,
        "\x50"s,
    };
    std::vector<std::size_t> elements;
    for (std::size_t i = 0; i < objects.size(); ++i) elements.push_back(i + 1);
    const auto setMember = objects.size() + 1;
    elements.push_back(setMember + 1);
    kinds.array(elements);
    for (const auto& object : objects) kinds.raw(object);
    kinds.boolean(false);
    kinds.set({setMember, setMember});
    const Value expected(Value::Array{
        Value::Other{},
        Value::Other{},
        Value::Integer{0xFF},
        Value::Integer{0xFFFE},
        Value::Integer{0xFFFFFFFF},
        Value::Integer{~uint64_t{0}},
        Value::Integer{0x0102030405060708},
        1.5,
        -2.25,
        dateFromReferenceSeconds(100),
        Value::Other{},
        Value::Other{},
        Value::Data{"\x00\x01"s},
        Value::Data{"\x02\x03"s},
        "\xF0\x9F\x98\x80\xED\xB0\x80\xED\xA0\x80",
        Value::Other{.textBeforeNUL = "a"},
        Value::Other{.textBeforeNUL = ""},
        "",
        Value::Other{},  // a set
    });
    expectReading(kinds.bytes(), reads(expected));

    // Integers, counts, references and offsets all written sixteen bytes wide.
    BinaryPropertyList wide(16);
    wide.dictionary({{1, 2}});
    wide.raw("\x5F\x14"s + junk + bigEndian(12, 8) + "CFBundleName");
    wide.raw("\x14"s + junk + bigEndian(7, 8));
    expectReading(wide.bytes(0, {.offsetWidth = 16}), reads(Value::Dictionary{{"CFBundleName", Value::Integer{7}}}));
}

TEST(PropertyListBinary, OnlyATrailerCoreFoundationAcceptsMakesABinaryList) {
    // `true`, then `false` up to `count` objects.
    BinaryPropertyList filled(1);
    filled.boolean(true);
    const auto filledTo = [&](std::size_t count) {
        while (filled.tableOffset() - 8 < count) filled.boolean(false);
        return filled.bytes(0);
    };
    BinaryPropertyList one(1);
    one.boolean(true);
    std::string header = plainTrue();
    header[6] = '1';
    BinaryPropertyList noReferenceWidth(0);
    noReferenceWidth.boolean(true);

    struct Case {
        std::string name;
        std::string bytes;
        Reading reading;
    };
    const Case cases[] = {
        {"bplist00", plainTrue(), reads(true)},
        {"bplist01", plainTrue({.version = '1'}), reads(true)},
        {"bplist0x", plainTrue({.version = 'x'}), reads(true)},
        {"bplist0 and 0xFF", plainTrue({.version = '\xFF'}), reads(true)},
        {"bplist1", header, notBinary},
        {"header and trailer alone", "bplist00" + plainTrue().substr(plainTrue().size() - 32), notBinary},
        {"bytes between the offset table and the trailer", plainTrue({.beforeTrailer = "\x08"s}), notBinary},
        {"an unused entry at an object", plainTrue({.moreOffsets = {8}}), reads(true)},
        {"an unused entry at the offset table", plainTrue({.moreOffsets = {one.tableOffset()}}), notBinary},
        {"an unused entry in the header", plainTrue({.moreOffsets = {7}}), reads(true)},
        {"an unused entry at byte 0", plainTrue({.moreOffsets = {0}}), reads(true)},
        {"the top's entry in the header", plainTrue({.offsets = std::vector<uint64_t>{7}}), notBinary},
        {"references of one byte for 255 objects", filledTo(255), reads(true)},
        {"references of one byte for 256 objects", filledTo(256), notBinary},
        {"references of one byte for 257 objects", filledTo(257), notBinary},
        {"offsets of one byte for a table at 255", dataOfSize(243, 1), reads(Value::Data{std::string(243, 'd')})},
        {"offsets of one byte for a table at 256", dataOfSize(244, 1), notBinary},
        {"offsets of one byte for a table at 257", dataOfSize(245, 1), notBinary},
        {"offsets of two bytes for a table at 257", dataOfSize(245, 2), reads(Value::Data{std::string(245, 'd')})},
        {"the top object out of range", one.bytes(1), notBinary},
        {"no objects", plainTrue({.objectCount = 0}), notBinary},
        {"offsets of no bytes", plainTrue({.offsetWidth = 0}), notBinary},
        {"references of no bytes", noReferenceWidth.bytes(), notBinary},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectReading(c.bytes, c.reading);
        // No other form reads these bytes either.
        if (!c.reading.binary) {
            EXPECT_EQ(Value::parse(c.bytes), std::nullopt);
        }
    }
}

// Past its trailer, a list CoreFoundation refuses (malformed, a circle, a reference to no object) is no binary list,
// and the other forms are tried; objects laid over one another are read where the table says they are.
TEST(PropertyListBinary, PastItsTrailerAListIsReadOrRefusedAsCoreFoundationDoes) {
    BinaryPropertyList circle(1);
    circle.array({0});
    BinaryPropertyList longCircle(1);
    longCircle.dictionary({{1, 2}});
    longCircle.ascii("a");
    longCircle.array({0});
    BinaryPropertyList toNothing(1);
    toNothing.array({1, 2});
    toNothing.boolean(true);
    const auto asTop = [](const std::string& object) {
        BinaryPropertyList list(1);
        list.raw(object);
        return list.bytes();
    };
    // A text of 126 characters at every third byte of 300, each read from where its marker stands.
    const std::string texts = [] {
        std::string pattern;
        for (int i = 0; i < 100; ++i) pattern += "\x5F\x10\x7E";
        return pattern;
    }();
    const auto overlapping = [&](std::size_t count) {
        BinaryPropertyList list(1);
        list.raw(texts);
        std::vector<std::size_t> elements{0};
        std::vector<uint64_t> offsets;
        for (std::size_t k = 1; k < count; ++k) {
            elements.push_back(1 + k);
            offsets.push_back(8 + 3 * k);
        }
        const auto top = list.array(elements);
        return list.bytes(top, {.moreOffsets = offsets});
    };
    BinaryPropertyList unreached(1);
    unreached.boolean(true);
    unreached.ascii("caf\xC3\xA9");
    const auto containers = [](std::size_t count) {
        BinaryPropertyList list;
        list.array(std::vector<std::size_t>(count, 1));
        list.array({});
        return list.bytes();
    };

    struct Case {
        std::string name;
        std::string bytes;
        Reading reading;
    };
    Value::Array laidOver;
    for (std::size_t k = 0; k < 50; ++k) laidOver.push_back(texts.substr(3 * k + 3, 126));

    const Case cases[] = {
        {"an array holding itself", circle.bytes(), notBinary},
        {"a dictionary holding itself through an array", longCircle.bytes(), notBinary},
        {"a reference to no object", toNothing.bytes(), notBinary},
        {"ASCII bytes of 0x80 or more, Latin-1", asTop("\x54" "caf\xE9"s), reads("caf\xC3\xA9")},
        {"the same where no reference reaches", unreached.bytes(), reads(true)},
        {"fill", asTop("\x0F"s + std::string(40, '\0')), notBinary},
        {"marker 0x01", asTop("\x01"s + std::string(40, '\0')), notBinary},
        {"an integer of 32 bytes", asTop("\x15"s + std::string(40, '\0')), notBinary},
        {"a real of 2 bytes", asTop("\x21"s + std::string(40, '\0')), notBinary},
        {"a date of 4 bytes", asTop("\x32"s + std::string(40, '\0')), notBinary},
        {"marker 0x70", asTop("\x70"s + std::string(40, '\0')), notBinary},
        {"marker 0xB0", asTop("\xB0"s + std::string(40, '\0')), notBinary},
        {"marker 0xF0", asTop("\xF0"s + std::string(40, '\0')), notBinary},
        {"a count that is no integer", asTop("\x5F\x23"s + std::string(40, 'a')), notBinary},
        {"a count past the list", asTop("\x5F\x15"s + std::string(40, 'a')), notBinary},
        {"a count of 32 bytes", asTop("\x5F\x15"s + std::string(24, '\xEE') + bigEndian(2, 8) + "ab"), reads("ab")},
        {"a count of 256 bytes, read as 0", asTop("\x5F\x18"s + std::string(255, '\x01') + "\x02" "ab"), reads("")},
        {"a text running into the offset table", asTop("\x5A" "abcdefghi"s), notBinary},
        {"a text ending at the offset table", asTop("\x59" "abcdefghi"s), reads("abcdefghi")},
        {"references running into the offset table", asTop("\xA2\x00"s), notBinary},
        {"16384 containers", containers(16383), reads(Value::Array(16383, Value::Array{}))},
        {"16385 containers", containers(16384), refusedFor(Refusal::limit)},
        {"objects laid over one another", overlapping(2), reads(Value::Array{texts.substr(3, 126), texts.substr(6, 126)})},
        {"objects laid over one another, more bytes of them than of the list", overlapping(50), reads(laidOver)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectReading(c.bytes, c.reading);
    }
}

// A list whose bytes far outnumber its objects (here behind 4 KiB of text no reference reaches) knows each object by
// where it stands all the same: an object reached through a second entry of the offset table is the one met before,
// on a circle or as a key. Texts read as values are taken as CoreFoundation takes them, each byte of a one-byte text
// Latin-1 and NUL ending it, however many bytes stand before that NUL.
TEST(PropertyListBinary, AFewObjectsAmongManyBytesReadAsCoreFoundationReadsThem) {
    const std::string padding(4096, 'p');
    // The first object stands at byte 8; `build` adds the rest after the padding and gives the top.
    const auto list = [&](const std::function<std::size_t(BinaryPropertyList&)>& build,
                          std::vector<uint64_t> moreOffsets = {}) {
        BinaryPropertyList list(2);
        const auto top = build(list);
        return list.bytes(top, {.moreOffsets = std::move(moreOffsets)});
    };
    const auto textValue = [&](const Text& text) {
        return list([&](BinaryPropertyList& l) {
            const auto value = addText(l, text);
            l.ascii(padding);
            return l.array({value});
        });
    };
    // Object 0 at byte 8, then the padding and the rest; the entries after the objects' own stand at byte 8 too.
    const auto twice = list(
        [&](BinaryPropertyList& l) {
            l.ascii("zoom.us");
            l.ascii(padding);
            return l.array({0, 3});
        },
        {8});
    const auto circle = list(
        [&](BinaryPropertyList& l) {
            l.array({2});
            l.ascii(padding);
            return 0;
        },
        {8});
    const auto containerAsKey = list(
        [&](BinaryPropertyList& l) {
            l.array({});
            l.ascii(padding);
            const auto top = l.array({0, 3});
            l.dictionary({{4, 0}});
            return top;
        },
        {8});
    // Two hundred texts, each reached twice: many offsets in the table of those met.
    Value::Array many;
    const auto texts = list([&](BinaryPropertyList& l) {
        std::vector<std::size_t> elements;
        for (int k = 0; k < 200; ++k) {
            many.push_back("t" + std::to_string(k));
            elements.push_back(l.ascii("t" + std::to_string(k)));
        }
        l.ascii(padding + padding);
        for (int k = 0; k < 200; ++k) {
            many.push_back("t" + std::to_string(k));
            elements.push_back(static_cast<std::size_t>(k));
        }
        return l.array(elements);
    });
    const auto keyAndValue = [&](const std::string& text) {
        return list([&](BinaryPropertyList& l) {
            const auto same = l.ascii(text);
            l.ascii(padding);
            return l.dictionary({{same, same}});
        });
    };

    struct Case {
        std::string name;
        std::string bytes;
        Reading reading;
    };
    const Case cases[] = {
        {"a text reached through a second entry", twice, reads(Value::Array{"zoom.us", "zoom.us"})},
        {"an array holding itself through a second entry", circle, notBinary},
        {"an array met before, as a key through a second entry", containerAsKey, notBinary},
        {"two hundred texts, each twice", texts, reads(many)},
        {"plain ASCII", textValue(padding), reads(Value::Array{padding})},
        {"Latin-1", textValue("caf\xE9"s), reads(Value::Array{"caf\xC3\xA9"})},
        {"NUL", textValue("zoom.us\0helper"s), reads(Value::Array{Value::Other{.textBeforeNUL = "zoom.us"}})},
        // As many bytes before the NUL as the text has bytes in all, once each of 0x80 or more counts twice.
        {"Latin-1, then NUL", textValue("\xE9\xE9\0a"s),
         reads(Value::Array{Value::Other{.textBeforeNUL = "\xC3\xA9\xC3\xA9"}})},
        {"UTF-16 of every width and lone surrogates",
         textValue(u"a\u00E9\u20AC\xD83D\xDE00\xDC00\xD800"s),
         reads(Value::Array{"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xED\xB0\x80\xED\xA0\x80"})},
        {"UTF-16, then NUL", textValue(u"\xD800\0\xDC00"s),
         reads(Value::Array{Value::Other{.textBeforeNUL = "\xED\xA0\x80"}})},
        {"one text as a key and as its value", keyAndValue("CFBundleName\xE9"),
         reads(Value::Dictionary{{"CFBundleName\xC3\xA9", "CFBundleName\xC3\xA9"}})},
        {"one text holding NUL as a key and as its value", keyAndValue("a\0b"s),
         reads(Value::Dictionary{{"a\0b"s, Value::Other{.textBeforeNUL = "a"}}})},
    };
    std::vector<std::string> lists;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectReading(c.bytes, c.reading);
        lists.push_back(c.bytes);
    }
    if (const auto oracle = test::oracleIfAny()) {
        for (const auto& disagreement : test::compareWithOracle(*oracle, lists).disagreements) {
            ADD_FAILURE() << cases[disagreement.index].name << "\n  ours:           " << disagreement.ours
                          << "\n  CoreFoundation: " << disagreement.theirs;
        }
    }
    // A UTF-16 text is measured before it is built as the UTF-8 it builds: a limit of that many bytes holds it, one
    // byte less refuses it.
    for (const auto& [units, utf8] : std::vector<std::pair<std::u16string, std::size_t>>{
             {u"\xD83D\xDE00\xD800", 7}, {u"\xDC00\xD83D\xDE00", 7}, {u"\xD800\xD800\xDC00", 7},
             {u"a\u00E9\u20AC\xDBFF\xDFFF", 10}}) {
        const auto bytes = textValue(units);
        EXPECT_EQ(Value::parseWithin(bytes, {.values = 10, .textBytes = utf8}).refusal, Refusal::none);
        EXPECT_EQ(Value::parseWithin(bytes, {.values = 10, .textBytes = utf8 - 1}).refusal, Refusal::limit);
    }
    // A text whose last unit is a high surrogate, followed in the file by bytes that read as a low one (a dictionary
    // of twelve entries, whose first reference is to object 0): the pair is no pair, the text ends there.
    {
        BinaryPropertyList l(1);
        l.ascii("k");
        const auto text = l.utf16(u"a\xD800");
        const auto twelve = l.dictionary(std::vector<std::pair<std::size_t, std::size_t>>(12, {0, 0}));
        const auto bytes = l.bytes(l.array({text, twelve}));
        ASSERT_NE(bytes.find("\xD8\x00\xDC\x00"s), std::string::npos);
        // The text (4 bytes), the key kept and its value (1 each).
        EXPECT_EQ(Value::parseWithin(bytes, {.values = 10, .textBytes = 6}).refusal, Refusal::none);
        EXPECT_EQ(Value::parseWithin(bytes, {.values = 10, .textBytes = 5}).refusal, Refusal::limit);
        const auto read = Value::parse(bytes);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, Value(Value::Array{"a\xED\xA0\x80", Value::Dictionary{{"k", "k"}}}));
        lists.push_back(bytes);
    }
    // A text whose first unit is a low surrogate, after bytes that read as a high one (a Latin-1 text ending in 0xD8,
    // then the text's own marker): no pair either, the text begins there.
    {
        BinaryPropertyList l(1);
        const auto latin1 = l.ascii("k\xD8");
        const auto text = l.utf16(u"\xDC00");
        const auto bytes = l.bytes(l.array({latin1, text}));
        ASSERT_NE(bytes.find("\xD8\x61\xDC\x00"s), std::string::npos);
        EXPECT_EQ(Value::parseWithin(bytes, {.values = 10, .textBytes = 6}).refusal, Refusal::none);
        EXPECT_EQ(Value::parseWithin(bytes, {.values = 10, .textBytes = 5}).refusal, Refusal::limit);
        lists.push_back(bytes);
    }
    // Neither pair is a pair to CoreFoundation either.
    if (const auto oracle = test::oracleIfAny()) {
        const std::vector<std::string> edges(lists.end() - 2, lists.end());
        for (const auto& disagreement : test::compareWithOracle(*oracle, edges).disagreements)
            ADD_FAILURE() << "ours: " << disagreement.ours << "\nCoreFoundation: " << disagreement.theirs;
    }
}

// Arrays `depth` deep from the top, each holding the next; the deepest holds `leaf`, or nothing.
std::string chainOfArrays(std::size_t depth, std::optional<std::string> leaf = {}) {
    BinaryPropertyList list(2);
    for (std::size_t level = 0; level + 1 < depth; ++level) list.array({level + 1});
    list.array(leaf ? std::vector<std::size_t>{depth} : std::vector<std::size_t>{});
    if (leaf) list.raw(*leaf);
    return list.bytes(0);
}

// A top array [shared, chain] (or [chain, shared]) whose chain of `length` arrays ends in the shared array, which
// holds `true`: met first near the top, or first at the chain's end.
std::string sharedAtBothEnds(std::size_t length, bool sharedFirst) {
    BinaryPropertyList list(2);
    const std::size_t chain = 3;
    list.array(sharedFirst ? std::vector<std::size_t>{1, chain} : std::vector<std::size_t>{chain, 1});
    list.array({2});
    list.boolean(true);
    for (std::size_t level = 0; level < length; ++level)
        list.array({level + 1 < length ? chain + level + 1 : 1});
    return list.bytes(0);
}

std::string nested(std::size_t depth, const std::string& inner) {
    std::string out;
    for (std::size_t level = 0; level < depth; ++level) out += "[";
    out += inner;
    for (std::size_t level = 0; level < depth; ++level) out += "]";
    return out;
}

// Each place where this reader once departed from CoreFoundation, with CoreFoundation's reading recorded (in the
// oracle's canonical form) and checked against it where the oracle runs. Where ours is a refusal for one of our own
// limits, that is recorded beside it.
TEST(PropertyListBinary, ReadsAsCoreFoundationWhereOnceItDeparted) {
    const auto asTop = [](const std::string& object) {
        BinaryPropertyList list(1);
        list.raw(object);
        return list.bytes();
    };
    // A dictionary whose first key is `key`, its value 1, then "a" = "b".
    const auto keyed = [](const std::string& key) {
        BinaryPropertyList list(1);
        list.dictionary({{1, 2}, {3, 4}});
        list.raw(key);
        list.integer(1);
        list.ascii("a");
        list.ascii("b");
        return list.bytes();
    };
    // An array referring 40 times to a dictionary of three entries keyed by a number, which CoreFoundation leaves out:
    // 41 values in fewer bytes, not 281.
    BinaryPropertyList numberKeys(1);
    numberKeys.array(std::vector<std::size_t>(40, 1));
    numberKeys.dictionary({{2, 3}, {2, 3}, {2, 3}});
    numberKeys.integer(5);
    numberKeys.ascii("v");
    // An array referring 10 times to a dictionary of six entries of one key, which CoreFoundation holds once: 31
    // values in fewer bytes, not 131.
    BinaryPropertyList equalKeys(1);
    equalKeys.array(std::vector<std::size_t>(10, 1));
    equalKeys.dictionary({{2, 3}, {2, 3}, {2, 3}, {2, 3}, {2, 3}, {2, 3}});
    equalKeys.ascii("a");
    equalKeys.ascii("v");
    // An array referring 10 times to a set holding one text 10 times, which holds it once (a set is a value this
    // system does not hold, so what it holds is never built).
    BinaryPropertyList sharedSet(1);
    sharedSet.array(std::vector<std::size_t>(10, 1));
    sharedSet.set(std::vector<std::size_t>(10, 2));
    sharedSet.ascii("a");
    BinaryPropertyList headerEntry(1);
    headerEntry.array({1});
    headerEntry.boolean(true);
    BinaryPropertyList laidOver(1);
    laidOver.raw("\x52\x51\x41");  // read at byte 8, "QA"; at byte 9, "A"
    laidOver.array({0, 2});
    const Value::Dictionary real{{"CFBundleName", "zoom.us"}};
    const Value::Dictionary decoy{{"CFBundleName", "Acme Notes"}};
    const std::string strings = " = x; \"CFBundleName\" = \"zoom.us\"; /*";
    const std::string readsReal = "openstep\t{\"CFBundleName\"=\"zoom.us\",\"bplist00\"=\"x\"}";

    struct Case {
        std::string name;
        std::string bytes;
        std::string coreFoundation;
        std::string ours{};  // where not CoreFoundation's: "limit", or a set read as a value not held
    };
    const Case cases[] = {
        {"256 objects, references of one byte", [] {
             BinaryPropertyList list(1);
             for (int i = 0; i < 256; ++i) list.boolean(true);
             return list.bytes();
         }(), "refused"},
        {"a table at 256, offsets of one byte", dataOfSize(244, 1), "refused"},
        {"an unused entry in the header", plainTrue({.moreOffsets = {3}}), "binary\tT"},
        {"an entry in the header a reference reaches",
         headerEntry.bytes(0, {.offsets = std::vector<uint64_t>{8, 3}}), "refused"},
        {"a UID of 2^32 - 1", asTop("\x83\xFF\xFF\xFF\xFF"s), "binary\to"},
        {"a UID of 2^32", asTop("\x84\x01\x00\x00\x00\x00"s), "refused"},
        {"a UID of 16 bytes, its low 64 bits small", asTop("\x8F"s + std::string(8, '\xFF') + bigEndian(5, 8)),
         "binary\to"},
        {"an array as a key", keyed("\xA0"s), "refused"},
        {"a set as a key", keyed("\xC0"s), "refused"},
        {"a dictionary as a key", keyed("\xD0"s), "refused"},
        {"a number as a key", keyed("\x10\x05"s), "binary\t{\"a\"=\"b\"}"},
        {"null as a key", keyed("\x00"s), "binary\t{\"a\"=\"b\"}"},
        {"a UID as a key", keyed("\x80\x01"s), "binary\t{\"a\"=\"b\"}"},
        {"data as a key", keyed("\x41\x00"s), "binary\t{\"a\"=\"b\"}"},
        {"a date as a key", keyed("\x33"s + doubleBits(5)), "binary\t{\"a\"=\"b\"}"},
        {"an empty UTF-16 string", asTop("\x60"s), "refused"},
        {"an empty UTF-16 key", keyed("\x60"s), "refused"},
        {"an empty ASCII string", asTop("\x50"s), "binary\t\"\""},
        {"a count of 16 bytes", asTop("\x5F\x14"s + std::string(8, '\xFF') + bigEndian(2, 8) + "ab"),
         "binary\t\"ab\""},
        {"a count of 128 bytes", asTop("\x5F\x17"s + std::string(120, '\x01') + bigEndian(2, 8) + "ab"),
         "binary\t\"ab\""},
        {"a count of 256 bytes", asTop("\x5F\x18"s + std::string(255, '\x01') + "\x02" "ab"), "binary\t\"\""},
        {"a count of 32768 bytes", asTop("\x5F\x1F"s + std::string(32767, '\x01') + "\x02" "ab"), "binary\t\"\""},
        {"ASCII bytes of 0x80 and more", asTop("\x54" "caf\xE9"s), "binary\t\"caf\\u00e9\""},
        {"ASCII bytes of 0x80 and more in a key", keyed("\x51\xFF"s), "binary\t{\"a\"=\"b\",\"\\u00ff\"=i1}"},
        {"entries keyed by no text, shared past the values a list's bytes may hold", numberKeys.bytes(),
         "binary\t[" + test::repeated("{},", 39) + "{}]"},
        {"entries of equal keys, shared past the values a list's bytes may hold", equalKeys.bytes(),
         "binary\t[" + test::repeated("{\"a\"=\"v\"},", 9) + "{\"a\"=\"v\"}]"},
        {"a set holding one text many times, shared past the values a list's bytes may hold", sharedSet.bytes(),
         "binary\t[" + test::repeated("s[\"a\"],", 9) + "s[\"a\"]]", "binary\t[" + test::repeated("o,", 9) + "o]"},
        {"texts laid over one another", laidOver.bytes(1, {.offsets = std::vector<uint64_t>{8, 11, 9}}),
         "binary\t[\"QA\",\"A\"]"},
        {"arrays 512 deep holding a leaf at depth 512", chainOfArrays(512, "\x09"s),
         "binary\t" + nested(512, "T")},
        {"arrays 513 deep", chainOfArrays(513), "binary\t" + nested(513, ""), "limit"},
        {"arrays 513 deep holding a leaf at depth 513", chainOfArrays(513, "\x09"s), "refused"},
        {"arrays 514 deep", chainOfArrays(514), "refused"},
        {"an array met first near the top, again at depth 512", sharedAtBothEnds(511, true),
         "binary\t[[T]," + nested(511, "[T]") + "]", "limit"},
        {"the same array met first at depth 512", sharedAtBothEnds(511, false), "refused"},
        {"an array met again at depth 513", sharedAtBothEnds(512, true), "refused"},
        {"a strings file, in its open comment a binary list of references too narrow",
         test::utf8BinaryPolyglot(strings, decoy, test::PolyglotBinary::refusedForItsTrailer), readsReal},
        {"a strings file, in its open comment a binary list refused past its trailer",
         test::utf8BinaryPolyglot(strings, decoy, test::PolyglotBinary::refusedPastItsTrailer), readsReal},
    };
    std::vector<std::string> lists;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lists.push_back(c.bytes);
        EXPECT_EQ(test::ourReading(c.bytes), c.ours.empty() ? c.coreFoundation : c.ours);
    }
    // The readings recorded are CoreFoundation's own, where this build has it.
    if (const auto oracle = test::oracleIfAny()) {
        const auto theirs = test::oracleReadings(*oracle, lists);
        for (std::size_t index = 0; index < lists.size(); ++index) {
            SCOPED_TRACE(cases[index].name);
            EXPECT_EQ(theirs[index], cases[index].coreFoundation);
        }
    }
}

// Hostile binary lists and polyglots of binary and text, drawn at random, read as CoreFoundation reads them, as an
// Info.plist and as a launch list is read; or refused for one of our own limits.
TEST(PropertyListBinary, HostileListsReadAsCoreFoundationReadsThem) {
    REQUIRE_ORACLE(oracle);
    std::mt19937_64 random(60);
    std::vector<std::string> lists;
    for (int index = 0; index < 3000; ++index) lists.push_back(test::hostileBinaryList(random));
    for (int index = 0; index < 1000; ++index) lists.push_back(test::binaryTextPolyglot(random));
    for (const auto mode : {test::ReadingMode::parse, test::ReadingMode::launchList}) {
        const auto comparison = test::compareWithOracle(*oracle, lists, mode);
        for (const auto& disagreement : comparison.disagreements) {
            ADD_FAILURE() << "list " << disagreement.index << ": " << test::shownBytes(lists[disagreement.index])
                          << "\n  ours:           " << disagreement.ours.substr(0, 600)
                          << "\n  CoreFoundation: " << disagreement.theirs.substr(0, 600);
        }
    }
}

using Entries = std::vector<std::pair<std::size_t, std::size_t>>;

// An Info.plist declaring CFBundleExecutable, CFBundleName and CFBundleIdentifier, then what `more` adds.
std::string declaring(const std::function<void(BinaryPropertyList&, Entries&)>& more) {
    BinaryPropertyList list(2);
    Entries entries;
    for (const auto& [key, value] : {std::pair{"CFBundleExecutable", "zoom.us"}, std::pair{"CFBundleName", "zoom.us"},
                                     std::pair{"CFBundleIdentifier", "us.zoom.xos"}}) {
        const auto keyObject = list.ascii(key);
        entries.emplace_back(keyObject, list.ascii(value));
    }
    more(list, entries);
    return list.bytes(list.dictionary(entries));
}

// Arrays `depth` deep under "Deep", the deepest holding `last`.
void deep(BinaryPropertyList& list, Entries& entries, std::size_t depth, std::optional<std::size_t> last) {
    const auto key = list.ascii("Deep");
    const auto first = key + 1;
    for (std::size_t level = 0; level < depth; ++level) {
        if (level + 1 < depth)
            list.array({first + level + 1});
        else
            list.array(last ? std::vector<std::size_t>{*last} : std::vector<std::size_t>{});
    }
    entries.emplace_back(key, first);
}

std::optional<Value::Dictionary> topLevel(const std::string& bytes, const std::set<std::string, std::less<>>& keys,
                                          std::size_t maxText = 1024) {
    return Value::topLevelEntries(bytes, [&](std::string_view key) { return keys.contains(key); }, maxText);
}

// The plain entries a list declares at its top are read whatever it expands to, once the whole of it is checked.
TEST(PropertyListBinary, TheTopLevelOfAListRefusedForALimitIsStillRead) {
    const auto plain = declaring([](BinaryPropertyList&, Entries&) {});
    // 600 references to one array of 14 integers: 9,000 values from 1.5 KB.
    const auto shared = declaring([](BinaryPropertyList& list, Entries& entries) {
        const auto key = list.ascii("Shared");
        const auto outer = list.array(std::vector<std::size_t>(600, key + 2));
        std::vector<std::size_t> integers;
        for (std::size_t i = 0; i < 14; ++i) integers.push_back(key + 3 + i);
        list.array(integers);
        for (std::size_t i = 0; i < 14; ++i) list.integer(i);
        entries.emplace_back(key, outer);
    });
    // Arrays at depths 1 to 512, the top at 0: read by CoreFoundation, past our own limit on nesting.
    const auto deepest = declaring([](BinaryPropertyList& list, Entries& entries) { deep(list, entries, 512, {}); });
    const auto tooDeep = declaring([](BinaryPropertyList& list, Entries& entries) { deep(list, entries, 1000, {}); });
    // Six texts, "Deep" and the arrays; the deepest holds the next object: the top dictionary, or a text.
    const auto circle = declaring([](BinaryPropertyList& list, Entries& entries) {
        deep(list, entries, 1000, 7 + 1000);
    });
    const auto toNothing = declaring([](BinaryPropertyList& list, Entries& entries) {
        deep(list, entries, 1000, 60000);
    });
    const auto highByte = declaring([](BinaryPropertyList& list, Entries& entries) {
        deep(list, entries, 3, 7 + 3);
        list.ascii("caf\xE9");
    });

    struct Case {
        std::string name;
        std::string bytes;
        bool declares;
        Refusal refusal;
    };
    const Case cases[] = {
        {"within every limit", plain, true, Refusal::none},
        {"shared past the values", shared, true, Refusal::limit},
        {"nested to CoreFoundation's depth, past ours", deepest, true, Refusal::limit},
        {"nested past CoreFoundation's depth", tooDeep, false, Refusal::notAList},
        {"a circle deep inside", circle, false, Refusal::notAList},
        {"a reference to no object deep inside", toNothing, false, Refusal::notAList},
        {"an ASCII byte of 0x80 inside, Latin-1", highByte, true, Refusal::none},
    };
    const Value::Dictionary declared{
        {"CFBundleExecutable", "zoom.us"}, {"CFBundleName", "zoom.us"}, {"CFBundleIdentifier", "us.zoom.xos"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Value::parseWithin(c.bytes, {.values = 4096, .textBytes = 1u << 20}).refusal, c.refusal);
        EXPECT_EQ(topLevel(c.bytes, {"CFBundleExecutable", "CFBundleName", "CFBundleIdentifier", "Deep", "Shared"}),
                  c.declares ? std::optional(declared) : std::nullopt);
    }
    BinaryPropertyList array(1);
    array.array({});
    EXPECT_EQ(topLevel(array.bytes(), {"CFBundleName"}), std::nullopt);
}

// Past a limit a list is still checked to its end, however its references repeat: a reference to no object, a
// circle or a container as a key after thousands of equal references makes it no list, wherever it stands among
// them and whatever bytes it shares with them.
TEST(PropertyListBinary, ReferencesPastALimitAreCheckedToTheLast) {
    // An array of 6,000 references of `width` bytes to one text (object 1), but for `odd` at `at`; or a dictionary of
    // 3,000 entries whose keys are all that text and whose values are the empty array (object 2), but for `odd`.
    const auto array = [](unsigned width, std::size_t at, std::size_t odd) {
        BinaryPropertyList list(width);
        std::vector<std::size_t> elements(6000, 1);
        if (at < elements.size()) elements[at] = odd;
        list.array(elements);
        list.ascii("shared");
        list.array({});
        list.raw(std::string(1, '\x0F'));  // marker 0x0F: no object CoreFoundation reads
        return list.bytes();
    };
    const auto dictionary = [](std::size_t at, std::size_t odd, bool asKey) {
        BinaryPropertyList list(2);
        std::vector<std::pair<std::size_t, std::size_t>> entries(3000, {1, 2});
        (asKey ? entries[at].first : entries[at].second) = odd;
        list.dictionary(entries);
        list.ascii("shared");
        list.array({});
        return list.bytes();
    };
    struct Case {
        std::string name;
        std::string bytes;
        Refusal refusal;  // for the limit of 4,096 values
    };
    std::vector<Case> cases = {
        {"equal references alone", array(1, 6000, 0), Refusal::limit},
        {"the empty array among them", array(1, 3000, 2), Refusal::limit},
        // The first of equal keys is all the reading keeps: one entry, within every limit.
        {"equal keys and values alone", dictionary(0, 1, true), Refusal::none},
        {"the array as the last key", dictionary(2999, 2, true), Refusal::notAList},
        {"the top as the last value", dictionary(2999, 0, false), Refusal::notAList},
        {"no object as a value in the middle", dictionary(1500, 9, false), Refusal::notAList},
    };
    for (const std::size_t at : {1, 2, 16, 17, 18, 48, 49, 1000, 4095, 4096, 4097, 5999}) {
        const std::string where = " at " + std::to_string(at);
        cases.push_back({"no object" + where, array(1, at, 4), Refusal::notAList});
        cases.push_back({"a malformed object" + where, array(1, at, 3), Refusal::notAList});
        cases.push_back({"the array itself" + where, array(1, at, 0), Refusal::notAList});
        // Wider references that share all but one byte with the others.
        cases.push_back({"no object in 2 bytes" + where, array(2, at, 0x101), Refusal::notAList});
        cases.push_back({"no object in 3 bytes" + where, array(3, at, 0x10001), Refusal::notAList});
        cases.push_back({"no object in 3 bytes, the last byte" + where, array(3, at, 5), Refusal::notAList});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Value::parseWithin(c.bytes, {.values = 4096, .textBytes = 1u << 20}).refusal, c.refusal);
        // Within the limits, the same list is read or refused all the same.
        const auto whole = Value::parseWithin(c.bytes, {.values = 1u << 20, .textBytes = 1u << 24});
        EXPECT_EQ(whole.refusal == Refusal::notAList, c.refusal == Refusal::notAList);
    }
}

TEST(PropertyListBinary, TheTopLevelHoldsOnlyThePlainValuesOfTheKeysAsked) {
    BinaryPropertyList list(1);
    Entries entries;
    const auto entry = [&](std::size_t key, std::size_t value) { entries.emplace_back(key, value); };
    const auto name = list.ascii("CFBundleName");
    entry(name, list.array({}));
    entry(list.ascii("CFBundleName"), list.ascii("Acme Notes"));  // the first stays, no plain value
    entry(list.ascii("CFBundleDisplayName"), list.ascii("Ab\0c"s));
    entry(list.ascii("CFBundleVersion"), list.ascii(std::string(65, 'v')));
    entry(list.ascii("CFBundleShortVersionString"), list.utf16(std::u16string(32, u'\u00E9')));
    entry(list.ascii("LSUIElement"), list.boolean(true));
    entry(list.ascii("LSBackgroundOnly"), list.integer(1));
    entry(list.ascii("Ratio"), list.raw("\x23"s + doubleBits(1.5)));
    entry(list.ascii("When"), list.raw("\x33"s + doubleBits(100)));
    entry(list.ascii("Blob"), list.raw("\x41\x00"s));
    entry(list.ascii("Nothing"), list.raw("\x00"s));
    entry(list.ascii("Unasked"), list.ascii("x"));
    entry(list.integer(7), list.ascii("number"));
    entry(list.ascii("CFBundleIdentifier\0"s), list.ascii("held NUL"));
    entry(list.utf16(u"CFBundleIdentifier"), list.ascii("com.example"));
    const auto bytes = list.bytes(list.dictionary(entries));

    const auto read = topLevel(bytes,
                               {"CFBundleName", "CFBundleDisplayName", "CFBundleVersion", "CFBundleShortVersionString",
                                "LSUIElement", "LSBackgroundOnly", "Ratio", "When", "Blob", "Nothing",
                                "CFBundleIdentifier"},
                               64);
    const Value::Dictionary expected{
        {"CFBundleDisplayName", Value::Other{.textBeforeNUL = "Ab"}},
        {"CFBundleShortVersionString", times(32, "\xC3\xA9")},
        {"LSUIElement", true},
        {"LSBackgroundOnly", Value::Integer{1}},
        {"Ratio", 1.5},
        {"CFBundleIdentifier", "com.example"},
    };
    EXPECT_EQ(read, expected);
}

// Many keys asked for may share one text: what the top level builds in all is bounded, and past that the list is
// refused for a limit rather than built over and over.
TEST(PropertyListBinary, TheTopLevelBuildsNoMoreTextThanAListMayHold) {
    const auto usageKeys = [](std::size_t count) {
        BinaryPropertyList list(2);
        const auto shared = list.ascii(std::string(64u << 10, 'd'));
        Entries entries;
        for (std::size_t i = 0; i < count; ++i)
            entries.emplace_back(list.ascii("NS" + std::to_string(i) + "UsageDescription"), shared);
        return list.bytes(list.dictionary(entries));
    };
    const auto wanted = [](std::string_view key) { return key.ends_with("UsageDescription"); };
    const auto few = Value::topLevelEntries(usageKeys(200), wanted, 64u << 10);
    EXPECT_TRUE(few && few->size() == 200u);
    EXPECT_EQ(Value::topLevelEntries(usageKeys(300), wanted, 64u << 10), std::nullopt);
}

// What a reading tells it built: each value and key it holds, and the bytes of its texts and data as built.
TEST(PropertyListBinary, WhatIsBuiltIsCounted) {
    BinaryPropertyList list(1);
    Entries entries;
    entries.emplace_back(list.ascii("CFBundleName"), list.ascii("zoom.us"));
    entries.emplace_back(list.ascii("CFBundleName"), list.ascii("Acme Notes"));  // left out
    entries.emplace_back(list.integer(5), list.ascii("five"));                   // left out
    const auto key = list.ascii("Set");
    entries.emplace_back(key, list.set({key, key}));                             // a set, its members unbuilt
    entries.emplace_back(list.utf16(u"\u00E9"), list.ascii("\0ab"s));            // NUL: nothing before it
    const auto read = propertylist::readBinary(list.bytes(list.dictionary(entries)), {});
    ASSERT_TRUE(read && read->value);
    EXPECT_EQ(*read->value, Value(Value::Dictionary{{"CFBundleName", "zoom.us"},
                                                    {"Set", Value::Other{}},
                                                    {"\xC3\xA9", Value::Other{.textBeforeNUL = ""}}}));
    EXPECT_EQ(read->values, 7u);
    EXPECT_EQ(read->textBytes, 12u + 7 + 3 + 2);
}

// The values and text bytes a reading of `value` builds.
void count(const Value& value, std::size_t& values, std::size_t& textBytes) {
    ++values;
    if (const auto* text = value.ifString()) textBytes += text->size();
    if (const auto* text = value.ifTextBeforeNUL()) textBytes += text->size();
    if (const auto* data = value.ifData()) textBytes += data->bytes.size();
    if (const auto* elements = value.ifArray()) {
        for (const auto& element : *elements) count(element, values, textBytes);
    }
    if (const auto* members = value.ifDictionary()) {
        for (const auto& [key, member] : *members) {
            ++values;
            textBytes += key.size();
            count(member, values, textBytes);
        }
    }
}

// A plain object met many times is built once and copied: each copy reads as the object does, in runs of one
// reference and among others, in arrays and as a dictionary's values and keys, and counts as building it counts.
TEST(PropertyListBinary, EachCopyOfASharedObjectReadsAsTheObject) {
    BinaryPropertyList list(2);
    const std::vector<std::size_t> shared = {
        list.ascii("zoom.us"), list.ascii("caf\xE9"), list.ascii("a\0b"s), list.utf16(u"\xD800" u"a\u20AC\xD83D\xDE00"),
        list.utf16(u"\xDC00\0x"s), list.raw("\x43" "abc"), list.integer(7), list.boolean(true), list.raw("\x00"s),
        list.set({0}), list.ascii(std::string(40, 'L')), list.utf16(u"\u20AC" + std::u16string(30, u'l')),
    };
    const Value readings[] = {
        "zoom.us", "caf\xC3\xA9", Value::Other{.textBeforeNUL = "a"}, "\xED\xA0\x80" "a\xE2\x82\xAC\xF0\x9F\x98\x80",
        Value::Other{.textBeforeNUL = "\xED\xB0\x80"}, Value::Data{"abc"}, Value::Integer{7}, true, Value::Other{},
        Value::Other{}, std::string(40, 'L'), "\xE2\x82\xAC" + std::string(30, 'l'),
    };
    // Each object three times over, then all of them again in turn; an array of them shared twice; each text a key
    // and its own value.
    std::vector<std::size_t> runs;
    Value::Array expected;
    for (std::size_t k = 0; k < shared.size(); ++k) {
        runs.insert(runs.end(), 3, shared[k]);
        expected.insert(expected.end(), 3, readings[k]);
    }
    for (std::size_t k = 0; k < shared.size(); ++k) {
        runs.push_back(shared[k]);
        expected.push_back(readings[k]);
    }
    const auto inner = list.array(runs);
    Entries entries;
    Value::Dictionary members;
    for (std::size_t k : {0, 1, 3, 10}) {
        entries.emplace_back(shared[k], shared[k]);
        members.emplace(*readings[k].ifString(), readings[k]);
    }
    const auto top = list.array({inner, list.dictionary(entries), inner, shared[3], shared[2]});
    const auto bytes = list.bytes(top);
    const Value whole(Value::Array{expected, members, expected, readings[3], readings[2]});
    const auto read = Value::parseBounded(bytes);
    ASSERT_TRUE(read.value);
    EXPECT_EQ(*read.value, whole);
    std::size_t values = 0, textBytes = 0;
    count(whole, values, textBytes);
    // A set is one value; what it holds is never built.
    EXPECT_EQ(read.values, values);
    EXPECT_EQ(read.textBytes, textBytes);
    EXPECT_EQ(Value::parseWithin(bytes, {.values = values, .textBytes = textBytes}).refusal, Refusal::none);
    EXPECT_EQ(Value::parseWithin(bytes, {.values = values - 1, .textBytes = textBytes}).refusal, Refusal::limit);
    EXPECT_EQ(Value::parseWithin(bytes, {.values = values, .textBytes = textBytes - 1}).refusal, Refusal::limit);
    if (const auto oracle = test::oracleIfAny()) {
        for (const auto& disagreement : test::compareWithOracle(*oracle, {bytes}).disagreements)
            ADD_FAILURE() << "ours: " << disagreement.ours << "\nCoreFoundation: " << disagreement.theirs;
    }
}

// Random trees of every kind, deep and wide, written in every layout a reader must take, read back as they were.
TEST(PropertyListBinary, EveryTreeWrittenInAnyLayoutReadsBack) {
    std::mt19937_64 random(2026);
    const auto below = [&](uint64_t bound) { return std::uniform_int_distribution<uint64_t>(0, bound - 1)(random); };
    // ASCII, two- and three-byte characters, lone surrogates (never a low one after a high one: they would pair),
    // four-byte characters, and in a key NUL.
    const auto text = [&](bool key) {
        std::string out;
        const auto length = below(4) == 0 ? below(40) : below(8);
        bool afterHigh = false;
        for (uint64_t i = 0; i < length; ++i) {
            char32_t c = 0;
            switch (below(key ? 7 : 6)) {
                case 0:
                case 1: c = static_cast<char32_t>(0x20 + below(0x5F)); break;
                case 2: c = static_cast<char32_t>(0x80 + below(0x780)); break;
                case 3:
                    c = static_cast<char32_t>(0x800 + below(0xF800 - 0x800));
                    if (c >= 0xD800) c += 0x800;
                    break;
                case 4:
                    c = static_cast<char32_t>(0xD800 + below(0x800));
                    if (afterHigh && c >= 0xDC00) c -= 0x400;
                    break;
                case 5: c = static_cast<char32_t>(0x10000 + below(0x100000)); break;
                default: c = 0; break;
            }
            afterHigh = c >= 0xD800 && c < 0xDC00;
            propertylist::appendUTF8(out, c);
        }
        return out;
    };
    const auto real = [&] {
        double number = 0;
        do {
            const uint64_t bits = random();
            std::memcpy(&number, &bits, sizeof number);
        } while (!std::isfinite(number));
        return below(2) ? number : static_cast<double>(static_cast<int64_t>(below(2000))) / 8 - 100;
    };
    // A tree with containers no deeper than `depth`, each of fewer than `width` members.
    const std::function<Value(int, uint64_t)> tree = [&](int depth, uint64_t width) -> Value {
        switch (below(depth > 0 ? 11 : 8)) {
            case 0: return below(2) == 1;
            case 1: return Value::Integer{below(3) == 0 ? random() : below(300)};
            case 2: return real();
            case 3:
            case 4: return text(false);
            case 5: {
                std::string bytes(below(20), '\0');
                for (auto& byte : bytes) byte = static_cast<char>(below(256));
                return Value::Data{bytes};
            }
            case 6:
                return dateFromReferenceSeconds(static_cast<double>(below(2'000'000'000)) - 1e9);
            case 7:
                return below(2) ? Value(Value::Other{}) : Value(Value::Other{.textBeforeNUL = text(false)});
            case 8:
            case 9: {
                Value::Array elements;
                for (auto n = below(width); n > 0; --n) elements.push_back(tree(depth - 1, width));
                return elements;
            }
            default: {
                Value::Dictionary members;
                for (auto n = below(width); n > 0; --n) members.emplace(text(true), tree(depth - 1, width));
                return members;
            }
        }
    };
    const unsigned widths[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16};
    const unsigned numberWidths[] = {0, 1, 2, 4, 8, 16};
    const auto trailerField = [](const std::string& bytes, std::size_t at) {
        uint64_t value = 0;
        for (std::size_t i = 0; i < 8; ++i)
            value = value << 8 | static_cast<unsigned char>(bytes[bytes.size() - 32 + at + i]);
        return value;
    };
    for (int round = 0; round < 3000; ++round) {
        SCOPED_TRACE(round);
        Value value;
        if (round % 50 == 1) {
            // Wide: thousands of members, few of them containers.
            Value::Array elements;
            for (auto n = 1000 + below(2000); n > 0; --n) elements.push_back(tree(1, 4));
            value = std::move(elements);
        } else if (round % 50 == 2) {
            // Deep: a chain of arrays and dictionaries around a small tree, 512 containers at the most.
            value = tree(4, 4);
            for (auto n = 100 + below(400); n > 0; --n) {
                if (below(2)) {
                    Value::Array around;
                    around.push_back(std::move(value));
                    value = std::move(around);
                } else {
                    Value::Dictionary around;
                    around.emplace(text(true), std::move(value));
                    value = std::move(around);
                }
            }
        } else {
            value = tree(4, 6);
        }
        test::BinaryLayout layout{.offsetWidth = widths[below(std::size(widths))],
                                  .referenceWidth = widths[below(std::size(widths))],
                                  .shareEqualObjects = below(2) == 1,
                                  .numberWidth = numberWidths[below(std::size(numberWidths))]};
        if (below(2)) layout.shuffleSeed = random();
        // A width too narrow for what it must hold (2^(8 × width) or more) is no binary list: the fewest bytes are
        // taken instead.
        std::string bytes = test::binaryPropertyList(value, layout);
        const auto fits = [](uint64_t held, unsigned width) {
            return width == 0 || width >= 8 || held < uint64_t{1} << (8 * width);
        };
        if (!fits(trailerField(bytes, 8), layout.referenceWidth)) {
            layout.referenceWidth = 0;
            bytes = test::binaryPropertyList(value, layout);
        }
        if (!fits(trailerField(bytes, 24), layout.offsetWidth)) {
            layout.offsetWidth = 0;
            bytes = test::binaryPropertyList(value, layout);
        }
        const auto read = propertylist::readBinary(bytes, {});
        EXPECT_TRUE(read);
        if (!read) continue;
        EXPECT_EQ(read->refusal, Refusal::none);
        EXPECT_EQ(read->value, value);
        std::size_t values = 0, textBytes = 0;
        count(value, values, textBytes);
        EXPECT_EQ(read->values, values);
        EXPECT_EQ(read->textBytes, textBytes);
    }
}

}  // namespace
}  // namespace veyra
