// ISO-2022-JP-3, judged by glibc's iconv: every byte after each escape sequence and every pair of each two-byte set
// through the converter, edge cases of its escapes, and lists declaring it through the reader.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "VeyraCore/PropertyList/DeclaredEncoding.hpp"
#include "VeyraCore/PropertyList/ISO2022JP3.hpp"
#include "VeyraCore/Support/Command.hpp"
#include "VeyraCore/Support/Hex.hpp"
#include "support/PropertyListOracle.hpp"
#include "support/TempDir.hpp"

namespace veyra {
namespace {

using propertylist::convertedFromISO2022JP3;

const std::string kIconv = "/usr/bin/iconv";
const std::string kToASCII = "\x1B(B";

// The escapes that designate a set (after ESC), and whether the set is one of two bytes.
struct Designated {
    std::string escape;
    bool twoByte;
};
const Designated kDesignations[] = {
    {"(B", false}, {"(J", false}, {"(I", false}, {"$@", true}, {"$B", true}, {"$(O", true}, {"$(Q", true}, {"$(P", true},
};

// Each unit (a byte or a pair) after its escape and back to ASCII, as one line the judge converts.
struct Unit {
    std::string escape;
    std::string bytes;
    std::string line() const { return "\x1B" + escape + bytes + kToASCII; }
};

std::vector<Unit> everyUnit() {
    std::vector<Unit> units;
    for (const auto& designated : kDesignations) {
        // A line feed parts the judge's lines, and ESC starts an escape: the edge cases hold them.
        for (unsigned byte = 0; byte < 256; ++byte)
            if (byte != '\n' && byte != 0x1B) units.push_back({designated.escape, std::string(1, static_cast<char>(byte))});
        if (!designated.twoByte) continue;
        for (unsigned lead = 0x21; lead < 0x7F; ++lead)
            for (unsigned trail = 0x21; trail < 0x7F; ++trail)
                units.push_back({designated.escape, {static_cast<char>(lead), static_cast<char>(trail)}});
    }
    return units;
}

// glibc's iconv over every line at once, skipping what it refuses: each line's text, empty where it refused the
// line's unit (no unit converts to nothing).
std::vector<std::string> judgedLines(const std::vector<Unit>& units) {
    std::string input;
    for (const auto& unit : units) input += unit.line() + "\n";
    const test::TempDir folder;
    const auto path = folder.write("units.txt", input);
    const auto output =
        Command::run(kIconv, {"-c", "-f", "ISO-2022-JP-3", "-t", "UTF-8", path.string()}, std::chrono::minutes(2));
    if (!output.stderr.empty() || output.timedOut) throw std::runtime_error("iconv failed: " + output.combined());
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = output.stdout.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(output.stdout.substr(start, end - start));
    return lines;
}

// glibc's iconv over the bytes whole: absent where it refuses them.
std::optional<std::string> judged(const std::string& bytes) {
    const test::TempDir folder;
    const auto path = folder.write("bytes", bytes);
    const auto output = Command::run(kIconv, {"-f", "ISO-2022-JP-3", "-t", "UTF-8", path.string()}, std::chrono::minutes(1));
    if (output.timedOut) throw std::runtime_error("iconv timed out");
    if (!output.succeeded()) return std::nullopt;
    return output.stdout;
}

std::string hexOf(const std::string& bytes) {
    return lowerHex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// A string as the canonical printer prints it: its UTF-16 units as printable ASCII or \uXXXX.
std::string printed(const std::string& text) {
    std::string out = "\"";
    for (const char16_t unit : test::codeUnits(text)) {
        if (unit >= 0x20 && unit < 0x7F && unit != '"' && unit != '\\') {
            out += static_cast<char>(unit);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(unit));
            out += escaped;
        }
    }
    return out + "\"";
}

std::string declaring(const std::string& name, const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"" + name + "\"?>\n<plist version=\"1.0\">" + body + "</plist>\n";
}

// Every byte after each escape and every pair of each two-byte set, through the converter: what glibc's iconv
// gives it (two characters where JIS X 0213 gives a combining sequence), or a refusal where iconv refuses it.
TEST(ISO2022JP3, EveryByteAndPairOfEverySetConvertsAsIconvDoes) {
    const auto units = everyUnit();
    const auto judge = judgedLines(units);
    ASSERT_EQ(judge.size(), units.size());
    std::map<std::string, std::size_t> mappedPairs, sequences;
    std::size_t failures = 0;
    for (std::size_t index = 0; index < units.size(); ++index) {
        const auto& unit = units[index];
        const auto expected = judge[index].empty() ? std::nullopt : std::optional<std::string>(judge[index]);
        const auto ours = convertedFromISO2022JP3(unit.line());
        if (expected && unit.bytes.size() == 2) {
            ++mappedPairs[unit.escape];
            if (test::codeUnits(*expected).size() == 2 && (*expected)[0] != '\xF0') ++sequences[unit.escape];
        }
        if (ours == expected) continue;
        if (++failures <= 10)
            ADD_FAILURE() << "ESC " << unit.escape << " " << hexOf(unit.bytes) << ": ours "
                          << (ours ? hexOf(*ours) : "refused") << ", iconv's " << (expected ? hexOf(*expected) : "refused");
    }
    EXPECT_EQ(failures, 0u);
    // The judge holds every set whole, JIS X 0213's combining sequences too.
    EXPECT_EQ(mappedPairs, (std::map<std::string, std::size_t>{
                               {"$@", 6879}, {"$B", 6879}, {"$(O", 8797}, {"$(Q", 8797}, {"$(P", 2436}}));
    EXPECT_EQ(sequences, (std::map<std::string, std::size_t>{{"$(O", 25}, {"$(Q", 25}}));
}

// The escapes switch the set and are no text; what the judge refuses, and what is no escape of ISO-2022-JP-3, is
// refused. Each row the judge reads alike is checked against it too.
TEST(ISO2022JP3, EscapesSwitchTheSetAndWhatIsNoneRefusesTheBytes) {
    struct Row {
        const char* what;
        std::string bytes;
        std::optional<std::string> reads;
        bool judgeAgrees = true;
    };
    const Row rows[] = {
        {"ASCII alone", "<string>C:\\zoom ~</string>", std::string("<string>C:\\zoom ~</string>")},
        {"JIS X 0208 in the middle of ASCII", "a\x1B$B\x24\x22\x34\x41\x1B(Bb", std::string("a\u3042\u6F22b")},
        {"the list ends in a two-byte set", "\x1B$@\x24\x22", std::string("\u3042")},
        {"a line break and a space inside a two-byte set", "\x1B$B\x24\x22\n \x24\x22",
         std::string("\u3042\n \u3042")},
        {"JIS-Roman's yen sign and overline", "\x1B(J\\~a", std::string("\u00A5\u203Ea")},
        {"half-width katakana", "\x1B(I\x31\x5F", std::string("\uFF71\uFF9F")},
        {"half-width katakana past 0x5F", "\x1B(I\x60", std::nullopt},
        {"JIS X 0213's first plane, a pair JIS X 0208 leaves unmapped", "\x1B$(Q\x2D\x21", std::string("\u2460")},
        {"a pair JIS X 0208 leaves unmapped", "\x1B$B\x2D\x21", std::nullopt},
        {"a pair giving a combining sequence", "\x1B$(O\x24\x77", std::string("\u304B\u309A")},
        {"JIS X 0213's second plane", "\x1B$(P\x21\x21\x1B(Bx", std::string("\U00020089x")},
        {"a pair its set leaves unmapped", "\x1B$(P\x22\x21", std::nullopt},
        {"a byte with its high bit set", "a\xA4\xA2", std::nullopt},
        {"a trail with its high bit set", "\x1B$B\x24\xA2", std::nullopt},
        {"a pair cut short by the end", "\x1B$B\x24\x22\x24", std::nullopt},
        {"a pair cut short by an escape", "\x1B$B\x24\x1B(B", std::nullopt},
        {"a pair cut short by a control byte", "\x1B$B\x24\n", std::nullopt},
        {"an escape cut short", "a\x1B$(", std::nullopt},
        {"ESC ending the bytes", "a\x1B", std::nullopt},
        // glibc's iconv passes an escape it does not know on as text; no reader takes ESC as text: it is refused.
        {"an escape of no set", "a\x1B(Zb", std::nullopt, false},
        {"JIS X 0208's long escape, which ISO-2022-JP-3 does not use", "\x1B$(B\x24\x22", std::nullopt, false},
        {"GB 2312's escape, of ISO-2022-JP-2", "\x1B$A\x21\x21", std::nullopt, false},
        {"ESC and a letter", "a\x1B" "abc", std::nullopt, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(convertedFromISO2022JP3(row.bytes), row.reads);
        if (row.judgeAgrees) EXPECT_EQ(judged(row.bytes), row.reads);
        else EXPECT_NE(judged(row.bytes), row.reads);
    }
}

// CoreFoundation's names resolve to it, and a list declaring it is read by its escapes and tables: all ASCII, and
// every mapped pair of each two-byte set, the pairs of a lead byte in one string.
TEST(ISO2022JP3, ListsDeclaringItAreRead) {
    for (const char* name : {"iso-2022-jp-3", "ISO-2022-JP-3", "Iso-2022-Jp-3"})
        EXPECT_EQ(propertylist::encodingNamed(name), 0x0823u) << name;
    EXPECT_EQ(test::ourReading(declaring("iso-2022-jp-3", "<dict><key>CFBundleIdentifier</key><string>us.zoom.xos"
                                                          "</string></dict>")),
              "xml\t{\"CFBundleIdentifier\"=\"us.zoom.xos\"}");

    const auto units = everyUnit();
    const auto judge = judgedLines(units);
    ASSERT_EQ(judge.size(), units.size());
    std::string body = "<array>", reads = "xml\t[";
    std::size_t strings = 0;
    for (std::size_t index = 0; index < units.size();) {
        const auto& unit = units[index];
        if (unit.bytes.size() != 2) {
            ++index;
            continue;
        }
        // One string for the mapped pairs of one lead byte in one set, switching to the set and back to ASCII.
        std::string bytes, text;
        for (; index < units.size() && units[index].escape == unit.escape && units[index].bytes.size() == 2 &&
               units[index].bytes[0] == unit.bytes[0];
             ++index) {
            if (judge[index].empty()) continue;
            bytes += units[index].bytes;
            text += judge[index];
        }
        if (bytes.empty()) continue;
        body += "<string>\x1B" + unit.escape + bytes + kToASCII + "</string>";
        reads += (strings++ == 0 ? "" : ",") + printed(text);
    }
    body += "</array>";
    reads += "]";
    EXPECT_GT(strings, 300u);
    EXPECT_EQ(test::ourReading(declaring("iso-2022-jp-3", body)), reads);

    // An unmapped pair, an unknown escape or a byte with its high bit set anywhere refuses the list.
    for (const std::string bad : {"\x1B$B\x2D\x21\x1B(B", "\x1B(Z", "\xA4\xA2"})
        EXPECT_EQ(test::ourReading(declaring("iso-2022-jp-3", "<string>a" + bad + "</string>")), "refused")
            << hexOf(bad);
}

}  // namespace
}  // namespace veyra
