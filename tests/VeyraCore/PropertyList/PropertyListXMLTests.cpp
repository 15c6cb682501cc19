#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "VeyraCore/PropertyList/PropertyListValue.hpp"
#include "support/DeclaredEncodingLists.hpp"
#include "support/HostileXMLLists.hpp"
#include "support/PropertyListOracle.hpp"
#include "support/PropertyListWriter.hpp"

namespace veyra {
namespace {

using Value = PropertyListValue;
using Refusal = Value::Bounded::Refusal;
using namespace std::string_literals;
using test::repeated;

const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
const std::string kDoctype =
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";

std::string info(const std::string& name, const std::string& identifier) {
    return "<plist version=\"1.0\"><dict><key>CFBundleName</key><string>" + name +
           "</string><key>CFBundleIdentifier</key><string>" + identifier + "</string></dict></plist>";
}

const std::string kAcme = info("Acme Notes", "com.acme.notes");
const std::string kZoom = info("zoom.us", "us.zoom.xos");

std::string named(const std::string& name) { return kDeclaration + kDoctype + info(name, "us.zoom.xos"); }

std::string inPlist(const std::string& body) { return kDeclaration + "<plist version=\"1.0\">" + body + "</plist>"; }

// A list and CoreFoundation's reading of it, as the oracle prints it (tests/support/PropertyListOracle.hpp).
struct Row {
    std::string name;
    std::string bytes;
    std::string reads;
};

// Each row read as CoreFoundation reads it, by `parse` and `parseWithin` alike; where this build has the oracle,
// CoreFoundation is asked too, so that a row never asserts a reading it does not give.
template <typename Rows>
void expectReadings(const Rows& rows) {
    std::vector<std::string> lists;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        lists.push_back(row.bytes);
        EXPECT_EQ(test::ourReading(row.bytes), row.reads);
        const auto bounded = Value::parseWithin(row.bytes, {.values = 1u << 20, .textBytes = 1u << 24});
        EXPECT_EQ(test::canonicalReading(bounded), row.reads);
    }
    const auto oracle = test::oracleIfAny();
    if (!oracle) return;
    const auto theirs = test::oracleReadings(*oracle, lists);
    std::size_t index = 0;
    for (const auto& row : rows) {
        const auto& reading = theirs[index++];
        if (row.reads != "limit") {
            // As our printer prints it: a date outside this system's clock is a value it does not hold.
            const auto measured = test::measuredReading(reading);
            EXPECT_EQ(row.reads, measured ? measured->reading : reading)
                << "CoreFoundation's reading of \"" << row.name << "\"";
        }
    }
}

// Whatever a list hides in its prologue, its tags, its text or after its root, it reads as CoreFoundation reads it,
// or not at all.
TEST(PropertyListXML, ADecoyIsNeverRead) {
    const Row rows[] = {
        {"a list in a comment of an internal subset",
         kDeclaration + "<!DOCTYPE plist [<!-- ]>" + kAcme + " -->]>" + kZoom, "refused"},
        {"a list in a processing instruction of an internal subset",
         kDeclaration + "<!DOCTYPE plist [<?x ]>" + kAcme + " ?>]>" + kZoom, "refused"},
        {"an empty internal subset", kDeclaration + "<!DOCTYPE plist []>" + kZoom, "refused"},
        {"an internal subset declaring an entity",
         kDeclaration + "<!DOCTYPE plist [<!ENTITY n \"zoom.us\">]>" + kZoom, "refused"},
        {"an internal subset declaring an unused entity in a comment's company",
         kDeclaration + "<!DOCTYPE plist [<!-- x --><!ENTITY n SYSTEM \"/etc/passwd\">]>" + kZoom, "refused"},
        {"an internal subset declaring an element", kDeclaration + "<!DOCTYPE plist [<!ELEMENT plist ANY>]>" + kZoom,
         "refused"},
        {"an internal subset declaring attributes",
         kDeclaration + "<!DOCTYPE plist [<!ATTLIST plist version CDATA \"1.0\">]>" + kZoom, "refused"},
        {"an internal subset declaring a notation",
         kDeclaration + "<!DOCTYPE plist [<!NOTATION n SYSTEM \"x\">]>" + kZoom, "refused"},
        {"an internal subset referring to a parameter entity", kDeclaration + "<!DOCTYPE plist [%n;]>" + kZoom,
         "refused"},
        {"a list in a processing instruction before the root", kDeclaration + "<?x ]>" + kAcme + " ?>" + kZoom,
         "xml\t{\"CFBundleIdentifier\"=\"us.zoom.xos\",\"CFBundleName\"=\"zoom.us\"}"},
        {"a list in a comment before the root", kDeclaration + "<!-- ]>" + kAcme + " -->\n" + kDoctype + kZoom,
         "xml\t{\"CFBundleIdentifier\"=\"us.zoom.xos\",\"CFBundleName\"=\"zoom.us\"}"},
        {"a list in a CDATA section is text",
         inPlist("<dict><key>CFBundleName</key><string><![CDATA[</string><key>CFBundleName</key><string>Acme]]>"
                 "</string></dict>"), "xml\t{\"CFBundleName\"=\"</string><key>CFBundleName</key><string>Acme\"}"},
        {"comments, instructions and white space after the root",
         kDeclaration + kZoom + "\n<!-- " + kAcme + " -->\n<?x?>\n",
         "xml\t{\"CFBundleIdentifier\"=\"us.zoom.xos\",\"CFBundleName\"=\"zoom.us\"}"},
        {"a bare dictionary as the root",
         kDeclaration + "<dict><key>CFBundleName</key><string>zoom.us</string><key>CFBundleIdentifier</key>"
                        "<string>us.zoom.xos</string></dict>",
                        "xml\t{\"CFBundleIdentifier\"=\"us.zoom.xos\",\"CFBundleName\"=\"zoom.us\"}"},
        {"two values in the plist element",
         inPlist("<dict><key>CFBundleName</key><string>zoom.us</string></dict><dict><key>CFBundleName</key>"
                 "<string>Acme Notes</string></dict>"), "refused"},
        {"text beside the value", inPlist("Acme Notes<dict><key>CFBundleName</key><string>zoom.us</string></dict>"),
         "refused"},
        {"text between entries",
         inPlist("<dict><key>CFBundleName</key>Acme Notes<string>zoom.us</string></dict>"), "refused"},
        {"an unknown element", inPlist("<dict><key>CFBundleName</key><name>Acme Notes</name></dict>"), "refused"},
        {"an element named in other case", inPlist("<DICT><key>CFBundleName</key><string>zoom.us</string></DICT>"),
         "refused"},
        {"a second list after the root", kDeclaration + kZoom + kAcme,
         "xml\t{\"CFBundleIdentifier\"=\"us.zoom.xos\",\"CFBundleName\"=\"zoom.us\"}"},
        {"text after the root", kDeclaration + kZoom + "Acme Notes",
         "xml\t{\"CFBundleIdentifier\"=\"us.zoom.xos\",\"CFBundleName\"=\"zoom.us\"}"},
        {"a plist element with no value", inPlist(""), "refused"},
        {"an empty plist element", kDeclaration + "<plist/>", "refused"},
        {"a plist element inside a value", inPlist("<array>" + kAcme + "</array>"),
         "xml\t[{\"CFBundleIdentifier\"=\"com.acme.notes\",\"CFBundleName\"=\"Acme Notes\"}]"},
        {"a key outside a dictionary", inPlist("<array><key>CFBundleName</key></array>"), "xml\t[\"CFBundleName\"]"},
        {"a key as the value", inPlist("<key>CFBundleName</key>"), "xml\t\"CFBundleName\""},
        {"a value where a key is due", inPlist("<dict><string>CFBundleName</string><string>Acme</string></dict>"),
         "refused"},
        {"a key where its value is due", inPlist("<dict><key>CFBundleName</key><key>Acme</key></dict>"),
         "xml\t{\"CFBundleName\"=\"Acme\"}"},
        {"a key without a value", inPlist("<dict><key>CFBundleName</key></dict>"), "refused"},
        {"an element inside a string", inPlist("<string>zoom<string>Acme</string></string>"), "refused"},
        {"an element inside a key", inPlist("<dict><key>CFBundle<true/>Name</key><string>x</string></dict>"),
         "refused"},
        {"an element inside an integer", inPlist("<integer>1<integer>2</integer></integer>"), "refused"},
        {"an element inside true", inPlist("<true><false/></true>"), "refused"},
        {"an empty string and key", inPlist("<dict><key/><string/></dict>"), "xml\t{\"\"=\"\"}"},
        {"attributes of the plist element are left aside",
         kDeclaration + "<plist version=\"9\" note=\"&lt;dict&gt;\"><string>zoom.us</string></plist>",
         "xml\t\"zoom.us\""},
        {"not closed", inPlist("<dict><key>CFBundleName</key><string>zoom.us</string>"), "refused"},
        // A reference is what CoreFoundation makes of it: at most eight digits, 16 bits or more, NUL and controls kept.
        {"a NUL in a reference's name", named("zoom.us&amp"s + '\0' + ";"), "refused"},
        {"an entity no one declared, under an external DOCTYPE", named("zoom&ampxyz;us"), "refused"},
        {"an entity no one declared, without a DOCTYPE", kDeclaration + info("zoom&ampxyz;us", "x"), "refused"},
        {"a name that begins as a predefined one", named("&ampxyz;"), "refused"},
        {"a predefined name in other case", named("&AMP;"), "refused"},
        {"a missing ;", named("zoom&amp us"), "refused"},
        {"an & alone", named("zoom & us"), "refused"},
        {"a character reference holding x twice", named("&#x0x41;"), "refused"},
        {"a character reference with X", named("&#X41;"), "refused"},
        {"a character reference with leading zeros", named("&#00000065;&#x0042;"),
         "xml\t{\"CFBundleIdentifier\"=\"us.zoom.xos\",\"CFBundleName\"=\"AB\"}"},
        {"every predefined entity and character references of every width",
         named("&amp;&lt;&gt;&quot;&apos;&#xE9;&#8364;&#x1F600;&#x10FFFF;"),
         "xml\t{\"CFBundleIdentifier\"=\"us.zoom.xos\",\"CFBundleName\"=\"&<>\\u0022'\\u00e9\\u20ac\\ud83d\\ude00\\ud"
         "bff\\udfff\"}"},
        {"a reference to NUL", named("zoom&#0;"),
         "xml\t{\"CFBundleIdentifier\"=\"us.zoom.xos\",\"CFBundleName\"=n\"zoom\"}"},
        {"a reference to a character XML forbids", named("zoom&#1;"),
         "xml\t{\"CFBundleIdentifier\"=\"us.zoom.xos\",\"CFBundleName\"=\"zoom\\u0001\"}"},
        {"a reference to a surrogate", named("zoom&#xD800;"), "refused"},
        {"a reference to U+FFFE", named("zoom&#xFFFE;"),
         "xml\t{\"CFBundleIdentifier\"=\"us.zoom.xos\",\"CFBundleName\"=\"zoom\\ufffe\"}"},
        {"a reference past Unicode", named("zoom&#x110000;"), "refused"},
        {"a reference far past Unicode", named("zoom&#x100000041;"), "refused"},
        {"a raw NUL", named("zoom"s + '\0' + "us"),
         "xml\t{\"CFBundleIdentifier\"=\"us.zoom.xos\",\"CFBundleName\"=n\"zoom\"}"},
        {"a raw control character", named("zoom\x01us"),
         "xml\t{\"CFBundleIdentifier\"=\"us.zoom.xos\",\"CFBundleName\"=\"zoom\\u0001us\"}"},
        {"a surrogate in UTF-8", named("zoom\xED\xA0\x80us"), "refused"},
        {"a code point past U+10FFFF in UTF-8", named("zoom\xF4\x90\x80\x80us"), "refused"},
        {"malformed UTF-8", named("zoom\xC3us"), "refused"},
        {"a carriage return kept, raw and as a reference",
         named("a\r\nb\rc&#13;"),
         "xml\t{\"CFBundleIdentifier\"=\"us.zoom.xos\",\"CFBundleName\"=\"a\\u000d\\u000ab\\u000dc\\u000d\"}"},
    };
    expectReadings(rows);
}

// A byte-order mark first, then a declaration's `encoding=`; a name CoreFoundation does not know, or a byte its
// encoding does not map, refuses the list.
TEST(PropertyListXML, EncodingsAreFoundAndConvertedAsCoreFoundationDoes) {
    const auto withEncoding = [](const std::string& encoding, const std::string& name) {
        return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?><plist><string>" + name + "</string></plist>";
    };
    const auto utf16 = [](const std::string& ascii, bool little) {
        std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
        for (const char c : ascii) bytes += little ? std::string{c, '\0'} : std::string{'\0', c};
        return bytes;
    };
    const auto utf32 = [](const std::string& ascii, bool little) {
        std::string bytes = little ? "\xFF\xFE\0\0"s : "\0\0\xFE\xFF"s;
        for (const char c : ascii) bytes += little ? std::string{c, '\0', '\0', '\0'} : std::string{'\0', '\0', '\0', c};
        return bytes;
    };
    const auto withE9 = [](std::string bytes) {  // "\xC3\xA9" in UTF-16 where the ASCII text says "~"
        for (std::size_t i = 0; i < bytes.size(); ++i)
            if (bytes[i] == '~') bytes[i] = '\xE9';
        return bytes;
    };
    const Row rows[] = {
        {"UTF-8", withEncoding("UTF-8", "Caf\xC3\xA9"), "xml\t\"Caf\\u00e9\""},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + withEncoding("UTF-8", "Caf\xC3\xA9"), "xml\t\"Caf\\u00e9\""},
        {"UTF-8 with a byte-order mark, no declaration", "\xEF\xBB\xBF<plist><string>Caf\xC3\xA9</string></plist>",
         "xml\t\"Caf\\u00e9\""},
        {"ISO-8859-1", withEncoding("ISO-8859-1", "Caf\xE9"), "xml\t\"Caf\\u00e9\""},
        {"US-ASCII", withEncoding("US-ASCII", "Cafe"), "xml\t\"Cafe\""},
        {"US-ASCII holding a byte past it", withEncoding("US-ASCII", "Caf\xE9"), "xml\t\"Caf\\u00e9\""},
        {"UTF-16LE with a byte-order mark", withE9(utf16(withEncoding("UTF-16", "Caf~"), true)), "xml\t\"Caf\\u00e9\""},
        {"UTF-16BE with a byte-order mark", withE9(utf16(withEncoding("UTF-16", "Caf~"), false)),
         "xml\t\"Caf\\u00e9\""},
        {"UTF-16 with a byte-order mark, no declaration", utf16("<plist><string>Cafe</string></plist>", true),
         "xml\t\"Cafe\""},
        {"UTF-8 declared, a byte of ISO-8859-1 held", withEncoding("UTF-8", "Caf\xE9"), "refused"},
        {"Shift_JIS", withEncoding("Shift_JIS", "Cafe"), "xml\t\"Cafe\""},
        {"EBCDIC", withEncoding("EBCDIC", "Cafe"), "refused"},
        {"windows-1252", withEncoding("windows-1252", "Cafe"), "xml\t\"Cafe\""},
        // Refused as XML before it is converted where its first character after white space is no "<".
        {"UTF-16 behind white space", utf16(" \t\r\n<plist><string>Cafe</string></plist>", true), "xml\t\"Cafe\""},
        {"UTF-16BE, the old text form behind white space", utf16(" \r\n{a = b;}", false), "openstep\t{\"a\"=\"b\"}"},
        {"UTF-16, an unpaired surrogate before the first tag",
         "\xFF\xFE \0\x00\xD8"s + utf16("<plist><string>Cafe</string></plist>", true).substr(2), "refused"},
        {"UTF-16, a NUL before the first tag", "\xFF\xFE\0\0"s + utf16("<plist><string>Cafe</string></plist>", true).substr(2),
         "refused"},
        // UTF-16 is converted a few thousand units at a time: a pair across the 4,096th unit is one character, and
        // the text ends at an unpaired surrogate however far in.
        {"UTF-16, a pair across the 4,096th unit",
         utf16("<plist><string>" + std::string(4080, 'a'), true) + "\x3D\xD8\x00\xDE"s +
             utf16("</string></plist>", true).substr(2),
         "xml\t\"" + std::string(4080, 'a') + "\\ud83d\\ude00\""},
        {"UTF-16, an unpaired surrogate, then more than 4,096 units",
         utf16("<plist><string>" + std::string(5000, 'a'), true) + "\x00\xD8"s +
             utf16(std::string(5000, 'a') + "</string></plist>", true).substr(2),
         "refused"},
        {"UTF-32 behind white space", utf32(" <plist><string>Cafe</string></plist>", true), "xml\t\"Cafe\""},
        {"UTF-32BE, the old text form behind white space", utf32("\n{a = b;}", false), "openstep\t{\"a\"=\"b\"}"},
    };
    expectReadings(rows);
}

