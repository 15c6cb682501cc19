#include <gtest/gtest.h>

#include "VeyraCore/Support/UTF8Decoding.hpp"

#include <vector>

using namespace veyra;

TEST(UTF8Decoding, ReplacesEachMaximalIllFormedPart) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case { std::string in; std::string out; };
    const Case cases[] = {
        {"plain", "plain"},
        {"\xD7\x91\xE2\x80\xA6\xF0\x9F\x98\x80", "\xD7\x91\xE2\x80\xA6\xF0\x9F\x98\x80"},
        {"a\xFF" "b", "a" + r + "b"},
        {"\xE2\x82", r},                 // a cut-off sequence is one replacement
        {"\xE2\x82" "a", r + "a"},
        {"\xC0\x80", r + r},             // overlong lead bytes are never valid
        {"\xED\xA0\x80", r + r + r},     // surrogates are not characters
        {"\xF4\x90\x80\x80", r + r + r + r},
        {"\x80\x80", r + r},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(decodingUTF8Lossy(c.in), c.out);
}

TEST(UTF8Decoding, PrefixAndSuffixNeverCutACharacter) {
    const std::string text = "a\xE2\x80\xA6" "b\xF0\x9F\x98\x80";  // a … b 😀: 1 + 3 + 1 + 4 bytes
    struct Case { size_t bytes; std::string prefix; std::string suffix; };
    const Case cases[] = {
        {0, "", ""},
        {1, "a", ""},
        {2, "a", ""},
        {3, "a", ""},
        {4, "a\xE2\x80\xA6", "\xF0\x9F\x98\x80"},
        {5, "a\xE2\x80\xA6" "b", "b\xF0\x9F\x98\x80"},
        {8, "a\xE2\x80\xA6" "b", "\xE2\x80\xA6" "b\xF0\x9F\x98\x80"},
        {9, text, text},
        {100, text, text},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8Prefix(text, c.bytes), c.prefix) << c.bytes;
        EXPECT_EQ(utf8Suffix(text, c.bytes), c.suffix) << c.bytes;
    }
    // Stray continuation bytes are no character to keep whole: the cut falls where the count says.
    const std::string stray(10, '\x80');
    EXPECT_EQ(utf8Prefix(stray, 6).size(), 6u);
    EXPECT_EQ(utf8Suffix(stray, 6).size(), 6u);
}

// Runs of ASCII are taken four units at a time: whatever else stands at any offset among them is written as itself,
// and the text ends at an unpaired surrogate, the units taken counted up to it.
TEST(UTF8Decoding, UTF16IsWrittenUpToItsFirstUnpairedSurrogateWhereverItStands) {
    struct Piece {
        std::u16string units;
        std::string utf8;  // empty: an unpaired surrogate, where the text ends
    };
    const Piece pieces[] = {
        {u"\u00E9", "\xC3\xA9"},    {u"\u20AC", "\xE2\x82\xAC"}, {u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        {u"\u007F", "\x7F"},        {u"\u0080", "\xC2\x80"},     {u"\xFFFF", "\xEF\xBF\xBF"},
        {u"\xD800", ""},            {u"\xDC00", ""},             {u"\xDBFF", ""},
    };
    for (const auto& piece : pieces) {
        for (std::size_t before = 0; before <= 9; ++before) {
            for (const std::size_t after : {std::size_t{0}, std::size_t{1}, std::size_t{5}}) {
                const std::u16string units = std::u16string(before, u'a') + piece.units + std::u16string(after, u'b');
                std::string out = "x";
                const std::size_t taken = appendUTF16BeforeUnpairedSurrogate(out, units);
                SCOPED_TRACE(testing::Message() << "before " << before << ", after " << after);
                if (piece.utf8.empty()) {
                    EXPECT_EQ(out, "x" + std::string(before, 'a'));
                    EXPECT_EQ(taken, before);
                } else {
                    EXPECT_EQ(out, "x" + std::string(before, 'a') + piece.utf8 + std::string(after, 'b'));
                    EXPECT_EQ(taken, units.size());
                }
            }
        }
    }
}

namespace {

// Units written one by one: a high surrogate right before a low one as their character, any other unit as itself.
std::string utf8OneByOne(std::u16string_view units) {
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        char bytes[4];
        out.append(bytes, writeUTF8(c, bytes));
    }
    return out;
}

std::string bigEndian(std::u16string_view units) {
    std::string bytes;
    for (const char16_t unit : units) {
        bytes += static_cast<char>(unit >> 8);
        bytes += static_cast<char>(unit & 0xFF);
    }
    return bytes;
}

}  // namespace

