/*
 * Tests how PropertyListValue reads XML property lists. `parse` gives a value or none.
 * `parseWithin` also reports a refusal (none, notAList or limit) and the values and text bytes it
 * counted. `topLevelEntries` picks wanted plain entries out of a top-level dictionary. Most tests
 * build lists from the string helpers below and run them through `readingOf`, which also requires
 * `parse` and `parseWithin` to agree. The last test writes random trees with the support writer
 * and expects each read back exactly, with the writer's counts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "VeyraCore/Support/PropertyListValue.hpp"
#include "support/PropertyListWriter.hpp"

namespace veyra {
namespace {

using Value = PropertyListValue;
using Refusal = Value::Bounded::Refusal;
using namespace std::string_literals;

const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
// An external DOCTYPE with no internal subset; cases built by `named` carry it, so references are
// checked with a DOCTYPE present as well as without one.
const std::string kDoctype =
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";

// Gives a plist element with no declaration, holding a two-entry dictionary; both arguments go in
// unescaped, so a caller can put references, raw bytes or markup into the name's text.
std::string info(const std::string& name, const std::string& identifier) {
    return "<plist version=\"1.0\"><dict><key>CFBundleName</key><string>" + name +
           "</string><key>CFBundleIdentifier</key><string>" + identifier + "</string></dict></plist>";
}

// The decoy list, which the decoy cases hide inside comments, instructions and CDATA; it must
// never be what is read.
const std::string kAcme = info("Acme Notes", "com.acme.notes");
// The real list, which follows the decoy in each decoy case and is the one that must be read.
const std::string kZoom = info("zoom.us", "us.zoom.xos");

// The value `info` should read as when its text needs no decoding; cases whose text holds
// references pass the already decoded text here.
Value infoValue(const std::string& name, const std::string& identifier) {
    return Value(Value::Dictionary{{"CFBundleName", Value(name)}, {"CFBundleIdentifier", Value(identifier)}});
}

// Wraps a name in a full document with declaration and DOCTYPE and a fixed identifier, so a
// reference case varies only the name's text.
std::string named(const std::string& name) { return kDeclaration + kDoctype + info(name, "us.zoom.xos"); }

// A declaration and a plist element around the body, with no DOCTYPE.
std::string inPlist(const std::string& body) { return kDeclaration + "<plist version=\"1.0\">" + body + "</plist>"; }

// What `parse` and `parseWithin` make of a list, the same each time: the value, or no list (never a limit).
struct Reading {
    // Absent whenever `refusal` is anything but none, as every table below expects.
    std::optional<Value> value;
    Refusal refusal;
};

// Equal, a real NaN equal to one.
bool same(const std::optional<Value>& a, const std::optional<Value>& b) {
    // A real NaN never equals itself, so plain `==` would fail every NaN case; a NaN on the left
    // matches only a NaN on the right.
    const auto isNaN = [](const std::optional<Value>& v) { return v && v->realValue() && std::isnan(*v->realValue()); };
    return isNaN(a) ? isNaN(b) : a == b;
}

Reading readingOf(const std::string& bytes) {
    // The limits are 1,048,576 values and 16,777,216 text bytes, far above anything here, so only
    // a case that is itself past what can be read gets `limit`.
    const auto bounded = Value::parseWithin(bytes, {.values = 1u << 20, .textBytes = 1u << 24});
    // Called twice and compared each time, so `parse` must give the same answer on every call and
    // the same as `parseWithin`.
    EXPECT_TRUE(same(Value::parse(bytes), bounded.value));
    EXPECT_TRUE(same(Value::parse(bytes), bounded.value));
    return {bounded.value, bounded.refusal};
}

// Whatever a list hides where XML sees no markup, it reads as a conforming parser reads it, or not at all.
TEST(PropertyListXML, ADecoyIsNeverRead) {
    // The value every case whose decoy is passed over must read as.
    const auto zoom = infoValue("zoom.us", "us.zoom.xos");
    struct Case {
        std::string name;
        std::string bytes;
        std::optional<Value> reads;  // absent: no list
    };
    // A list inside a comment, instruction or CDATA is never read as markup. An internal subset
    // holding only comments, instructions or nothing is accepted, but any declaration or
    // parameter-entity reference refuses the whole list, even an unused entity. The plist element
    // must hold exactly one value with no text beside it, and a bare dictionary may stand as the
    // root. Only the five predefined entities are accepted, in exact case and with a closing
    // semicolon. Character references may have leading zeros but must name a character XML allows.
    // A raw carriage return becomes a line feed, while `&#13;` keeps it.
    const Case cases[] = {
        {"a list in a comment of an internal subset",
         kDeclaration + "<!DOCTYPE plist [<!-- ]>" + kAcme + " -->]>" + kZoom, zoom},
        {"a list in a processing instruction of an internal subset",
         kDeclaration + "<!DOCTYPE plist [<?x ]>" + kAcme + " ?>]>" + kZoom, zoom},
        {"an empty internal subset", kDeclaration + "<!DOCTYPE plist []>" + kZoom, zoom},
        {"an internal subset declaring an entity",
         kDeclaration + "<!DOCTYPE plist [<!ENTITY n \"zoom.us\">]>" + kZoom, std::nullopt},
        {"an internal subset declaring an unused entity in a comment's company",
         kDeclaration + "<!DOCTYPE plist [<!-- x --><!ENTITY n SYSTEM \"/etc/passwd\">]>" + kZoom, std::nullopt},
        {"an internal subset declaring an element", kDeclaration + "<!DOCTYPE plist [<!ELEMENT plist ANY>]>" + kZoom,
         std::nullopt},
        {"an internal subset declaring attributes",
         kDeclaration + "<!DOCTYPE plist [<!ATTLIST plist version CDATA \"1.0\">]>" + kZoom, std::nullopt},
        {"an internal subset declaring a notation",
         kDeclaration + "<!DOCTYPE plist [<!NOTATION n SYSTEM \"x\">]>" + kZoom, std::nullopt},
        {"an internal subset referring to a parameter entity", kDeclaration + "<!DOCTYPE plist [%n;]>" + kZoom,
         std::nullopt},
        {"a list in a processing instruction before the root", kDeclaration + "<?x ]>" + kAcme + " ?>" + kZoom, zoom},
        {"a list in a comment before the root", kDeclaration + "<!-- ]>" + kAcme + " -->\n" + kDoctype + kZoom, zoom},
        {"a list in a CDATA section is text",
         inPlist("<dict><key>CFBundleName</key><string><![CDATA[</string><key>CFBundleName</key><string>Acme]]>"
                 "</string></dict>"),
         Value(Value::Dictionary{{"CFBundleName", "</string><key>CFBundleName</key><string>Acme"}})},
        {"comments, instructions and white space after the root",
         kDeclaration + kZoom + "\n<!-- " + kAcme + " -->\n<?x?>\n", zoom},
        {"a bare dictionary as the root",
         kDeclaration + "<dict><key>CFBundleName</key><string>zoom.us</string><key>CFBundleIdentifier</key>"
                        "<string>us.zoom.xos</string></dict>",
         zoom},
        {"two values in the plist element",
         inPlist("<dict><key>CFBundleName</key><string>zoom.us</string></dict><dict><key>CFBundleName</key>"
                 "<string>Acme Notes</string></dict>"),
         std::nullopt},
        {"text beside the value", inPlist("Acme Notes<dict><key>CFBundleName</key><string>zoom.us</string></dict>"),
         std::nullopt},
        {"text between entries",
         inPlist("<dict><key>CFBundleName</key>Acme Notes<string>zoom.us</string></dict>"), std::nullopt},
        {"an unknown element", inPlist("<dict><key>CFBundleName</key><name>Acme Notes</name></dict>"), std::nullopt},
        {"an element named in other case", inPlist("<DICT><key>CFBundleName</key><string>zoom.us</string></DICT>"),
         std::nullopt},
        {"a second list after the root", kDeclaration + kZoom + kAcme, std::nullopt},
        {"text after the root", kDeclaration + kZoom + "Acme Notes", std::nullopt},
        {"a plist element with no value", inPlist(""), std::nullopt},
        {"an empty plist element", kDeclaration + "<plist/>", std::nullopt},
        {"a plist element inside a value", inPlist("<array>" + kAcme + "</array>"), std::nullopt},
        {"a key outside a dictionary", inPlist("<array><key>CFBundleName</key></array>"), std::nullopt},
        {"a key as the value", inPlist("<key>CFBundleName</key>"), std::nullopt},
        {"a value where a key is due", inPlist("<dict><string>CFBundleName</string><string>Acme</string></dict>"),
         std::nullopt},
        {"a key where its value is due", inPlist("<dict><key>CFBundleName</key><key>Acme</key></dict>"), std::nullopt},
        {"a key without a value", inPlist("<dict><key>CFBundleName</key></dict>"), std::nullopt},
        {"an element inside a string", inPlist("<string>zoom<string>Acme</string></string>"), std::nullopt},
        {"an element inside a key", inPlist("<dict><key>CFBundle<true/>Name</key><string>x</string></dict>"),
         std::nullopt},
        {"an element inside an integer", inPlist("<integer>1<integer>2</integer></integer>"), std::nullopt},
        {"an element inside true", inPlist("<true><false/></true>"), std::nullopt},
        {"an empty string and key", inPlist("<dict><key/><string/></dict>"), Value(Value::Dictionary{{"", ""}})},
        {"attributes of the plist element are left aside",
         kDeclaration + "<plist version=\"9\" note=\"&lt;dict&gt;\"><string>zoom.us</string></plist>",
         Value("zoom.us")},
        {"not closed", inPlist("<dict><key>CFBundleName</key><string>zoom.us</string>"), std::nullopt},
        // A reference is what XML makes of it.
        {"a NUL in a reference's name", named("zoom.us&amp"s + '\0' + ";"), std::nullopt},
        {"an entity no one declared, under an external DOCTYPE", named("zoom&ampxyz;us"), std::nullopt},
        {"an entity no one declared, without a DOCTYPE", kDeclaration + info("zoom&ampxyz;us", "x"), std::nullopt},
        {"a name that begins as a predefined one", named("&ampxyz;"), std::nullopt},
        {"a predefined name in other case", named("&AMP;"), std::nullopt},
        {"a missing ;", named("zoom&amp us"), std::nullopt},
        {"an & alone", named("zoom & us"), std::nullopt},
        {"a character reference holding x twice", named("&#x0x41;"), std::nullopt},
        {"a character reference with X", named("&#X41;"), std::nullopt},
        {"a character reference with leading zeros", named("&#00000065;&#x0042;"), infoValue("AB", "us.zoom.xos")},
        {"every predefined entity and character references of every width",
         named("&amp;&lt;&gt;&quot;&apos;&#xE9;&#8364;&#x1F600;&#x10FFFF;"),
         infoValue("&<>\"'\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", "us.zoom.xos")},
        {"a reference to NUL", named("zoom&#0;"), std::nullopt},
        {"a reference to a character XML forbids", named("zoom&#1;"), std::nullopt},
        {"a reference to a surrogate", named("zoom&#xD800;"), std::nullopt},
        {"a reference to U+FFFE", named("zoom&#xFFFE;"), std::nullopt},
        {"a reference past Unicode", named("zoom&#x110000;"), std::nullopt},
        {"a reference far past Unicode", named("zoom&#x100000041;"), std::nullopt},
        {"a raw NUL", named("zoom"s + '\0' + "us"), std::nullopt},
        {"a raw control character", named("zoom\x01us"), std::nullopt},
        {"a surrogate in UTF-8", named("zoom\xED\xA0\x80us"), std::nullopt},
        {"a code point past U+10FFFF in UTF-8", named("zoom\xF4\x90\x80\x80us"), std::nullopt},
        {"malformed UTF-8", named("zoom\xC3us"), std::nullopt},
        {"a carriage return read as a line feed, its reference kept",
         named("a\r\nb\rc&#13;"), infoValue("a\nb\nc\r", "us.zoom.xos")},
    };
    // Each case is run through `readingOf`, so it is also checked that `parse` agrees with
    // `parseWithin` and repeats itself.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reading = readingOf(c.bytes);
        EXPECT_EQ(reading.value, c.reads);
        // A list that is not read here is always notAList, never limit, because `readingOf`'s
        // limits are far above these cases.
        EXPECT_EQ(reading.refusal, c.reads ? Refusal::none : Refusal::notAList);
    }
}

// UTF-8, with a byte-order mark or without; whatever else Expat decodes itself is read as UTF-8, anything else refused.
TEST(PropertyListXML, EveryEncodingExpatDecodesIsReadAsUTF8AndNoOther) {
    // The name goes in unescaped, so its bytes are whatever the declared encoding has to decode.
    const auto withEncoding = [](const std::string& encoding, const std::string& name) {
        return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?><plist><string>" + name + "</string></plist>";
    };
    // A byte-order mark and then each ASCII byte widened to two bytes with a zero high byte, in
    // the order `little` picks; non-ASCII text goes through `withE9` afterwards.
    const auto utf16 = [](const std::string& ascii, bool little) {
        std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
        // For example '<' becomes '<','\0' when little and '\0','<' when not.
        for (const char c : ascii) bytes += little ? std::string{c, '\0'} : std::string{'\0', c};
        return bytes;
    };
    const auto withE9 = [](std::string bytes) {  // "é" in UTF-16 where the ASCII text says "~"
        // Runs on `utf16`'s output, so only the low byte of the tilde is replaced and its zero
        // byte stays.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            if (bytes[i] == '~') bytes[i] = '\xE9';
        return bytes;
    };
    struct Case {
        std::string name;
        std::string bytes;
        std::optional<std::string> reads;
    };
    // An ISO-8859-1 byte reads as its two-byte UTF-8 form. A byte past ASCII under US-ASCII is
    // refused, as is a lone non-UTF-8 byte under a UTF-8 declaration. Shift_JIS, EBCDIC and
    // windows-1252 are refused even when the text is plain ASCII.
    const Case cases[] = {
        {"UTF-8", withEncoding("UTF-8", "Caf\xC3\xA9"), "Caf\xC3\xA9"},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + withEncoding("UTF-8", "Caf\xC3\xA9"), "Caf\xC3\xA9"},
        {"UTF-8 with a byte-order mark, no declaration", "\xEF\xBB\xBF<plist><string>Caf\xC3\xA9</string></plist>",
         "Caf\xC3\xA9"},
        {"ISO-8859-1", withEncoding("ISO-8859-1", "Caf\xE9"), "Caf\xC3\xA9"},
        {"US-ASCII", withEncoding("US-ASCII", "Cafe"), "Cafe"},
        {"US-ASCII holding a byte past it", withEncoding("US-ASCII", "Caf\xE9"), std::nullopt},
        {"UTF-16LE with a byte-order mark", withE9(utf16(withEncoding("UTF-16", "Caf~"), true)), "Caf\xC3\xA9"},
        {"UTF-16BE with a byte-order mark", withE9(utf16(withEncoding("UTF-16", "Caf~"), false)), "Caf\xC3\xA9"},
        {"UTF-16 with a byte-order mark, no declaration", utf16("<plist><string>Cafe</string></plist>", true), "Cafe"},
        {"UTF-8 declared, a byte of ISO-8859-1 held", withEncoding("UTF-8", "Caf\xE9"), std::nullopt},
        {"Shift_JIS", withEncoding("Shift_JIS", "Cafe"), std::nullopt},
        {"EBCDIC", withEncoding("EBCDIC", "Cafe"), std::nullopt},
        {"windows-1252", withEncoding("windows-1252", "Cafe"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reading = readingOf(c.bytes);
        // The expected text is compared as a string value; an absent expectation means no list.
        EXPECT_EQ(reading.value, c.reads ? std::optional(Value(*c.reads)) : std::nullopt);
        EXPECT_EQ(reading.refusal, c.reads ? Refusal::none : Refusal::notAList);
    }
}

// Each scalar's text, once XML has decoded it, read to the property-list grammar or refused with the whole list.
TEST(PropertyListXML, ScalarsAreReadToTheirGrammar) {
    // Integers keep 64 raw bits, so a negative is its two's complement: "-7" is 2^64 - 7 and
    // "-9223372036854775808" is 1 << 63. The table accepts one sign, decimal or 0x/0X hex, leading
    // zeros and surrounding white space, up to 2^64 - 1 or down to -2^63; one past either end is
    // refused. Comments, instructions, CDATA and references are joined into the text first, so
    // "1<!-- 0 -->2" reads as 12.
    const auto integer = [](uint64_t bits) { return Value(Value::Integer{bits}); };
    // Data is compared as raw bytes. Base64 white space is skipped anywhere, even between padding
    // signs: "QUI=" reads as "AB" and "QQ = = " as "A". Any other character, or text after
    // padding, refuses the list.
    const auto bytes = [](std::string text) { return Value(Value::Data{std::move(text)}); };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // "1e400" overflows to infinity and "-1e-400" underflows to negative zero; the words nan, inf
    // and infinity are read in any case with a sign, while hex floats and commas are refused.
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::string element;  // written <element>text</element>
        std::string text;
        std::optional<Value> reads;
        // Defaults to none, so only refused cases name their refusal.
        Refusal refusal = Refusal::none;
    };
    // A date must be exactly YYYY-MM-DDTHH:MM:SSZ with a real calendar day and time;
    // "2001-01-01T00:01:40Z" is 100 seconds after the reference date. A year this system's clock
    // cannot hold gives limit, not notAList. `true` and `false` may hold only comments, and even a
    // space refuses them.
    const Case cases[] = {
        {"integer", "42", integer(42)},
        {"integer", " \n 42\t", integer(42)},
        {"integer", "+7", integer(7)},
        {"integer", "-7", integer(uint64_t{0} - 7)},
        {"integer", "00012", integer(12)},
        {"integer", "0x1F", integer(31)},
        {"integer", "0XfF", integer(255)},
        {"integer", "-0x10", integer(uint64_t{0} - 16)},
        {"integer", "+0x10", integer(16)},
        {"integer", "-0", integer(0)},
        {"integer", "18446744073709551615", integer(~uint64_t{0})},
        {"integer", "0xFFFFFFFFFFFFFFFF", integer(~uint64_t{0})},
        {"integer", "-9223372036854775808", integer(uint64_t{1} << 63)},
        {"integer", "&#49;&#x32;", integer(12)},
        {"integer", "1<!-- 0 -->2<?x 3?>", integer(12)},
        {"integer", "<![CDATA[ 3 ]]>", integer(3)},
        {"integer", "18446744073709551616", std::nullopt, Refusal::notAList},
        {"integer", "0x10000000000000000", std::nullopt, Refusal::notAList},
        {"integer", "-9223372036854775809", std::nullopt, Refusal::notAList},
        {"integer", "", std::nullopt, Refusal::notAList},
        {"integer", " ", std::nullopt, Refusal::notAList},
        {"integer", "0x", std::nullopt, Refusal::notAList},
        {"integer", "-", std::nullopt, Refusal::notAList},
        {"integer", "1 2", std::nullopt, Refusal::notAList},
        {"integer", "1.0", std::nullopt, Refusal::notAList},
        {"integer", "1e3", std::nullopt, Refusal::notAList},
        {"integer", "--1", std::nullopt, Refusal::notAList},
        {"integer", "+-1", std::nullopt, Refusal::notAList},
        {"integer", "- 1", std::nullopt, Refusal::notAList},
        {"integer", "0x-1", std::nullopt, Refusal::notAList},
        {"integer", "0x1G", std::nullopt, Refusal::notAList},
        {"integer", "1&amp;", std::nullopt, Refusal::notAList},
        {"integer", "\xD9\xA1", std::nullopt, Refusal::notAList},  // an Arabic-Indic one
        {"real", "1.5", Value(1.5)},
        {"real", " -2.5e3\n", Value(-2500.0)},
        {"real", "1E-2", Value(0.01)},
        {"real", ".5", Value(0.5)},
        {"real", "5.", Value(5.0)},
        {"real", "+3", Value(3.0)},
        {"real", "1e400", Value(inf)},
        {"real", "-1e-400", Value(-0.0)},
        {"real", "nan", Value(nan)},
        {"real", "-NaN", Value(nan)},
        {"real", "inf", Value(inf)},
        {"real", "-Infinity", Value(-inf)},
        {"real", "+INFINITY", Value(inf)},
        {"real", "infinit", std::nullopt, Refusal::notAList},
        {"real", "nan(1)", std::nullopt, Refusal::notAList},
        {"real", "1e", std::nullopt, Refusal::notAList},
        {"real", ".", std::nullopt, Refusal::notAList},
        {"real", "e5", std::nullopt, Refusal::notAList},
        {"real", "0x1p3", std::nullopt, Refusal::notAList},
        {"real", "1,5", std::nullopt, Refusal::notAList},
        {"real", "1.5 2", std::nullopt, Refusal::notAList},
        {"real", "+-1", std::nullopt, Refusal::notAList},
        {"real", "", std::nullopt, Refusal::notAList},
        {"date", "2001-01-01T00:01:40Z", Value(dateFromReferenceSeconds(100))},
        {"date", " 2024-02-29T23:59:59Z\n", Value(*parseISO8601("2024-02-29T23:59:59Z"))},
        {"date", "1900-01-01T00:00:00Z", Value(*parseISO8601("1900-01-01T00:00:00Z"))},
        {"date", "2023-02-29T00:00:00Z", std::nullopt, Refusal::notAList},
        {"date", "2001-04-31T00:00:00Z", std::nullopt, Refusal::notAList},
        {"date", "2001-13-01T00:00:00Z", std::nullopt, Refusal::notAList},
        {"date", "2001-00-01T00:00:00Z", std::nullopt, Refusal::notAList},
        {"date", "2001-01-01T24:00:00Z", std::nullopt, Refusal::notAList},
        {"date", "2001-01-01T00:60:00Z", std::nullopt, Refusal::notAList},
        {"date", "2001-01-01T00:00:60Z", std::nullopt, Refusal::notAList},
        {"date", "2001-01-01T00:00:00", std::nullopt, Refusal::notAList},
        {"date", "2001-01-01 00:00:00Z", std::nullopt, Refusal::notAList},
        {"date", "2001-01-01T00:00:00.5Z", std::nullopt, Refusal::notAList},
        {"date", "2001-01-01T00:00:00+00:00", std::nullopt, Refusal::notAList},
        {"date", "2001-1-01T00:00:00Z", std::nullopt, Refusal::notAList},
        {"date", "", std::nullopt, Refusal::notAList},
        // A day of the calendar the clock of this system cannot hold: a list past what it reads, not malformed.
        {"date", "9999-12-31T23:59:59Z", std::nullopt, Refusal::limit},
        {"data", "AAEC", bytes("\0\1\2"s)},
        {"data", " AA\r\nE\tC ", bytes("\0\1\2"s)},
        {"data", "QUI=", bytes("AB")},
        {"data", "QQ==", bytes("A")},
        {"data", "QQ = = ", bytes("A")},
        {"data", "", bytes("")},
        {"data", "&#x51;UJD<!-- x -->", bytes("ABC")},
        {"data", "QUJ*", std::nullopt, Refusal::notAList},
        {"data", "QQ=A", std::nullopt, Refusal::notAList},
        {"data", "QQ===", std::nullopt, Refusal::notAList},
        {"data", "QUJD&amp;", std::nullopt, Refusal::notAList},
        {"true", "", Value(true)},
        {"false", "<!-- x -->", Value(false)},
        {"true", " ", std::nullopt, Refusal::notAList},
        {"false", "0", std::nullopt, Refusal::notAList},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.element + " \"" + c.text + "\"");
        // Each case is the only element in a plist element, e.g. `<integer>42</integer>`.
        const auto reading = readingOf(inPlist("<" + c.element + ">" + c.text + "</" + c.element + ">"));
        EXPECT_EQ(reading.refusal, c.refusal);
        // `same` rather than `EXPECT_EQ`, because the NaN cases must match.
        EXPECT_TRUE(same(reading.value, c.reads));
    }
    // The self-closing forms read like their empty forms: `<true/>` as true and `<data/>` as empty
    // bytes.
    EXPECT_EQ(readingOf(inPlist("<true/>")).value, Value(true));
    EXPECT_EQ(readingOf(inPlist("<data/>")).value, bytes(""));
}

// A dictionary is built as its entries come: the last value under a key stands, whatever stood before it.
TEST(PropertyListXML, TheLastValueUnderAKeyWins) {
    // CFBundleName first holds a string and then an array. Nested holds a twice, and 2 stands. The
    // last key's character reference decodes so that it equals CFBundleName, so its string
    // replaces the array.
    const auto read = Value::parse(inPlist(
        "<dict><key>CFBundleName</key><string>Acme Notes</string><key>Other</key><true/>"
        "<key>CFBundleName</key><array><string>zoom.us</string></array>"
        "<key>Nested</key><dict><key>a</key><integer>1</integer><key>a</key><integer>2</integer></dict>"
        "<key>CF&#x42;undleName</key><string>zoom.us</string></dict>"));
    // Three entries, since the last key is the same key as the first.
    EXPECT_EQ(read, Value(Value::Dictionary{{"CFBundleName", "zoom.us"},
                                            {"Other", true},
                                            {"Nested", Value(Value::Dictionary{{"a", Value(Value::Integer{2})}})}}));
}

// Counted as the list is read, and refused for a limit the moment one is passed.
TEST(PropertyListXML, ALimitRefusesAListAsSoonAsItIsPassed) {
    // A string of exactly the given number of 't' bytes, so its text counts exactly that many.
    const auto text = [](std::size_t bytes) { return inPlist("<string>" + std::string(bytes, 't') + "</string>"); };
    struct Case {
        std::string name;
        std::string bytes;
        std::size_t values;
        std::size_t textBytes;
        Refusal refusal;
    };
    // 100 bytes at a limit of 100 pass and 101 are refused. "&amp;&#x1F600;" decodes to 1 + 4 = 5
    // bytes, which is just within 5. Key "abc" plus the data's bytes passes 5. The stray '<' comes
    // after the text limit is passed, so the refusal is limit rather than notAList. The plist,
    // array and true elements are 3 values against a limit of 2.
    const Case cases[] = {
        {"text at the limit", text(100), 10, 100, Refusal::none},
        {"text one byte over", text(101), 10, 100, Refusal::limit},
        {"references counted as decoded", inPlist("<string>&amp;&#x1F600;</string>"), 10, 5, Refusal::none},
        {"keys and data counted", inPlist("<dict><key>abc</key><data>AAAA</data></dict>"), 10, 5, Refusal::limit},
        {"malformed past the limit", text(101) + "<", 10, 100, Refusal::limit},
        {"values, the plist element counted", inPlist("<array><true/></array>"), 2, 100, Refusal::limit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bounded = Value::parseWithin(c.bytes, {.values = c.values, .textBytes = c.textBytes});
        EXPECT_EQ(bounded.refusal, c.refusal);
        // The value is present only when nothing was refused.
        EXPECT_EQ(bounded.value.has_value(), c.refusal == Refusal::none);
    }
}

// Read at the top level, a list gives the plain values it declares there even when it is refused for what it
// expands to; it is still read whole, and only a list CoreFoundation reads gives any.
TEST(PropertyListXML, TheTopLevelOfAListIsReadOnItsOwn) {
    // Keeps only keys beginning with "CF".
    const std::function<bool(std::string_view)> wanted = [](std::string_view key) { return key.starts_with("CF"); };
    // The last argument is the text length kept: a 16-byte string is kept and a 17-byte one
    // dropped.
    const auto entries = [&](const std::string& body) { return Value::topLevelEntries(inPlist(body), wanted, 16); };
    const std::string declared =
        "<key>CFBundleName</key><string>zoom.us</string><key>CFBundleIdentifier</key><string>us.zoom.xos</string>";
    const Value::Dictionary zoom{{"CFBundleName", "zoom.us"}, {"CFBundleIdentifier", "us.zoom.xos"}};
    // `deep` is 600 nested arrays and `many` 20,000 empty dictionaries, so entries must still be
    // given past nesting and counts that are not read in full.
    std::string deep, many;
    for (int i = 0; i < 600; ++i) deep += "<array>";
    for (int i = 0; i < 600; ++i) deep += "</array>";
    for (int i = 0; i < 20'000; ++i) many += "<dict/>";
    struct Case {
        std::string name;
        std::string body;
        std::optional<Value::Dictionary> reads;
    };
    // Only true, integer, real and string entries are kept, and a data, date, array or dict is
    // dropped; integer -1 is kept as all ones. Under a repeated key the last value decides, and if
    // it is not a kept kind the key is absent. A malformed value anywhere gives no entries, even
    // deep down or under an unwanted key. So does a top level that is not a dictionary.
    const Case cases[] = {
        {"plain values", "<dict>" + declared + "</dict>", zoom},
        {"nested past the depth read", "<dict>" + declared + "<key>CFDeep</key>" + deep + "</dict>", zoom},
        {"more containers than read", "<dict><key>CFMany</key><array>" + many + "</array>" + declared + "</dict>",
         zoom},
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
        {"malformed data deep inside", "<dict>" + declared + "<key>x</key><array><data>*</data></array></dict>",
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
    // A decoy in an internal subset comment is passed over here too.
    EXPECT_EQ(Value::topLevelEntries(kDeclaration + "<!DOCTYPE plist [<!-- ]>" + kAcme + " -->]>" + kZoom, wanted, 16),
              zoom);
    // An entity declaration refuses the list, so no entries are given.
    EXPECT_EQ(Value::topLevelEntries(kDeclaration + "<!DOCTYPE plist [<!ENTITY n \"x\">]>" + kZoom, wanted, 16),
              std::nullopt);
    // A bare dictionary as the root, with no plist element, gives the same entries.
    EXPECT_EQ(Value::topLevelEntries(kDeclaration + "<dict>" + declared + "</dict>", wanted, 16), zoom);
}

// A scalar has depth 0 and a container one more than its deepest child: an array holding a
// dictionary holding a string has depth 2, and an empty array has depth 1.
std::size_t depthOf(const Value& value) {
    std::size_t deepest = 0;
    if (const auto* elements = value.ifArray())
        for (const auto& element : *elements) deepest = std::max(deepest, depthOf(element));
    if (const auto* members = value.ifDictionary())
        for (const auto& [key, member] : *members) deepest = std::max(deepest, depthOf(member));
    return value.ifArray() || value.ifDictionary() ? deepest + 1 : 0;
}

// Value trees written in every conforming way read back as themselves, through `parse` and `parseWithin`, which
// count what each held.
TEST(PropertyListXML, EveryConformingWritingOfAListReadsAsItsTree) {
    // A fixed seed, so every run draws the same trees and writings and a failing round can be
    // repeated.
    std::mt19937_64 random(20261216);
    std::size_t deep = 0;
    for (int round = 0; round < 3000; ++round) {
        const auto tree = test::randomPropertyListValue(random);
        // `written` carries the bytes and the values and text bytes the writer counted for them.
        const auto written = test::randomXMLPropertyList(tree, random);
        // The trace names the round and shows at most the first 2000 bytes of the list.
        SCOPED_TRACE("round " + std::to_string(round) + ": " + written.bytes.substr(0, 2000));
        EXPECT_EQ(Value::parse(written.bytes), tree);
        const auto bounded = Value::parseWithin(written.bytes, {.values = 1u << 20, .textBytes = 1u << 24});
        EXPECT_EQ(bounded.refusal, Refusal::none);
        EXPECT_EQ(bounded.value, tree);
        // The counts must equal the writer's own, so `parseWithin` tallies exactly the values and
        // text bytes the writer produced.
        EXPECT_EQ(bounded.values, written.values);
        EXPECT_EQ(bounded.textBytes, written.textBytes);
        // Counts trees nested more than 100 levels deep.
        if (depthOf(tree) > 100) ++deep;
        if (::testing::Test::HasFailure()) break;  // one list shown is enough
    }
    // More than 10 of the 3000 rounds must be that deep, so deep nesting is really exercised.
    EXPECT_GT(deep, 10u);
}

}  // namespace
}  // namespace veyra