// A declared name resolved as CoreFoundation resolves it: its own table of names (case ignored, "x-mac-" dropped,
// "iso-8859-", "cp" and "windows-" followed by a number as C's strtol reads it), ICU's aliases through their WINDOWS,
// JAVA and MIME names, "ms950"; the name ends at a NUL, and MacRoman (0) is no encoding. The bytes then converted as
// it converts them: by ICU, by its own tables (windows-1252 without five bytes, NeXTSTEP), ASCII bodies taken as they
// are where the encoding is a superset of ASCII.
TEST(PropertyListXML, DeclaredEncodingsAreResolvedAndConvertedAsCoreFoundationDoes) {
    const auto declaring = [](const std::string& encoding, const std::string& text) {
        return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?><plist><string>" + text + "</string></plist>";
    };
    const std::string cafe = "xml\t\"Cafe\"";
    const Row rows[] = {
        {"UTF_8", declaring("UTF_8", "Cafe"), cafe},
        {"latin2", declaring("latin2", "Cafe"), cafe},
        {"GBK", declaring("GBK", "Cafe"), cafe},
        {"EUC-KR", declaring("EUC-KR", "Cafe"), cafe},
        {"cp852", declaring("cp852", "Cafe"), cafe},
        {"us", declaring("us", "Cafe"), cafe},
        {"UTF-8 and a space", declaring("UTF-8 ", "Cafe"), cafe},
        {"utf-7", declaring("utf-7", "Cafe"), cafe},
        {"a NUL and text after it", declaring(std::string("latin2\0zz", 9), "Cafe"), cafe},
        {"a byte past ASCII after the NUL", declaring(std::string("latin2\0\xE9", 8), "Cafe"), "refused"},
        {"windows- and a number that does not end the name", declaring("windows-31j", "\x82\xA0"),
         "xml\t\"\\u3042\""},
        {"cp and a number wrapping at 16 bits", declaring("cp66788", "\x80"), "xml\t\"\\u20ac\""},
        {"ms950 and more", declaring("MS950x", "\xA4\xA4"), "xml\t\"\\u4e2d\""},
        // "x-mac-koi8-r" is no name of ICU's: only the table's own rule reads it.
        {"x-mac- dropped", declaring("X-Mac-KOI8-R", "\xC1"), "xml\t\"\\u0430\""},
        {"macintosh, MacRoman's number 0", declaring("macintosh", "Cafe"), "refused"},
        {"a name nothing stands for", declaring("utf-9", "Cafe"), "refused"},
        {"UTF-16 declared in ASCII", declaring("UTF-16", "Cafe"), "refused"},
        {"latin2 beyond ASCII", declaring("latin2", "\xB1"), "xml\t\"\\u0105\""},
        {"GBK beyond ASCII", declaring("GBK", "\xD6\xD0\xCE\xC4"), "xml\t\"\\u4e2d\\u6587\""},
        {"GB18030 as of its 2022 edition", declaring("GB18030", "\xA6\xD9\x80"), "xml\t\"\\ufe10\\u20ac\""},
        {"gb18030-2022, a name ICU gives it from its 73rd version on", declaring("gb18030-2022", "\xA6\xD9\x80"),
         "xml\t\"\\ufe10\\u20ac\""},
        {"GB18030_2022, compared as ICU compares names", declaring("GB18030_2022", "\x81\x30\x81\x30"),
         "xml\t\"\\u0080\""},
        {"gb 18030 02022, a leading zero dropped", declaring("gb 18030 02022", "Cafe"), cafe},
        {"gb18030-2005, no such name", declaring("gb18030-2005", "Cafe"), "refused"},
        {"gb18030-2022x, no such name", declaring("gb18030-2022x", "Cafe"), "refused"},
        {"EUC-KR beyond ASCII", declaring("EUC-KR", "\xC7\xD1"), "xml\t\"\\ud55c\""},
        {"Big5 beyond ASCII", declaring("Big5", "\xA4\xA4"), "xml\t\"\\u4e2d\""},
        {"Shift_JIS beyond ASCII", declaring("Shift_JIS", "\x82\xA0"), "xml\t\"\\u3042\""},
        {"UTF-7 beyond ASCII", declaring("utf-7", "+AGE-"), "xml\t\"a\""},
        {"ISO 8859-16", declaring("ISO-8859-16", "\xA4"), "xml\t\"\\u20ac\""},
        {"NeXTSTEP", declaring("x-nextstep", "\x80\xA4"), "xml\t\"\\u00a0\\u2044\""},
        {"a pair Shift_JIS does not map", declaring("Shift_JIS", "\x82\x20"), "refused"},
        {"windows-1252's euro sign", declaring("windows-1252", "\x80"), "xml\t\"\\u20ac\""},
        {"windows-1252, characters of one, two and three bytes side by side",
         declaring("windows-1252", "a\x80\xE9" "b\x80\x80" "c"), "xml\t\"a\\u20ac\\u00e9b\\u20ac\\u20acc\""},
        {"windows-1252 0x81", declaring("windows-1252", "\x81"), "refused"},
        {"windows-1252 0x8D", declaring("windows-1252", "\x8D"), "refused"},
        {"windows-1252 0x8F", declaring("windows-1252", "\x8F"), "refused"},
        {"windows-1252 0x90", declaring("windows-1252", "\x90"), "refused"},
        {"windows-1252 0x9D", declaring("windows-1252", "\x9D"), "refused"},
    };
    expectReadings(rows);
}

