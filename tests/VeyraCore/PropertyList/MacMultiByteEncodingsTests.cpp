// The Mac multi-byte encodings, judged by perl's Encode, which carries Apple's mapping tables: every byte and every
// pair of a lead byte and any trail through the converter, and every mapped pair through the reader of a list
// declaring the encoding by its name.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "VeyraCore/PropertyList/DeclaredEncoding.hpp"
#include "VeyraCore/PropertyList/MacMultiByteEncodings.hpp"
#include "VeyraCore/Support/Command.hpp"
#include "VeyraCore/Support/Hex.hpp"
#include "VeyraCore/Support/UTF8Decoding.hpp"
#include "support/PropertyListOracle.hpp"

namespace veyra {
namespace {

using propertylist::EncodingNumber;

struct MacEncoding {
    std::string judgeName;     // perl's
    std::string declaredName;  // CoreFoundation's
    EncodingNumber number;
};

const MacEncoding kEncodings[] = {
    {"MacJapanese", "x-mac-japanese", 0x01},
    {"MacChineseTrad", "x-mac-trad-chinese", 0x02},
    {"MacKorean", "x-mac-korean", 0x03},
    {"MacChineseSimp", "x-mac-simp-chinese", 0x19},
};

using CodePoints = std::u32string;

// The judge's conversion of each byte and each two bytes of a lead 0x80-0xFF: absent where it refuses them.
std::map<std::string, std::optional<CodePoints>> judgedNow(const std::string& encoding) {
    const std::string script = std::string(VEYRA_FIXTURES) + "/../../tools/mac-encodings/dump-multibyte-table.pl";
    const auto output = Command::run("/usr/bin/perl", {script, encoding}, std::chrono::minutes(2));
    if (!output.succeeded()) throw std::runtime_error("perl's Encode failed: " + output.stderr.substr(0, 2000));
    std::map<std::string, std::optional<CodePoints>> judged;
    std::istringstream lines(output.stdout);
    for (std::string line; std::getline(lines, line);) {
        const auto tab = line.find('\t');
        std::string bytes;
        for (std::size_t at = 0; at < tab; at += 2)
            bytes += static_cast<char>(std::stoul(line.substr(at, 2), nullptr, 16));
        const std::string field = line.substr(tab + 1);
        if (field == "-") {
            judged[bytes] = std::nullopt;
            continue;
        }
        CodePoints text;
        std::istringstream parts(field);
        for (std::string part; std::getline(parts, part, '+');) text += static_cast<char32_t>(std::stoul(part, nullptr, 16));
        judged[bytes] = text;
    }
    return judged;
}

const std::map<std::string, std::optional<CodePoints>>& judged(const std::string& encoding) {
    static std::map<std::string, std::map<std::string, std::optional<CodePoints>>> kept;
    if (!kept.contains(encoding)) kept[encoding] = judgedNow(encoding);
    return kept[encoding];
}

// Where the judge and Apple's table differ, Apple's table holds: its tables leave the control characters out, saying
// that each maps to itself, and perl's Encode, which carries 0x00-0x1F so, leaves 0x7F unmapped. So 0x7F alone, and
// after a byte that maps alone, gives U+007F here where the judge refuses it.
std::optional<CodePoints> applesReading(const std::map<std::string, std::optional<CodePoints>>& judge,
                                        const std::string& bytes) {
    if (bytes == "\x7F") return CodePoints(1, U'\x7F');
    if (bytes.size() == 2 && bytes[1] == '\x7F') {
        const auto& first = judge.at(bytes.substr(0, 1));
        if (first) return *first + U'\x7F';
    }
    return judge.at(bytes);
}

std::string utf8(const CodePoints& text) {
    std::string out;
    for (const char32_t c : text) appendUTF8(out, c);
    return out;
}

std::string hexOf(const std::string& bytes) {
    return lowerHex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// A string as the canonical printer prints it: its UTF-16 units as printable ASCII or \uXXXX.
std::string printed(const CodePoints& text) {
    std::string out = "\"";
    const auto unit = [&out](char32_t u) {
        if (u >= 0x20 && u < 0x7F && u != '"' && u != '\\') {
            out += static_cast<char>(u);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(u));
            out += escaped;
        }
    };
    for (const char32_t c : text) {
        if (c >= 0x10000) {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
    }
    return out + "\"";
}

std::string declaring(const std::string& name, const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"" + name + "\"?>\n<plist version=\"1.0\">" + body + "</plist>\n";
}

// Every byte alone and every lead byte 0x80-0xFF with every trail, through the converter: the characters Apple's
// table gives them (a sequence where it gives one) or a refusal where it leaves them unmapped.
TEST(MacMultiByteEncodings, EveryByteAndPairConvertsAsApplesTableSays) {
    for (const auto& encoding : kEncodings) {
        SCOPED_TRACE(encoding.judgeName);
        const auto& judge = judged(encoding.judgeName);
        ASSERT_EQ(judge.size(), 256u + 128u * 256u);
        std::size_t mapped = 0, sequences = 0, failures = 0;
        for (const auto& [bytes, ignored] : judge) {
            const auto expected = applesReading(judge, bytes);
            const auto ours = propertylist::convertedFromMacMultiByte(encoding.number, bytes);
            if (expected) {
                ++mapped;
                if (bytes.size() == 2 && !judge.at(bytes.substr(0, 1)) && expected->size() > 1) ++sequences;
            }
            if (ours == (expected ? std::optional<std::string>(utf8(*expected)) : std::nullopt)) continue;
            if (++failures <= 10)
                ADD_FAILURE() << hexOf(bytes) << ": ours " << (ours ? hexOf(*ours) : "refused") << ", Apple's table "
                              << (expected ? hexOf(utf8(*expected)) : "unmapped");
        }
        EXPECT_EQ(failures, 0u);
        // The judge holds the whole table, its sequences too.
        EXPECT_GT(mapped, 7000u);
        EXPECT_GT(sequences, 9u);
    }
}

// The explicit departures from the judge, and the bytes no table maps.
TEST(MacMultiByteEncodings, ApplesTableHoldsWhereTheJudgeDiffers) {
    struct Row {
        const char* what;
        EncodingNumber encoding;
        std::string bytes;
        std::optional<std::string> reads;
    };
    const Row rows[] = {
        {"0x7F, which perl's Encode leaves unmapped", 0x01, "a\x7F", std::string("a\x7F")},
        {"0x7F after a byte that maps alone", 0x02, "\xFD\x7F", std::string("\xC2\xA9\x7F")},
        {"a lead byte ending the bytes", 0x03, "a\xB0", std::nullopt},
        {"a lead byte and a trail its table leaves unmapped", 0x19, "\xB0\x20", std::nullopt},
        {"a byte its table leaves unmapped", 0x03, "a\x85", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(propertylist::convertedFromMacMultiByte(row.encoding, row.bytes), row.reads);
    }
}

// Each encoding's names resolve to it, and a list declaring it is read by its table: every mapped pair and every
// mapped byte past ASCII, one string a lead byte (but those giving "<" or "&").
TEST(MacMultiByteEncodings, ListsDeclaringThemAreReadByApplesTables) {
    for (const auto& encoding : kEncodings) {
        SCOPED_TRACE(encoding.declaredName);
        EXPECT_EQ(propertylist::encodingNamed(encoding.declaredName), encoding.number);
        const auto& judge = judged(encoding.judgeName);
        std::vector<std::string> strings(1);
        std::vector<CodePoints> texts(1);
        for (const auto& [bytes, reading] : judge) {
            const auto expected = applesReading(judge, bytes);
            // The list is converted whole before it is parsed: a pair giving markup is left out.
            if (!expected || expected->find_first_of(U"<&") != CodePoints::npos) continue;
            const bool pair = bytes.size() == 2 && !judge.at(bytes.substr(0, 1));
            if (bytes.size() == 1 && static_cast<unsigned char>(bytes[0]) >= 0x80) {
                strings[0] += bytes;
                texts[0] += *expected;
            } else if (pair) {
                if (strings.size() == 1 || strings.back()[0] != bytes[0]) {
                    strings.emplace_back();
                    texts.emplace_back();
                }
                strings.back() += bytes;
                texts.back() += *expected;
            }
        }
        std::string body = "<array>", reads = "xml\t[";
        for (std::size_t index = 0; index < strings.size(); ++index) {
            body += "<string>" + strings[index] + "</string>";
            reads += (index == 0 ? "" : ",") + printed(texts[index]);
        }
        body += "</array>";
        reads += "]";
        EXPECT_GT(strings.size(), 20u);
        EXPECT_EQ(test::ourReading(declaring(encoding.declaredName, body)), reads);
        // A lead byte and a trail its table leaves unmapped refuses the list.
        EXPECT_EQ(test::ourReading(declaring(encoding.declaredName,
                                             "<string>" + strings[1] + strings[1].substr(0, 1) + " </string>")),
                  "refused");
    }
}

// MacJapanese is no superset of ASCII (0x5C is the yen sign): CoreFoundation converts even an all-ASCII list by its
// table, where the others take ASCII as it is.
TEST(MacMultiByteEncodings, AnAllASCIIListInMacJapaneseIsReadByItsTable) {
    EXPECT_EQ(test::ourReading(declaring("x-mac-japanese", "<string>C:\\zoom</string>")), "xml\t\"C:\\u00a5zoom\"");
    EXPECT_EQ(test::ourReading(declaring("x-mac-korean", "<string>C:\\zoom</string>")), "xml\t\"C:\\u005czoom\"");
}

}  // namespace
}  // namespace veyra
