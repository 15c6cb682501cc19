#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VeyraCore/Support/FileSystemRepresentation.hpp"
#include "VeyraCore/Support/UTF8Decoding.hpp"
#include "support/DecompositionOracle.hpp"

using namespace veyra;
using namespace std::string_literals;

namespace {

std::string utf8(char32_t c) {
    std::string text;
    appendUTF8(text, c);
    return text;
}

std::string repeated(const std::string& text, std::size_t count) {
    std::string result;
    for (std::size_t index = 0; index < count; ++index) result += text;
    return result;
}

}  // namespace

// Every code point, the Basic Multilingual Plane and above, decomposes as CoreFoundation's CFUniCharDecompose
// decomposes it for a path on macOS (HFS+ flag, reordered, UTF-8), and is counted as long.
TEST(FileSystemRepresentation, EveryCodePointIsDecomposedAsCoreFoundationDecomposesIt) {
    REQUIRE_DECOMPOSITION_ORACLE(oracle);
    const auto theirs = test::decompositionsOfEveryCodePoint(*oracle);
    // The table is not empty of what matters: the oracle decomposes the Latin letters and the Hangul syllables.
    ASSERT_GT(theirs.size(), 12'000u);
    // All of them in one text, each after a "/" (which no mark is put in order across), beside what CoreFoundation
    // gives for each; where the two differ, the code points that differ are named.
    std::string text, expected;
    text.reserve(5 << 20);
    expected.reserve(5 << 20);
    auto next = theirs.begin();
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        text += '/';
        appendUTF8(text, c);
        expected += '/';
        while (next != theirs.end() && next->first < c) ++next;
        if (next != theirs.end() && next->first == c) {
            expected += next->second.value_or("(none)");
        } else {
            appendUTF8(expected, c);
        }
    }
    const auto ours = fileSystemRepresentation(text);
    EXPECT_EQ(fileSystemRepresentationSize(text), expected.size());
    std::size_t differences = 0;
    if (ours != expected) {
        for (char32_t c = 0; c <= 0x10FFFF; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF) continue;
            const auto found = theirs.find(c);
            const std::optional<std::string> wanted = found == theirs.end() ? utf8(c) : found->second;
            const auto one = fileSystemRepresentation(utf8(c));
            if (one != wanted && ++differences <= 10) {
                ADD_FAILURE() << "U+" << std::hex << static_cast<uint32_t>(c) << ": ours " << one.value_or("(none)")
                              << ", CoreFoundation's " << wanted.value_or("(none)");
            }
        }
        EXPECT_GT(differences, 0u) << "the text differs where no code point alone does";
    }
    // A NUL alone is a path of one NUL, kept as CoreFoundation keeps NULs at the end.
    EXPECT_EQ(fileSystemRepresentation(std::string(1, '\0')), std::string(1, '\0'));
    EXPECT_EQ(differences, 0u);
}

// Texts as a path holds them: the lengths CoreFoundation counts a path's 1,024 bytes on, with the order of combining
// marks, against the oracle where this build has one and against the figures it gave where it has none.
TEST(FileSystemRepresentation, TextsAreDecomposedAndCountedAsCoreFoundationCountsThem) {
    const std::string prefix = "/" + std::string(1006, 'p');
    struct Case {
        std::string label;
        std::string text;
        std::optional<std::size_t> size;  // absent: no representation
    };
    const std::vector<Case> cases = {
        {"ASCII", "/Applications/Acme Notes.app/Contents/Info.plist", 48},
        // Kept whole in the Basic Multilingual Plane: 1,020 bytes as written and as counted (1,028 in NFD).
        {"a name ending in four U+219A", prefix + "/" + repeated("\u219A", 4), 1020},
        // Decomposed above it: 1,026 bytes as written, 1,020 as counted.
        {"six U+2F800", prefix.substr(0, 1002) + repeated("\U0002F800", 6), 1020},
        {"U+2126 and U+F900 kept whole", "\u2126\uF900", 6},
        {"U+212B kept whole", "\u212B", 3},
        {"e with an acute accent", "caf\u00E9", 6},
        {"a Hangul syllable with a final", "\uD55C", 9},
        {"a Hangul syllable without one", "\uAC00", 6},
        {"marks put in order", "a\u0301\u0323", 5},
        {"marks put in order after a decomposed letter", "\u1E69\u0301\u0323", 9},
        {"a mark with no letter before it", "\u0301\u0323/", 5},
        {"a mark that decomposes", "o\u0344", 5},
        {"NULs at the end", "Info.plist\0\0"s, 12},
        {"a NUL inside", "Info\0.plist"s, std::nullopt},
        {"no UTF-8", "Info\xFF.plist", std::nullopt},
        {"a surrogate", "\xED\xA0\x80", std::nullopt},
    };
    const auto oracle = test::decompositionOracle();
    std::vector<std::optional<std::string>> theirs;
    if (oracle) {
        std::vector<std::string> texts;
        for (const auto& c : cases) texts.push_back(c.text);
        theirs = test::decompositionsOf(*oracle, texts);
    }
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const auto& c = cases[index];
        SCOPED_TRACE(c.label);
        const auto ours = fileSystemRepresentation(c.text);
        EXPECT_EQ(fileSystemRepresentationSize(c.text), c.size);
        EXPECT_EQ(ours ? std::optional<std::size_t>(ours->size()) : std::nullopt, c.size);
        EXPECT_EQ(withinMacPathLimit(c.text), c.size && *c.size < kMacPathLimit);
        // CoreFoundation's string of a text that is no UTF-8 cannot be made: the oracle is not asked.
        const bool utf8 = c.label != "no UTF-8" && c.label != "a surrogate" && c.label != "a NUL inside";
        if (oracle && utf8) {
            EXPECT_EQ(ours, theirs[index]);
        }
    }
    EXPECT_EQ(fileSystemRepresentation("a\u0301\u0323"), "a\u0323\u0301");
    EXPECT_EQ(fileSystemRepresentation("\uD55C"), "\u1112\u1161\u11AB");
    EXPECT_EQ(fileSystemRepresentation("\U0002F800"), "\u4E3D");
    EXPECT_TRUE(withinMacPathLimit(std::string(1023, 'a')));
    EXPECT_FALSE(withinMacPathLimit(std::string(1024, 'a')));
}