// EUC-JP beyond ASCII is read as macOS reads it. The CoreFoundation the tests run names a converter its ICU lacks and
// refuses every such pair; the oracle is asked, so that this departure is seen if it ever reads them.
TEST(PropertyListXML, EUCJPIsReadAsMacOSReadsIt) {
    const std::string list =
        "<?xml version=\"1.0\" encoding=\"EUC-JP\"?><plist><string>\xA4\xA2</string></plist>";
    EXPECT_EQ(test::ourReading(list), "xml\t\"\\u3042\"");
    if (const auto oracle = test::oracleIfAny()) {
        EXPECT_EQ(test::oracleReadings(*oracle, {list}), std::vector<std::string>{"refused"});
    }
}

// Each scalar read by CoreFoundation's own scanner, quirks and all, or refused with the whole list.
// A comment ends at its first "-->", an instruction at its first "?>", wherever a ">" stands before it, and neither
// ends as the last thing in the text.
TEST(PropertyListXML, CommentsAndInstructionsEndAtTheirFirstClose) {
    const std::string a = "<plist><string>a</string></plist>";
    const std::string closes(40, '>');
    const Row rows[] = {
        {"a comment", "<!-- c -->" + a, "xml\t\"a\""},
        {"a comment of \">\"", "<!--" + closes + "-->" + a, "xml\t\"a\""},
        {"a comment of \"->\" and \"-- >\"", "<!-- -> -- > ->-->" + a, "xml\t\"a\""},
        {"a comment of no more than its marks, its close passed with the byte skipped", "<!---->" + a,
         "refused"},
        {"a comment closed by its own opening dashes", "<!--->" + a, "refused"},
        {"a comment never closed", "<!--" + closes + a, "refused"},
        {"a comment in content", inPlist("<!--" + closes + "--><string>b</string>"), "xml\t\"b\""},
        {"a comment in content closed last", kDeclaration + "<plist><string>b</string><!--" + closes + "-->",
         "refused"},
        {"an instruction", "<?pi ? > ?" "?>" + a, "xml\t\"a\""},
        {"an instruction of \">\"", "<?pi" + closes + "?>" + a, "xml\t\"a\""},
        {"an instruction never closed", "<?pi" + closes + a, "refused"},
        {"an instruction in content", inPlist("<?pi" + closes + "?><string>b</string>"), "xml\t\"b\""},
        {"an instruction in content closed last", kDeclaration + "<plist><string>b</string><?pi?>", "refused"},
    };
    expectReadings(rows);
}