// Whole texts are written eight units at a time where a run allows (ASCII; three bytes each, no pair among them) and
// in runs of 1,024 that never part a pair: whatever stands at any offset of a run of each kind, and a pair across the
// end of a run, reads as the units one by one, in both orders and at any alignment.
TEST(UTF8Decoding, UTF16IsWrittenWholeWhateverStandsWhere) {
    const std::u16string pieces[] = {u"a",           u"\u00E9",      u"\u07FF",       u"\u0800", u"\u4E00",
                                     u"\xD83D\xDE00", u"\xD800",      u"\xDC00",       u"\xDBFF\xDBFF",
                                     u"\xDFFF\xD800", std::u16string(1, u'\0'), u"\xFFFF"};
    const char16_t fills[] = {u'a', u'\u4E00', u'\xD800', u'\xDC00', u'\u00E9'};
    std::vector<std::u16string> texts;
    for (const char16_t fill : fills) {
        for (const auto& piece : pieces) {
            for (std::size_t before = 0; before <= 17; ++before) {
                for (const std::size_t after : {std::size_t{0}, std::size_t{1}, std::size_t{8}, std::size_t{9}})
                    texts.push_back(std::u16string(before, fill) + piece + std::u16string(after, fill));
            }
            // Across the end of a run of 1,024 units.
            for (const std::size_t before : {std::size_t{1022}, std::size_t{1023}, std::size_t{1024}})
                texts.push_back(std::u16string(before, fill) + piece + std::u16string(3, fill));
        }
    }
    for (const auto& units : texts) {
        const std::string expected = utf8OneByOne(units);
        SCOPED_TRACE(testing::Message() << "units " << units.size() << ", first " << +units.front());
        EXPECT_EQ(utf8OfUTF16(units), expected);
        EXPECT_EQ(utf8LengthOfUTF16(units), expected.size());
        // Big-endian, at an odd address too.
        const std::string stored = "x" + bigEndian(units);
        EXPECT_EQ(utf8OfBigEndianUTF16(stored.data() + 1, units.size()), expected);
        EXPECT_EQ(utf8LengthOfBigEndianUTF16(stored.data() + 1, units.size()), expected.size());
        EXPECT_EQ(utf8OfBigEndianUTF16(stored.data() + 1, units.size(), expected.size()), expected);
        const std::size_t zero = units.find(u'\0');
        EXPECT_EQ(firstZeroUTF16Unit(stored.data() + 1, units.size()), zero == std::u16string::npos ? units.size() : zero);
    }
}

// The well-formed start of a text ends where the sequences read one by one first find one ill-formed or cut short:
// every lead byte with every second byte and third bytes at the edges of what continues a sequence, between ASCII.
TEST(UTF8Decoding, AWellFormedStartEndsAtTheFirstSequenceOutOfPlace) {
    const auto oneByOne = [](std::string_view text) {
        std::size_t at = 0;
        bool valid = true;
        while (at < text.size()) {
            const std::size_t length = utf8SequenceLength(text, at, valid);
            if (!valid) break;
            at += length;
        }
        return at;
    };
    for (unsigned lead = 0x80; lead < 0x100; ++lead) {
        for (unsigned second = 0; second < 0x100; ++second) {
            for (const unsigned third : {0x00u, 0x7Fu, 0x80u, 0x9Fu, 0xA0u, 0xBFu, 0xC0u, 0xFFu}) {
                const std::string sequence{static_cast<char>(lead), static_cast<char>(second), static_cast<char>(third)};
                for (const std::string& text : {"abcdefgh" + sequence + "\x80" + "z", sequence.substr(0, 2),
                                                "\xE2\x82\xAC" + sequence + "\xC3\xA9\xF0\x9F\x98\x80"}) {
                    ASSERT_EQ(wellFormedUTF8PrefixLength(text), oneByOne(text))
                        << std::hex << lead << " " << second << " " << third;
                }
            }
        }
    }
}
