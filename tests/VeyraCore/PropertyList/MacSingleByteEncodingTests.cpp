#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>

#include "VeyraCore/PropertyList/DeclaredEncoding.hpp"
#include "VeyraCore/Support/Command.hpp"
#include "VeyraCore/Support/UTF8Decoding.hpp"
#include "support/PropertyListOracle.hpp"
#include "support/TempDir.hpp"

// The single-byte Mac encodings and VISCII, read as macOS reads them: every byte of each through the reader of a
// list declaring it, against a second reader of Apple's table where this machine has one (perl's Encode, glibc's
// iconv), and against Apple's table as committed beside the generator where it has none.
namespace veyra {
namespace {

using propertylist::EncodingNumber;

// A byte's characters as code points, "" for a byte the table leaves unmapped.
using Characters = std::u32string;
using ByteTable = std::map<unsigned, Characters>;

const std::string kTables = std::string(VEYRA_FIXTURES) + "/../../tools/mac-encodings/single-byte/";

// Where the judge and Apple's table differ: Apple's table holds.
struct Difference {
    std::string why;
    std::vector<unsigned> bytes;
    Characters apple;  // "" for each byte itself
};

struct Encoding {
    std::string declared;  // the name the list declares
    EncodingNumber number;
    std::string table;     // Apple's table, committed under tools/mac-encodings/single-byte
    std::string judge;     // "perl:NAME", "iconv:NAME", or "" where Apple's table is the only reader
    std::vector<Difference> differences{};
};

std::vector<unsigned> range(unsigned first, unsigned last) {
    std::vector<unsigned> bytes;
    for (unsigned byte = first; byte <= last; ++byte) bytes.push_back(byte);
    return bytes;
}

std::vector<unsigned> joined(std::initializer_list<std::vector<unsigned>> parts) {
    std::vector<unsigned> bytes;
    for (const auto& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

const Difference kDelete{"perl leaves DELETE unmapped; Apple's tables give the control", {0x7F}, U""};
// Apple's Arabic and Farsi tables tag ASCII punctuation <LR>, a direction for the character, not one of its own:
// perl's tables leave those bytes unmapped.
const Difference kArabicASCII{
    "perl leaves the punctuation Apple tags <LR> unmapped; Apple's table gives the ASCII character",
    joined({range(0x20, 0x24), range(0x26, 0x2B), range(0x2D, 0x2F), {0x3A, 0x3C, 0x3D, 0x3E},
            range(0x5B, 0x5F), range(0x7B, 0x7D), {0x7F}}),
    U""};

const std::vector<Encoding>& encodings() {
    static const std::vector<Encoding> all = {
        {"x-mac-arabic", 0x04, "ARABIC.TXT", "perl:MacArabic", {kArabicASCII}},
        {"x-mac-farsi", 0x8C, "FARSI.TXT", "perl:MacFarsi", {kArabicASCII}},
        {"x-mac-hebrew", 0x05, "HEBREW.TXT", "perl:MacHebrew",
         {{"perl leaves the punctuation and digits of an older table (tagged <LR>) unmapped; Apple's table gives the "
           "ASCII character",
           joined({range(0x20, 0x25), range(0x27, 0x3F), {0x5B, 0x5D, 0x7B, 0x7C, 0x7D, 0x7F}}), U""}}},
        {"x-mac-thai", 0x15, "THAI.TXT", "perl:MacThai", {kDelete}},
        {"x-mac-symbol", 0x21, "SYMBOL.TXT", "perl:MacSymbol",
         {kDelete,
          {"perl has version c01; Apple's c02 maps 0xBD to VERTICAL LINE EXTENSION", {0xBD}, U"\u23D0"},
          {"perl has version c01; Apple's c02 maps 0xE0 to LOZENGE", {0xE0}, U"\u25CA"}}},
        {"x-mac-dingbats", 0x22, "DINGBATS.TXT", "perl:MacDingbats", {kDelete}},
        {"x-mac-croatian", 0x24, "CROATIAN.TXT", "perl:MacCroatian", {kDelete}},
        {"x-mac-icelandic", 0x25, "ICELAND.TXT", "perl:MacIcelandic", {kDelete}},
        {"x-mac-romanian", 0x26, "ROMANIAN.TXT", "perl:MacRomanian", {kDelete}},
        {"x-mac-ukrainian", 0x98, "UKRAINE.TXT", "iconv:MAC-UK",
         {{"glibc has the Ukrainian set of before Mac OS 9.0; since then Apple maps 0xFF to the EURO SIGN, as in Mac OS "
           "Cyrillic",
           {0xFF}, U"\u20AC"}}},
        {"viscii", 0x0A07, "VISCII.TXT", "iconv:VISCII"},
        {"x-mac-devanagari", 0x09, "DEVANAGA.TXT", ""},
        {"x-mac-gurmukhi", 0x0A, "GURMUKHI.TXT", ""},
        {"x-mac-gujarati", 0x0B, "GUJARATI.TXT", ""},
        {"x-mac-celtic", 0x27, "CELTIC.TXT", ""},
        {"x-mac-gaelic", 0x28, "GAELIC.TXT", ""},
        {"x-mac-inuit", 0xEC, "INUIT.TXT", ""},
    };
    return all;
}

Characters parsedCharacters(const std::string& field) {
    Characters characters;
    std::istringstream parts(field);
    std::string part;
    while (std::getline(parts, part, '+')) characters.push_back(static_cast<char32_t>(std::stoul(part, nullptr, 16)));
    return characters;
}

// Apple's table as committed: every byte's characters (a byte below 0x80 it does not list is that ASCII or control
// character; one above, unmapped), and its byte pairs.
struct AppleTable {
    ByteTable bytes;
    std::map<std::pair<unsigned, unsigned>, Characters> pairs;
};

AppleTable appleTable(const std::string& file) {
    AppleTable table;
    for (unsigned byte = 0; byte < 0x100; ++byte) table.bytes[byte] = byte < 0x80 ? Characters{byte} : U"";
    std::istringstream lines(test::readFile(kTables + file));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        const auto tab = line.find('\t');
        const auto codes = parsedCharacters(line.substr(0, tab));
        const auto characters = parsedCharacters(line.substr(tab + 1));
        if (codes.size() == 1) table.bytes[codes[0]] = characters;
        else table.pairs[{codes[0], codes[1]}] = characters;
    }
    return table;
}

// The judge's reading of every byte, by one run of perl or of a shell looping over iconv.
ByteTable judged(const std::string& judge) {
    const auto colon = judge.find(':');
    const std::string tool = judge.substr(0, colon), name = judge.substr(colon + 1);
    CommandOutput output;
    if (tool == "perl") {
        output = Command::run("/usr/bin/perl",
                              {"-MEncode", "-e",
                               "for my $b (0..255) { my $s = eval { Encode::decode($ARGV[0], chr($b), "
                               "Encode::FB_CROAK) }; print defined $s ? join('+', map { sprintf '%X', ord } split "
                               "//, $s) : '-', \"\\n\" }",
                               name},
                              std::chrono::seconds(60));
    } else {
        // All 256 bytes through one iconv where each maps to one character, else byte by byte.
        const std::string byteByByte =
            "for b in $(seq 0 255); do c=$(printf \"\\\\$(printf %03o $b)\" | iconv -f \"$0\" -t UTF-32BE 2>/dev/null "
            "| od -An -v -tx1 | tr -d ' \\n'); echo \"${c:--}\"; done";
        const std::string allAtOnce =
            "all=$(for b in $(seq 0 255); do printf \"\\\\$(printf %03o $b)\"; done | iconv -f \"$0\" -t UTF-32BE "
            "2>/dev/null | od -An -v -tx1 | tr -d ' \\n'); if [ ${#all} -eq 2048 ]; then echo \"$all\" | fold -w8; "
            "else " + byteByByte + "; fi";
        output = Command::run("/bin/sh", {"-c", allAtOnce, name}, std::chrono::seconds(120));
    }
    ByteTable table;
    if (!output.succeeded()) {
        ADD_FAILURE() << judge << " could not run (scripts/bootstrap installs perl and glibc's iconv): "
                      << output.combined();
        return table;
    }
    std::istringstream lines(output.stdout);
    std::string line;
    for (unsigned byte = 0; byte < 0x100 && std::getline(lines, line); ++byte) {
        if (line == "-") {
            table[byte] = U"";
        } else if (tool == "perl") {
            table[byte] = parsedCharacters(line);
        } else {
            Characters characters;  // UTF-32BE in hex
            for (std::size_t at = 0; at + 8 <= line.size(); at += 8)
                characters.push_back(static_cast<char32_t>(std::stoul(line.substr(at, 8), nullptr, 16)));
            table[byte] = characters;
        }
    }
    EXPECT_EQ(table.size(), 0x100u) << judge << " answered " << table.size() << " bytes";
    return table;
}

std::string utf8(const Characters& characters) {
    std::string text;
    for (const char32_t c : characters) appendUTF8(text, c);
    return text;
}

std::string list(const std::string& declared, const std::string& text) {
    return "<?xml version=\"1.0\" encoding=\"" + declared + "\"?><plist><string>" + text + "</string></plist>";
}

// The byte's reading through the reader of a list declaring the encoding, after a fixed character so that no list
// is all ASCII, against what the same list in UTF-8 reads as (refused where the byte is unmapped).
void expectListReadsByte(const Encoding& encoding, unsigned byte, const ByteTable& apple, unsigned marker) {
    const std::string bytes = list(encoding.declared, std::string{static_cast<char>(marker), static_cast<char>(byte)});
    const auto& characters = apple.at(byte);
    const std::string expected =
        characters.empty() ? "refused" : test::ourReading(list("UTF-8", utf8(apple.at(marker)) + utf8(characters)));
    EXPECT_EQ(test::ourReading(bytes), expected) << encoding.declared << " byte " << std::hex << byte;
}

// Apple's table, the judge where there is one with each difference the table overrules, and the converter agree on
// every byte, and a list declaring the encoding reads each as the table maps it. The markup of a Symbol or Dingbats
// list is itself converted to Greek letters and dingbats, so for those the converter is asked byte by byte.
TEST(MacSingleByteEncodings, EveryByteReadsAsAppleTableMapsItAndTheJudgeAgrees) {
    for (const auto& encoding : encodings()) {
        SCOPED_TRACE(encoding.declared);
        ASSERT_EQ(propertylist::encodingNamed(encoding.declared), encoding.number);
        const auto apple = appleTable(encoding.table).bytes;
        if (!encoding.judge.empty()) {
            auto theirs = judged(encoding.judge);
            for (const auto& difference : encoding.differences) {
                for (const unsigned byte : difference.bytes) {
                    SCOPED_TRACE(difference.why);
                    EXPECT_NE(theirs[byte], apple.at(byte)) << "the judge now agrees on byte " << std::hex << byte;
                    theirs[byte] = difference.apple.empty() ? Characters{byte} : difference.apple;
                }
            }
            for (unsigned byte = 0; byte < 0x100; ++byte)
                EXPECT_EQ(utf8(theirs[byte]), utf8(apple.at(byte))) << encoding.judge << " byte " << std::hex << byte;
        }
        unsigned marker = 0x80;
        while (apple.at(marker).size() != 1) ++marker;
        const bool markupIsASCII = apple.at('<') == U"<" && apple.at('p') == U"p";
        for (unsigned byte = 0; byte < 0x100; ++byte) {
            const auto& characters = apple.at(byte);
            const auto converted =
                propertylist::convertedFrom(encoding.number, std::string{static_cast<char>(marker), static_cast<char>(byte)});
            EXPECT_EQ(converted, characters.empty() ? std::nullopt
                                                    : std::optional(utf8(apple.at(marker)) + utf8(characters)))
                << "byte " << std::hex << byte;
            if (markupIsASCII) expectListReadsByte(encoding, byte, apple, marker);
        }
    }
}

// Apple's ISCII-based tables map some byte pairs as one, taken left to right; the extension byte 0xF0 starts code
// points that map to nothing, and a list holding one is refused.
TEST(MacSingleByteEncodings, BytePairsOfTheIndicEncodingsReadAsAppleMapsThem) {
    for (const auto& encoding : encodings()) {
        const auto table = appleTable(encoding.table);
        for (const auto& [pair, characters] : table.pairs) {
            const std::string bytes{static_cast<char>(pair.first), static_cast<char>(pair.second)};
            EXPECT_EQ(propertylist::convertedFrom(encoding.number, bytes), utf8(characters))
                << encoding.declared << " " << test::shownBytes(bytes);
        }
    }
    struct Row {
        std::string name;
        std::string declared;
        std::string text;
        std::string reads;
    };
    const Row rows[] = {
        {"candrabindu and nukta: OM", "x-mac-devanagari", "\xA1\xE9", "xml\t\"\\u0950\""},
        {"candrabindu before another letter stays itself", "x-mac-devanagari", "\xA1\xB3",
         "xml\t\"\\u0901\\u0915\""},
        {"explicit halant", "x-mac-devanagari", "\xE8\xE8", "xml\t\"\\u094d\\u200c\""},
        {"soft halant", "x-mac-devanagari", "\xE8\xE9", "xml\t\"\\u094d\\u200d\""},
        {"three halants: a pair, then one", "x-mac-devanagari", "\xE8\xE8\xE8", "xml\t\"\\u094d\\u200c\\u094d\""},
        {"a pair's first byte last", "x-mac-devanagari", "\xB3\xA1", "xml\t\"\\u0915\\u0901\""},
        {"avagraha", "x-mac-devanagari", "\xEA\xE9", "xml\t\"\\u093d\""},
        {"Gurmukhi has no nukta pairs", "x-mac-gurmukhi", "\xB4\xE9", "xml\t\"\\u0a16\\u0a3c\""},
        {"Gurmukhi sha with its grouping hint", "x-mac-gurmukhi", "\xD5", "xml\t\"\\uf860\\u0a38\\u0a3c\""},
        {"Gujarati OM", "x-mac-gujarati", "\xA1\xE9", "xml\t\"\\u0ad0\""},
        {"the extension byte and a code point that maps to nothing", "x-mac-devanagari", "\xF0\xB3", "refused"},
        {"the extension byte at the end", "x-mac-gujarati", "\xB3\xF0", "refused"},
        {"a byte the table leaves unused", "x-mac-gurmukhi", "\xA3", "refused"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(test::ourReading(list(row.declared, row.text)), row.reads);
    }
}

// The names CoreFoundation's table gives these encodings, spelt as a list may spell them, read lists in each; a Mac
// encoding Apple publishes no table for, and the Mac Roman variant aligned with Latin-1, still refuse the list.
TEST(MacSingleByteEncodings, ListsDeclaringTheseEncodingsAreReadAndTheUnpublishedOnesStillRefused) {
    struct Row {
        std::string declared;
        std::string text;
        std::string reads;
    };
    const Row rows[] = {
        {"x-mac-arabic", "\xC7\xE4\xD9\xD1\xC8\xEA\xC9", "xml\t\"\\u0627\\u0644\\u0639\\u0631\\u0628\\u064a\\u0629\""},
        {"X-MAC-ARABIC", "Zoom", "xml\t\"Zoom\""},
        {"windows-10004", "\xD9\xD1", "xml\t\"\\u0639\\u0631\""},
        {"arabic", "\xD9\xD1", "xml\t\"\\u0639\\u0631\""},
        {"x-mac-hebrew", "\xF9\xEC\xE5\xED", "xml\t\"\\u05e9\\u05dc\\u05d5\\u05dd\""},
        {"x-mac-hebrew", "\xC0", "xml\t\"\\uf86a\\u05dc\\u05b9\""},
        {"cp10005", "\xF9\xEC\xE5\xED", "xml\t\"\\u05e9\\u05dc\\u05d5\\u05dd\""},
        {"x-mac-thai", "\xE4\xB7\xC2", "xml\t\"\\u0e44\\u0e17\\u0e22\""},
        {"x-mac-thai", "\x83", "xml\t\"\\u0e48\\uf875\""},
        {"windows-10021", "\xE4\xB7\xC2", "xml\t\"\\u0e44\\u0e17\\u0e22\""},
        {"x-mac-croatian", "Hrvatski \xA9", "xml\t\"Hrvatski \\u0160\""},
        {"windows-10082", "\xA9", "xml\t\"\\u0160\""},
        {"x-mac-icelandic", "\xDC\xDD\xDE\xDF", "xml\t\"\\u00d0\\u00f0\\u00de\\u00fe\""},
        {"x-mac-romanian", "Rom\x8Bn\xDF", "xml\t\"Rom\\u00e3n\\u021b\""},
        {"x-mac-farsi", "\xE1\xC7\xD1\xD3\xEA", "xml\t\"\\u0641\\u0627\\u0631\\u0633\\u064a\""},
        {"x-mac-ukrainian", "\x93\xEA\xF0\xE0\xBB\xED\xE0", "xml\t\"\\u0423\\u043a\\u0440\\u0430\\u0457\\u043d\\u0430\""},
        {"x-mac-ukrainian", "\xA2\xB6\xFF", "xml\t\"\\u0490\\u0491\\u20ac\""},
        {"cp10017", "\xA2", "xml\t\"\\u0490\""},
        {"viscii", "Vi\xAEt", "xml\t\"Vi\\u1ec7t\""},
        {"viscii", "\x02\xAE", "xml\t\"\\u1eb2\\u1ec7\""},
        {"x-mac-celtic", "Cymraeg \xF8", "xml\t\"Cymraeg \\u0174\""},
        {"x-mac-gaelic", "Gaeilge \xB0\xE4", "xml\t\"Gaeilge \\u1e02\\u204a\""},
        {"x-mac-inuit", "\x80\x81", "xml\t\"\\u1403\\u1404\""},
        {"x-mac-devanagari", "\xD6\xCC\xC2", "xml\t\"\\u0937\\u092e\\u0924\""},
        {"x-mac-gurmukhi", "\xC8\xBA\xDA\xCA\xDC", "xml\t\"\\u0a2a\\u0a1c\\u0a3e\\u0a2c\\u0a40\""},
        {"x-mac-gujarati", "\xB3", "xml\t\"\\u0a95\""},
        {"x-mac-symbol", "Zoom", "refused"},
        {"x-mac-dingbats", "Zoom", "refused"},
        {"x-mac-oriya", "\xA4", "refused"},
        {"x-mac-bengali", "\xA4", "refused"},
        {"x-mac-tamil", "\xA4", "refused"},
        {"x-mac-roman-latin1", "\xE9", "refused"},
        {"x-mac-vietnamese", "\xE9", "refused"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.declared + " " + test::shownBytes(row.text));
        EXPECT_EQ(test::ourReading(list(row.declared, row.text)), row.reads);
    }
}

}  // namespace
}  // namespace veyra