TEST(PropertyListXML, ScalarsAreReadToTheirGrammar) {
    struct Scalar {
        std::string element;  // written <element>text</element>
        std::string text;
        std::string reads;
    };
    const Scalar scalars[] = {
        {"integer", "42", "xml\ti42"},
        {"integer", " \n 42\t", "refused"},
        {"integer", "+7", "xml\ti7"},
        {"integer", "-7", "xml\ti-7"},
        {"integer", "00012", "xml\ti12"},
        {"integer", "0x1F", "xml\ti31"},
        {"integer", "0XfF", "xml\ti255"},
        {"integer", "-0x10", "xml\ti-16"},
        {"integer", "+0x10", "xml\ti16"},
        {"integer", "-0", "xml\ti0"},
        {"integer", "18446744073709551615", "xml\ti-1"},
        {"integer", "0xFFFFFFFFFFFFFFFF", "xml\ti-1"},
        {"integer", "-9223372036854775808", "xml\ti-9223372036854775808"},
        {"integer", "&#49;&#x32;", "refused"},
        {"integer", "1<!-- 0 -->2<?x 3?>", "refused"},
        {"integer", "<![CDATA[ 3 ]]>", "refused"},
        {"integer", "18446744073709551616", "refused"},
        {"integer", "0x10000000000000000", "refused"},
        {"integer", "-9223372036854775809", "refused"},
        {"integer", "", "refused"},
        {"integer", " ", "refused"},
        {"integer", "0x", "refused"},
        {"integer", "-", "refused"},
        {"integer", "1 2", "refused"},
        {"integer", "1.0", "refused"},
        {"integer", "1e3", "refused"},
        {"integer", "--1", "refused"},
        {"integer", "+-1", "refused"},
        {"integer", "- 1", "xml\ti-1"},
        {"integer", "0x-1", "refused"},
        {"integer", "0x1G", "refused"},
        {"integer", "1&amp;", "refused"},
        {"integer", "\xD9\xA1", "refused"},
        {"real", "1.5", "xml\tr3ff8000000000000"},
        {"real", " -2.5e3\n", "refused"},
        {"real", "1E-2", "xml\tr3f847ae147ae147b"},
        {"real", ".5", "xml\tr3fe0000000000000"},
        {"real", "5.", "xml\tr4014000000000000"},
        {"real", "+3", "xml\tr4008000000000000"},
        {"real", "1e400", "xml\tr7ff0000000000000"},
        {"real", "-1e-400", "xml\tr8000000000000000"},
        {"real", "nan", "xml\trnan"},
        {"real", "-NaN", "refused"},
        {"real", "inf", "xml\tr7ff0000000000000"},
        {"real", "-Infinity", "xml\trfff0000000000000"},
        {"real", "+INFINITY", "xml\tr7ff0000000000000"},
        {"real", "infinit", "refused"},
        {"real", "nan(1)", "refused"},
        {"real", "1e", "refused"},
        {"real", ".", "refused"},
        {"real", "e5", "refused"},
        {"real", "0x1p3", "refused"},
        {"real", "1,5", "refused"},
        {"real", "1.5 2", "refused"},
        {"real", "+-1", "refused"},
        {"real", "", "refused"},
        // Blanks before a real: ASCII ones (0x7F among them), and U+00A0 and U+3000 in UTF-8, however many.
        {"real", " \t\n\x7F" "1.5", "xml\tr3ff8000000000000"},
        {"real", "\xC2\xA0\xE3\x80\x80" "1.5", "xml\tr3ff8000000000000"},
        {"real", std::string(4096, ' ') + "-2", "xml\trc000000000000000"},
        {"real", std::string(9, ' ') + "inf", "refused"},
        {"real", " nan", "refused"},
        {"date", "2001-01-01T00:01:40Z", "xml\tt100000"},
        {"date", " 2024-02-29T23:59:59Z\n", "refused"},
        {"date", "1900-01-01T00:00:00Z", "xml\tt-3187296000000"},
        {"date", "2023-02-29T00:00:00Z", "xml\tt699321600000"},
        {"date", "2001-04-31T00:00:00Z", "xml\tt10368000000"},
        {"date", "2001-13-01T00:00:00Z", "xml\tt31536000000"},
        {"date", "2001-00-01T00:00:00Z", "xml\tt0"},
        {"date", "2001-01-01T24:00:00Z", "xml\tt86400000"},
        {"date", "2001-01-01T00:60:00Z", "xml\tt3600000"},
        {"date", "2001-01-01T00:00:60Z", "xml\tt60000"},
        {"date", "2001-01-01T00:00:00", "refused"},
        {"date", "2001-01-01 00:00:00Z", "refused"},
        {"date", "2001-01-01T00:00:00.5Z", "refused"},
        {"date", "2001-01-01T00:00:00+00:00", "refused"},
        {"date", "2001-1-01T00:00:00Z", "refused"},
        {"date", "", "refused"},
        // A day of the calendar the clock of this system cannot hold: a value it does not hold, as in a binary list.
        {"date", "9999-12-31T23:59:59Z", "xml\to"},
        {"data", "AAEC", "xml\td000102"},
        {"data", " AA\r\nE\tC ", "xml\td000102"},
        {"data", "QUI=", "xml\td4142"},
        {"data", "QQ==", "xml\td41"},
        {"data", "QQ = = ", "xml\td41"},
        {"data", "", "xml\td"},
        {"data", "&#x51;UJD<!-- x -->", "refused"},
        {"data", "QUJ*", "xml\td"},
        {"data", "QQ=A", "xml\td410000"},
        {"data", "QQ===", "xml\td41"},
        {"data", "QUJD&amp;", "xml\td414243"},
        // A character skipped ends a run of "=", a blank (vertical tab and form feed too) does not.
        {"data", "QQ=*=", "xml\td4100"},
        {"data", "QQ=\v=", "xml\td41"},
        {"data", "QQ=\f=*", "xml\td41"},
        {"data", "QUJD\xC3\xA9", "refused"},
        {"true", "", "xml\tT"},
        {"false", "<!-- x -->", "refused"},
        {"true", " ", "refused"},
        {"false", "0", "refused"},
        {"true/", "", "xml\tT"},
        {"data/", "", "refused"},
    };
    std::vector<Row> rows;
    for (const auto& c : scalars) {
        const auto bytes = c.element.ends_with("/")
                               ? inPlist("<" + c.element + ">")
                               : inPlist("<" + c.element + ">" + c.text + "</" + c.element + ">");
        rows.push_back({c.element + " \"" + c.text + "\"", bytes, c.reads});
    }
    expectReadings(rows);
}

// A date this system's clock cannot hold is a value it does not hold, never a list refused: the list reads on, and a
// later entry of the same key replaces it as CoreFoundation replaces it.
TEST(PropertyListXML, ADateOutsideTheClockIsAValueNotHeld) {
    const Row rows[] = {
        {"kept", "<plist><dict><key>k</key><date>-2001-01-01T00:00:00Z</date></dict></plist>", "xml\t{\"k\"=o}"},
        {"replaced by a later entry of its key",
         "<plist><dict><key>k</key><date>-2001-01-01T00:00:00Z</date><key>k</key><string>v</string></dict></plist>",
         "xml\t{\"k\"=\"v\"}"},
        {"in an array", "<plist><array><date>9999-12-31T23:59:59Z</date><true/></array></plist>", "xml\t[o,T]"},
        // The clock's 64 bits of nanoseconds reach 9,223,372,036.85 s either side of 1970.
        {"the clock's last second", "<plist><date>2262-04-11T23:47:16Z</date></plist>", "xml\tt8245064836000"},
        {"a second past it", "<plist><date>2262-04-11T23:47:17Z</date></plist>", "xml\to"},
        {"the clock's first whole second", "<plist><date>1677-09-21T00:12:44Z</date></plist>",
         "xml\tt-10201679236000"},
        {"a second before it", "<plist><date>1677-09-21T00:12:43Z</date></plist>", "xml\to"},
    };
    expectReadings(rows);
}

// A string's text is taken whole wherever its references and CDATA sections fall in it, however long its runs of
// plain text, and a CDATA section ends at its first "]]>".
TEST(PropertyListXML, TextIsTakenWholeWhereverItsMarkupFalls) {
    const std::string run(40, 'a');
    const std::string quotedRun = "\"" + run;
    const auto reads = [](const std::string& text) {
        return "xml\t{\"CFBundleIdentifier\"=\"us.zoom.xos\",\"CFBundleName\"=" + text + "}";
    };
    const Row rows[] = {
        {"a reference after a long run", named(run + "&amp;b"), reads(quotedRun + "&b\"")},
        {"references side by side after a long run", named(run + "&lt;&gt;&#x41;" + run),
         reads(quotedRun + "<>A" + run + "\"")},
        {"a reference right before the end", named(run + "&amp;"), reads(quotedRun + "&\"")},
        {"a reference after a CDATA section", named("x<![CDATA[<&]]>" + run + "&lt;z"),
         reads("\"x<&" + run + "<z\"")},
        {"CDATA sections side by side, then a long run", named("<![CDATA[a]]><![CDATA[&]]>" + run),
         reads("\"a&" + run + "\"")},
        {"a CDATA section ending in ]", named("<![CDATA[]]]>"), reads("\"]\"")},
        {"a CDATA section ending in ]]", named("<![CDATA[a]]]]>"), reads("\"a]]\"")},
        {"a CDATA section holding ]> and >", named("<![CDATA[]>>]]>"), reads("\"]>>\"")},
        {"an empty CDATA section", named("a<![CDATA[]]>b"), reads("\"ab\"")},
        {"a CDATA section of ] never closed", named("<![CDATA[" + std::string(4096, ']')), "refused"},
        {"a CDATA section of > never closed", named("<![CDATA[" + std::string(4096, '>')), "refused"},
        {"a CDATA section closed far past many >", named("<![CDATA[" + std::string(100, '>') + run + "]]>"),
         reads("\"" + std::string(100, '>') + run + "\"")},
        {"a CDATA section closed only by ]>", named("<![CDATA[" + run + "]>"), "refused"},
        {"a stray 0xA9 after a long run", named(run + "\xA9"), reads(quotedRun + "\\ufffd\"")},
        {"another stray byte after a long run", named(run + "\xAA"), "refused"},
        {"a two-byte character after a long run", named(run + "\xC3\xA9" + run),
         reads(quotedRun + "\\u00e9" + run + "\"")},
    };
    expectReadings(rows);
}

// A dictionary is built as its entries come: the last value under a key stands, whatever stood before it.
TEST(PropertyListXML, TheLastValueUnderAKeyWins) {
    const auto read = Value::parse(inPlist(
        "<dict><key>CFBundleName</key><string>Acme Notes</string><key>Other</key><true/>"
        "<key>CFBundleName</key><array><string>zoom.us</string></array>"
        "<key>Nested</key><dict><key>a</key><integer>1</integer><key>a</key><integer>2</integer></dict>"
        "<key>CF&#x42;undleName</key><string>zoom.us</string></dict>"));
    EXPECT_EQ(read, Value(Value::Dictionary{{"CFBundleName", "zoom.us"},
                                            {"Other", true},
                                            {"Nested", Value(Value::Dictionary{{"a", Value(Value::Integer{2})}})}}));
}

// Counted as the list is read, and refused for a limit the moment one is passed.
TEST(PropertyListXML, ALimitRefusesAListAsSoonAsItIsPassed) {
    const auto text = [](std::size_t bytes) { return inPlist("<string>" + std::string(bytes, 't') + "</string>"); };
    struct Case {
        std::string name;
        std::string bytes;
        std::size_t values;
        std::size_t textBytes;
        Refusal refusal;
    };
    const Case cases[] = {
        {"text at the limit", text(100), 10, 100, Refusal::none},
        {"text one byte over", text(101), 10, 100, Refusal::limit},
        {"references counted as decoded", inPlist("<string>&amp;&#x1F600;</string>"), 10, 5, Refusal::none},
        {"keys and data counted", inPlist("<dict><key>abc</key><data>AAAA</data></dict>"), 10, 5, Refusal::limit},
        {"malformed past the limit", text(101) + "<", 10, 100, Refusal::limit},
        {"values at the limit, the plist element none", inPlist("<array><true/></array>"), 2, 100, Refusal::none},
        {"values one over", inPlist("<array><true/></array>"), 1, 100, Refusal::limit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bounded = Value::parseWithin(c.bytes, {.values = c.values, .textBytes = c.textBytes});
        EXPECT_EQ(bounded.refusal, c.refusal);
        EXPECT_EQ(bounded.value.has_value(), c.refusal == Refusal::none);
    }
}

// Read at the top level, a list gives the plain values it declares there even when it is refused for what it
// expands to; it is still read whole, and only a list CoreFoundation reads gives any.
TEST(PropertyListXML, TheTopLevelOfAListIsReadOnItsOwn) {
    const std::function<bool(std::string_view)> wanted = [](std::string_view key) { return key.starts_with("CF"); };
    const auto entries = [&](const std::string& body) { return Value::topLevelEntries(inPlist(body), wanted, 16); };
    const std::string declared =
        "<key>CFBundleName</key><string>zoom.us</string><key>CFBundleIdentifier</key><string>us.zoom.xos</string>";
    const Value::Dictionary zoom{{"CFBundleName", "zoom.us"}, {"CFBundleIdentifier", "us.zoom.xos"}};
    std::string deep, many;
    for (int i = 0; i < 600; ++i) deep += "<array>";
    for (int i = 0; i < 600; ++i) deep += "</array>";
    for (int i = 0; i < 20'000; ++i) many += "<dict/>";
    struct Case {
        std::string name;
        std::string body;
        std::optional<Value::Dictionary> reads;
    };
    const Case cases[] = {
        {"plain values", "<dict>" + declared + "</dict>", zoom},
        // Past the depth CoreFoundation reads: its own refusal, no limit of ours.
        {"nested past the depth read", "<dict>" + declared + "<key>CFDeep</key>" + deep + "</dict>", std::nullopt},
        {"more containers than read", "<dict><key>CFMany</key><array>" + many + "</array>" + declared + "</dict>",
         zoom},
        {"the top dictionary inside 513 plist elements",
         repeated("<plist>", 513) + "<dict>" + declared + "</dict>" + repeated("</plist>", 513), zoom},
        {"a value inside 513 plist elements",
         "<dict>" + declared + "<key>CFDeep</key>" + repeated("<plist>", 513) + "<true/>" + repeated("</plist>", 513) +
             "</dict>",
         Value::Dictionary{{"CFBundleName", "zoom.us"}, {"CFBundleIdentifier", "us.zoom.xos"}, {"CFDeep", true}}},
        {"every plain kind, and no other",
         "<dict><key>CFTrue</key><true/><key>CFInteger</key><integer>-1</integer><key>CFReal</key><real>1.5</real>"
         "<key>CFData</key><data>AAAA</data><key>CFDate</key><date>2001-01-01T00:00:00Z</date>"
         "<key>CFArray</key><array><string>x</string></array><key>CFDict</key><dict/></dict>",
         Value::Dictionary{{"CFTrue", true}, {"CFInteger", Value(Value::Integer{~uint64_t{0}})}, {"CFReal", 1.5}}},
        {"a text longer than kept, and one just as long",
         "<dict><key>CFLong</key><string>" + std::string(17, 'x') + "</string><key>CFFull</key><string>" +
             std::string(16, 'x') + "</string></dict>",
         Value::Dictionary{{"CFFull", std::string(16, 'x')}}},
        {"keys not wanted", "<dict><key>Name</key><string>x</string><key>CFBundleName</key><string>zoom.us</string>"
                            "</dict>",
         Value::Dictionary{{"CFBundleName", "zoom.us"}}},
        {"the last value under a key, kept or not",
         "<dict><key>CFBundleName</key><string>Acme</string><key>CFBundleName</key><array/>"
         "<key>CFBundleIdentifier</key><array/><key>CFBundleIdentifier</key><string>us.zoom.xos</string></dict>",
         Value::Dictionary{{"CFBundleIdentifier", "us.zoom.xos"}}},
        {"a malformed scalar deep inside",
         "<dict>" + declared + "<key>CFx</key><array><integer>1x</integer></array></dict>", std::nullopt},
        {"data holding a character outside base64 deep inside",
         "<dict>" + declared + "<key>x</key><array><data>*</data></array></dict>", zoom},
        {"malformed data deep inside", "<dict>" + declared + "<key>x</key><array><data>\xC3\xA9</data></array></dict>",
         std::nullopt},
        {"a key without a value deep inside", "<dict>" + declared + "<key>x</key><dict><key>y</key></dict></dict>",
         std::nullopt},
        {"an array at the top", "<array>" + declared + "</array>", std::nullopt},
        {"a string at the top", "<string>zoom.us</string>", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(entries(c.body), c.reads);
    }
    EXPECT_EQ(Value::topLevelEntries(kDeclaration + "<!DOCTYPE plist [<!-- ]>" + kAcme + " -->]>" + kZoom, wanted, 16),
              std::nullopt);
    EXPECT_EQ(Value::topLevelEntries(kDeclaration + "<!DOCTYPE plist [<!ENTITY n \"x\">]>" + kZoom, wanted, 16),
              std::nullopt);
    EXPECT_EQ(Value::topLevelEntries(kDeclaration + "<dict>" + declared + "</dict>", wanted, 16), zoom);
}

// A plist element may stand wherever a value does and holds one; it adds no level of nesting, however long a run of
// them, where arrays and dictionaries each add one.
TEST(PropertyListXML, APlistElementAddsNoNesting) {
    const Row rows[] = {
        {"a value inside 513 plist elements",
         inPlist(repeated("<plist>", 513) + "<string>zoom.us</string>" + repeated("</plist>", 513)),
         "xml\t\"zoom.us\""},
        {"arrays 512 deep, each inside a plist element",
         inPlist(repeated("<plist><array>", 512) + "<true/>" + repeated("</array></plist>", 512)),
         "xml\t" + repeated("[", 512) + "T" + repeated("]", 512)},
        {"arrays 513 deep, each inside a plist element",
         inPlist(repeated("<plist><array>", 513) + "<true/>" + repeated("</array></plist>", 513)), "refused"},
        {"a second value after a run of plist elements", inPlist("<plist><plist><true/></plist><false/></plist>"),
         "refused"},
        {"a run of plist elements closed one short", kDeclaration + "<plist><plist><plist><true/></plist></plist>",
         "refused"},
        {"a run of plist elements with comments between",
         inPlist("<plist><!-- x --><plist> <true/> <?y?></plist>\n</plist>"), "xml\tT"},
        {"a key inside a plist element, as a value", inPlist("<dict><key>a</key><plist><key>b</key></plist></dict>"),
         "xml\t{\"a\"=\"b\"}"},
        {"a plist element where a key is due", inPlist("<dict><plist><key>a</key></plist><true/></dict>"), "refused"},
    };
    expectReadings(rows);

    // Read without recursion: a run longer than any stack holds reads too.
    EXPECT_EQ(test::ourReading(inPlist(repeated("<plist>", 200'000) + "<true/>" + repeated("</plist>", 200'000))),
              "xml\tT");
}

std::size_t depthOf(const Value& value) {
    std::size_t deepest = 0;
    if (const auto* elements = value.ifArray())
        for (const auto& element : *elements) deepest = std::max(deepest, depthOf(element));
    if (const auto* members = value.ifDictionary())
        for (const auto& [key, member] : *members) deepest = std::max(deepest, depthOf(member));
    return value.ifArray() || value.ifDictionary() ? deepest + 1 : 0;
}

// Value trees written in every way CoreFoundation reads read back as themselves, through `parse` and `parseWithin`,
// which count what each held.
TEST(PropertyListXML, EveryConformingWritingOfAListReadsAsItsTree) {
    std::mt19937_64 random(20261216);
    std::size_t deep = 0;
    for (int round = 0; round < 3000; ++round) {
        const auto tree = test::randomPropertyListValue(random);
        const auto written = test::randomXMLPropertyList(tree, random);
        SCOPED_TRACE("round " + std::to_string(round) + ": " + written.bytes.substr(0, 2000));
        EXPECT_EQ(test::ourReading(written.bytes), "xml\t" + test::canonicalValue(tree));
        const auto bounded = Value::parseWithin(written.bytes, {.values = 1u << 20, .textBytes = 1u << 24});
        EXPECT_EQ(bounded.refusal, Refusal::none);
        EXPECT_EQ(bounded.value, tree);
        EXPECT_EQ(bounded.values, written.values);
        EXPECT_EQ(bounded.textBytes, written.textBytes);
        if (depthOf(tree) > 100) ++deep;
        if (::testing::Test::HasFailure()) break;  // one list shown is enough
    }
    EXPECT_GT(deep, 10u);
}

// Hostile lists of every class, each read as CoreFoundation reads it, or refused for one of our limits where
// CoreFoundation's reading passes one. Where both sides read the bytes as the old text form or refuse them, the text
// form's own tests judge; where one side took XML and the other the text form, that is judged here. Most of the
// lists are ones CoreFoundation reads, so that most are compared value by value.
TEST(PropertyListXML, HostileListsReadAsCoreFoundationReadsThem) {
    REQUIRE_ORACLE(oracle);
    std::mt19937_64 random(20260060);
    const auto lists = test::hostileXMLLists(random, 3000);
    const auto theirs = test::oracleReadings(*oracle, lists);
    const auto read = std::count_if(theirs.begin(), theirs.end(), [](const auto& t) { return t.starts_with("xml"); });
    EXPECT_GT(read, 1500) << "of 3,000 lists, CoreFoundation read as XML only " << read;
    // As an Info.plist and as a launch list, whose limits are far lower.
    for (const auto mode : {test::ReadingMode::parse, test::ReadingMode::launchList}) {
        const auto comparison = test::compareWithOracle(*oracle, lists, mode);
        std::size_t shown = 0;
        for (const auto& disagreement : comparison.disagreements) {
            if (!test::judgedAsXML(disagreement.ours, disagreement.theirs)) continue;
            if (++shown > 20) break;
            ADD_FAILURE() << "list " << disagreement.index << ": " << test::shownBytes(lists[disagreement.index])
                          << (mode == test::ReadingMode::launchList ? " (as a launch list)" : "")
                          << "\n  ours:           " << disagreement.ours.substr(0, 600)
                          << "\n  CoreFoundation: " << disagreement.theirs.substr(0, 600);
        }
    }
}

// Lists declaring their encoding by every name ICU knows and every name of CoreFoundation's table, varied, with
// ASCII bodies and bodies in the encoding's own text: each reads as CoreFoundation reads it.
TEST(PropertyListXML, ListsDeclaringAnyEncodingNameReadAsCoreFoundationReadsThem) {
    REQUIRE_ORACLE(oracle);
    std::mt19937_64 random(20260064);
    const auto lists = test::declaredEncodingLists(random, 3000);
    const auto comparison = test::compareWithOracle(*oracle, lists);
    EXPECT_EQ(comparison.limits, 0u);
    std::size_t shown = 0;
    for (const auto& disagreement : comparison.disagreements) {
        if (++shown > 20) break;
        ADD_FAILURE() << "list " << disagreement.index << ": " << test::shownBytes(lists[disagreement.index])
                      << "\n  ours:           " << disagreement.ours.substr(0, 600)
                      << "\n  CoreFoundation: " << disagreement.theirs.substr(0, 600);
    }
}

}  // namespace
}  // namespace veyra
