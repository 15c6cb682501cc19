#include "support/HostileXMLLists.hpp"

#include <string_view>

namespace veyra::test {

namespace {

using namespace std::string_view_literals;

class Writer {
public:
    explicit Writer(std::mt19937_64& random) : random_(random) {}

    std::string list() {
        // Some lists bent in many places, more in a few, most (which CoreFoundation reads) hardly at all.
        static constexpr std::size_t kCalm[] = {1, 3, 6, 12, 60, 60, 60, 60, 60, 60};
        calm_ = kCalm[below(std::size(kCalm))];
        std::string text = prologue() + root() + epilogue();
        if (chance(8)) text = polyglot(text);
        return encoded(text);
    }

private:
    std::size_t below(std::size_t bound) { return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random_); }
    // One time in `oneIn`, rarer in a calm list.
    bool chance(std::size_t oneIn) { return below(oneIn * calm_) == 0; }
    template <std::size_t N>
    std::string pick(const std::string_view (&choices)[N]) {
        return std::string(choices[below(N)]);
    }

    std::string blanks() {
        static constexpr std::string_view kBlanks[] = {"", "", "", " ", "\n", "\r\n", "\t", "  \n  ", "\r"};
        return pick(kBlanks);
    }

    // What may stand between elements: blanks, comments, processing instructions, and sometimes worse.
    std::string misc() {
        static constexpr std::string_view kMisc[] = {
            "<!-- note -->", "<!---->", "<!-- a -- b -->", "<!-- > -->", "<!-- <string>x</string> -->", "<?pi x?>",
            "<?>", "<?x > ?>", "<![CDATA[x]]>", "<!DOCTYPE plist>", "<!ELEMENT x>", "x", "&amp;", "<!--",
        };
        std::string text = blanks();
        if (chance(3)) text += chance(5) ? pick(kMisc) : std::string(kMisc[below(7)]);
        return text + blanks();
    }

    std::string prologue() {
        static constexpr std::string_view kStarts[] = {"", "", "", "\n", " ", "\xEF\xBB\xBF", "x", "\r\n\t"};
        static constexpr std::string_view kDoctypes[] = {
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">",
            "<!DOCTYPE plist>",
            "<!DOCTYPE plist []>",
            "<!DOCTYPE plist [ <!ENTITY n \"x\"> ]>",
            "<!DOCTYPE plist SYSTEM \"a>b\">",
            "<!DOCTYPEplist>",
            "<!doctype plist>",
            "<!DOCTYPE plist><!DOCTYPE plist>",
            "<!DOCTYPE>",
            "<!DOCTYPE plist SYSTEM 'x' [",
        };
        std::string text = chance(4) ? pick(kStarts) : "";
        if (!chance(3)) text += declaration();
        text += misc();
        if (!chance(3)) text += chance(3) ? pick(kDoctypes) : std::string(kDoctypes[below(2)]);
        return text + misc();
    }

    std::string declaration() {
        static constexpr std::string_view kEncodings[] = {
            "UTF-8", "utf-8", "UTF8", "windows-1252", "ISO-8859-1", "latin1", "us-ascii", "iso-8859-2", "koi8-r",
            "cp437", "windows-1251", "macintosh", "x-mac-roman", "bogus", "", "UTF-16", "utf-32", "iso-8859-15",
        };
        const std::string quote = chance(4) ? "'" : "\"";
        std::string text = "<?xml version=\"1.0\"";
        const std::size_t form = below(6);
        if (form < 3) text += " encoding=" + quote + pick(kEncodings) + quote;
        if (form == 3) text += " encoding = \"windows-1252\"";
        if (form == 4) text += " standalone=\"yes\" encoding=" + quote + pick(kEncodings) + quote;
        return text + (chance(10) ? ">" : "?>");
    }

    std::string root() {
        static constexpr std::string_view kPlistTags[] = {
            "<plist version=\"1.0\">", "<plist>", "<plist version='>'>", "<plist a=\"<\">", "<plist\n>",
            "<plist/>", "<PLIST>", "<plist version=\"1.0\"/ >",
        };
        if (below(40) == 0) return "<plist version=\"1.0\">" + launchList() + "</plist>";
        if (chance(5)) return value(0);
        std::string text = chance(6) ? pick(kPlistTags) : "<plist version=\"1.0\">";
        text += misc() + value(0) + misc();
        if (chance(12)) text += value(2) + misc();
        return text + (chance(12) ? "</plist >" : chance(20) ? "</plist" : "</plist>");
    }

    std::string epilogue() {
        static constexpr std::string_view kEnds[] = {
            "", "", "\n", "junk", "<plist><string>other</string></plist>", "<!-- x -->", "<", "<!-- x", "\x00"sv,
        };
        return chance(3) ? pick(kEnds) : "\n";
    }

    // A tag opening `name`, bent now and then.
    std::string open(const std::string& name) {
        static constexpr std::string_view kAttributes[] = {" a='>'", " a=\"<\"", " x", "\t", " a='/'", "\n"};
        if (chance(10)) return "<" + name + pick(kAttributes) + ">";
        return "<" + name + ">";
    }
    std::string close(const std::string& name) {
        if (chance(25)) return "</" + name + " >";
        if (chance(60)) return "</" + name + "x>";
        return "</" + name + ">";
    }

    // Every element may stand where a value is due: the plist element (alone or in runs, as deep as
    // CoreFoundation's nesting and past it), keys, unknown elements and elements named in other case among them.
    std::string value(int depth) {
        if (below(12) == 0) return plists(depth);
        if (chance(30)) return unknown();
        if (depth == 0 && chance(12)) return nestedAround512();
        const std::size_t kind = below(depth > 3 ? 9 : 11);
        switch (kind) {
            case 0:
            case 1:
                return text("string");
            case 2:
                return text("key");  // a key where a value is due
            case 3:
                return scalar("integer", integerText());
            case 4:
                return scalar("real", realText());
            case 5:
                return scalar("date", dateText());
            case 6:
                return scalar("data", dataText());
            case 7:
            case 8: {
                static constexpr std::string_view kBooleans[] = {
                    "<true/>", "<false/>", "<true></true>", "<false />", "<true> </true>", "<true><!-- --></true>",
                    "<true/ >", "<TRUE/>", "<true a='>'/>",
                };
                return chance(3) ? pick(kBooleans) : kind == 7 ? "<true/>" : "<false/>";
            }
            case 9: {
                if (chance(8)) return "<array/>";
                std::string array = open("array");
                const std::size_t count = below(4);
                for (std::size_t i = 0; i < count; ++i) array += misc() + value(depth + 1);
                return array + misc() + close("array");
            }
            default: {
                if (chance(8)) return "<dict/>";
                std::string dict = open("dict");
                const std::size_t count = below(5);
                for (std::size_t i = 0; i < count; ++i) {
                    dict += misc() + (chance(25) ? value(depth + 1) : text("key"));
                    if (!chance(30)) dict += misc() + value(depth + 1);
                }
                if (chance(12)) dict += "<key>CF$UID</key><integer>7</integer>";
                return dict + misc() + close("dict");
            }
        }
    }

    // A run of plist elements around a value, now and then with a second value or one closing tag short.
    std::string plists(int depth) {
        static constexpr std::size_t kRuns[] = {1, 1, 1, 2, 3, 7, 513, 600};
        const std::size_t run = kRuns[below(std::size(kRuns))];
        std::string text;
        for (std::size_t i = 0; i < run; ++i) text += (chance(20) ? misc() : "") + open("plist");
        text += misc() + value(depth + 1) + misc();
        if (chance(15)) text += value(depth + 1);
        for (std::size_t i = chance(15) ? 1 : 0; i < run; ++i) text += (chance(20) ? misc() : "") + close("plist");
        return text;
    }

    // A launch list naming the program beside what its reading drops once read, about the 4,096 values of a launch
    // list, the 16,384 containers of any list or the 256 KiB of a launch list's text: a large value that a later
    // entry of its key replaces (or that stands, past the limit), runs of plist elements around values, archivers'
    // UIDs (a dictionary read as one value); now and then a fault after it all.
    std::string launchList() {
        std::string entries = "<key>Label</key><string>com.example.tool</string>";
        const auto many = [](std::size_t count, std::string_view each) {
            std::string text = "<array>";
            for (std::size_t i = 0; i < count; ++i) text += each;
            return text + "</array>";
        };
        const auto large = [&]() -> std::string {
            switch (below(4)) {
                case 0: return many(4090 + below(2) * 1000, "<true/>");
                case 1: return many(16400, "<array/>");
                case 2: return "<string>" + std::string(300 * 1024, 'x') + "</string>";
                default: return many(2100, "<dict><key>a</key><true/></dict>");
            }
        };
        switch (below(6)) {
            case 0:
            case 1: {
                // Replaced, or replacing.
                const std::string key = chance(3) ? "Label" : "k";
                const std::string other = key == "Label" ? "<string>com.example.tool</string>" : "<true/>";
                entries += below(4) == 0 ? "<key>" + key + "</key>" + other + "<key>" + key + "</key>" + large()
                                         : "<key>" + key + "</key>" + large() + "<key>" + key + "</key>" + other;
                break;
            }
            case 2: {
                // Values in runs of plist elements.
                const std::size_t values = 3800 + below(400);
                std::string array = "<array>";
                for (std::size_t i = 0; i < values; ++i) {
                    const std::size_t run = i % 20 == 0 ? 1 + below(3) : 0;
                    array += repeated("<plist>", run) + "<true/>" + repeated("</plist>", run);
                }
                entries += "<key>k</key>" + array + "</array>";
                break;
            }
            case 3: {
                // Archivers' UIDs, some holding an entry replaced.
                const std::size_t uids = 1400 + below(2) * 1500;
                std::string array = "<array>";
                for (std::size_t i = 0; i < uids; ++i) {
                    array += i % 50 == 0 ? "<dict><key>CF$UID</key><array><true/><true/></array><key>CF$UID</key>"
                                           "<integer>1</integer></dict>"
                                         : "<dict><key>CF$UID</key><integer>" + std::to_string(i) + "</integer></dict>";
                }
                entries += "<key>k</key>" + array + "</array>";
                break;
            }
            case 4:
                entries += "<key>k</key>" + large();
                break;
            default:
                entries += "<key>k</key>" + many(1000 + below(4) * 1200, "<dict><key>CF$UID</key><real>1</real></dict>");
                break;
        }
        if (chance(4)) entries += pick({"<key>x</key><integer>1x</integer>"sv, "<key>x</key>"sv, "<true/>"sv});
        return "<dict>" + entries + "</dict>";
    }

    static std::string repeated(std::string_view text, std::size_t count) {
        std::string out;
        for (std::size_t i = 0; i < count; ++i) out += text;
        return out;
    }

    std::string unknown() {
        static constexpr std::string_view kUnknown[] = {
            "<foo/>", "<name>x</name>", "<String>x</String>", "<Array/>", "<integerx>1</integerx>", "<plistx>",
            "<dict2/>", "<a>", "<true1/>", "<DATA>AAAA</DATA>", "< string>x</string>",
        };
        return pick(kUnknown);
    }

    // Arrays and dictionaries nested around CoreFoundation's depth of 512, some inside plist elements, which add
    // none; the deepest holds a value or nothing.
    std::string nestedAround512() {
        const std::size_t levels = 508 + below(8);
        std::string opened, closed;
        for (std::size_t i = 0; i < levels; ++i) {
            const bool inPlist = chance(4);
            const bool array = below(3) != 0;
            opened += std::string(inPlist ? "<plist>" : "") + (array ? "<array>" : "<dict><key>k</key>");
            closed = std::string(array ? "</array>" : "</dict>") + (inPlist ? "</plist>" : "") + closed;
        }
        static constexpr std::string_view kInnermost[] = {"", "<true/>", "<array/>", "<dict/>", "<string>x</string>"};
        return opened + pick(kInnermost) + closed;
    }

    std::string scalar(const std::string& name, const std::string& content) {
        if (chance(30)) return "<" + name + "/>";
        return open(name) + content + close(name);
    }

    // Text of a string or key, from pieces of every kind.
    std::string text(const std::string& name) {
        static constexpr std::string_view kPieces[] = {
            "CFBundleName", "zoom.us", "Acme Notes", "Caf\xC3\xA9", "\xF0\x9F\x98\x80", " ", "\r", "\r\n", "\t",
            "&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&#65;", "&#x41;", "&#x10065;", "&#xD800;", "&#xDFFF;",
            "&#0;", "&#;", "&#x;", "&#12345678;", "&#x0010FFFF;", "&#x00000041;", "&#x110000;", "&#X41;", "&AMP;",
            "&foo;", "&amp", "& ", "&#x4G;", "&#65", "&#xFEFF;", "<![CDATA[</string><key>K</key>]]>",
            "<![CDATA[]]>", "<![CDATA[x", "]]>", "<!-- c -->", "<?pi?>", "<!x>", "\x00"sv, "\x01", "\x1F", "\x7F",
            "\xEF\xBB\xBF", "\xC3", "\xED\xA0\x80", "\xC0\xAF", "\xF4\x90\x80\x80", "\xE9", ">", "'", "\"",
            "\xEF\xBF\xBE", "\xC2\xA0",
        };
        if (chance(25)) return "<" + name + "/>";
        std::string content;
        const std::size_t count = below(4);
        for (std::size_t i = 0; i < count; ++i) content += chance(3) ? pick(kPieces) : std::string(kPieces[below(5)]);
        if (name == "key" && chance(10)) content = "CF$UID";
        return open(name) + content + close(name);
    }

    std::string integerText() {
        static constexpr std::string_view kIntegers[] = {
            "42", " 42", "42 ", "- 4", "+ 7", "\t-\n8", "007", "000", "0", "-0", "0x", "0x0", "0x1F", "0X1f",
            "-0x10", "00x5", "18446744073709551615", "18446744073709551616", "9223372036854775808",
            "-9223372036854775808", "-9223372036854775809", "0xFFFFFFFFFFFFFFFF", "0x10000000000000000", "1a",
            "<![CDATA[1]]>", "1&#50;", "1<!-- -->", "", " ", "\x00" "5"sv, "\x0B" "7", "\x7F" "7", "\xA0" "7",
            "\xC2\xA0" "7", "\xE2\x80\x80" "7", "\xE3\x80\x80" "7", "\xE2\x80\xAF" "7", "\xE2\x81\x9F" "7", "--1",
            "+-1", "1.0", "1e3", "0 ", "0x 5", "-", "+",
        };
        static constexpr std::string_view kCalm[] = {"42", " -7", "0", "0x1F", "18446744073709551615", "-0"};
        return chance(3) ? pick(kIntegers) : pick(kCalm);
    }

    std::string realText() {
        static constexpr std::string_view kReals[] = {
            "1.5", " 1.5", "1.5 ", "\t-2.5e3", "\xC2\xA0" "1", "\xE3\x80\x80" "1", "\xEF\xBB\xBF" "1", "\xE1\x9A\x80" "1",
            "\x00" "1"sv, "nan", "NaN", "+nan", "-nan", "inf", "+INF", "-Infinity", "infinity", " inf", "1e", "1e+",
            ".", ".5", "5.", "+-1", "--1", "1e400", "-1e-400", "1.5&#x30;", "<![CDATA[2]]>", "0x10", "1,5", "",
            "1.5<!--x-->", "1_0", "&#x31;", "1e-5", "+3", "1E2",
        };
        static constexpr std::string_view kCalm[] = {"1.5", " -2.5e3", "nan", "-inf", "1e-5", "0"};
        return chance(3) ? pick(kReals) : pick(kCalm);
    }

    std::string dateText() {
        static constexpr std::string_view kDates[] = {
            "2001-01-01T00:00:00Z", " 2001-01-01T00:00:00Z", "2001-01-01T00:00:00Z ", "2001-13-01T00:00:00Z",
            "2000-13-01T00:00:00Z", "2001-00-01T00:00:00Z", "2001-14-01T00:00:00Z", "2001-02-31T00:00:00Z",
            "2001-01-00T00:00:00Z", "2001-01-99T99:99:99Z", "-2001-01-01T00:00:00Z", "1-01-01T00:00:00Z",
            "-01-01T00:00:00Z", "2001-1-01T00:00:00Z", "2001-01-01T00:00:00", "2001-01-01T00:00:00.5Z",
            "2001-01-01T00:00:00Zjunk", "2024-02-29T23:59:59Z", "2023-02-29T12:00:00Z", "2000-15-40T25:61:61Z",
            "4294969297-01-01T00:00:00Z", "1970-01-01T00:00:00Z", "2261-12-31T23:59:59Z", "9999-12-31T23:59:59Z",
            // The last seconds the clock holds at either end, and the first it does not.
            "2262-04-11T23:47:16Z", "2262-04-11T23:47:17Z", "1677-09-21T00:12:44Z", "1677-09-21T00:12:43Z",
            "2004-03-00T00:00:00Z", "",
        };
        static constexpr std::string_view kCalm[] = {"2001-01-01T00:00:00Z", "2024-02-29T23:59:59Z",
                                                     "1970-01-01T00:00:00Z"};
        return chance(3) ? pick(kDates) : pick(kCalm);
    }

    std::string dataText() {
        static constexpr std::string_view kData[] = {
            "AAEC", " AA\r\nE\tC ", "QUI=", "QQ==", "QQ = = ", "", "QUJ*", "QQ=A", "QQ===", "QUJD&amp;", "QUJDRA",
            "Q", "QU", "QUJ", "====", "A=B=", "\xC3\xA9", "\x7F" "AAAA", "QUJD<!-- -->", "<![CDATA[QUJD]]>",
            "Q\x0BU\x0CJD", "!@#$QUJD", "QUJD\x00"sv,
        };
        static constexpr std::string_view kCalm[] = {"AAEC", " AA\r\nE\tC ", "QUI=", "QQ=="};
        return chance(3) ? pick(kData) : pick(kCalm);
    }

    // XML and the old text form at once.
    std::string polyglot(const std::string& xml) {
        static constexpr std::string_view kText[] = {
            "{ CFBundleName = \"Acme\"; }", "\"CFBundleName\" = \"Acme\";", "/* ", " */", "(a, b)", "<0a0b>",
        };
        switch (below(4)) {
            case 0:
                return pick(kText) + xml;
            case 1:
                return xml + pick(kText);
            case 2:
                return "/* " + xml + " */ { CFBundleName = zoom; }";
            default:
                return "{ CFBundleName = \"" + xml + "\"; }";
        }
    }

    // The text's bytes in an encoding that agrees with its declaration or lies.
    std::string encoded(const std::string& text) {
        const std::size_t form = chance(2) ? below(20) : 0;
        if (form < 14) return text;
        if (form == 14) {  // high bytes as a single-byte encoding would carry them
            std::string bytes = text;
            for (auto& c : bytes)
                if (static_cast<unsigned char>(c) == 0xC3) c = static_cast<char>(0x80 + below(128));
            return bytes;
        }
        std::u32string codes;
        for (std::size_t at = 0; at < text.size();) {
            const auto lead = static_cast<unsigned char>(text[at]);
            const std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            char32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
            for (std::size_t i = 1; i < length && at + i < text.size(); ++i)
                code = code << 6 | (static_cast<unsigned char>(text[at + i]) & 0x3F);
            codes.push_back(code);
            at += length;
        }
        std::string bytes;
        const auto unit16 = [&](char32_t unit, bool little) {
            const char a = static_cast<char>(unit & 0xFF), b = static_cast<char>(unit >> 8 & 0xFF);
            bytes += little ? std::string{a, b} : std::string{b, a};
        };
        const bool little = below(2) == 0;
        if (form <= 17) {
            if (form == 15) bytes = little ? "\xFF\xFE" : "\xFE\xFF";
            if (form == 16) bytes = little ? "\xFE\xFF" : "\xFF\xFE";  // a mark that lies
            for (const char32_t code : codes) {
                if (code >= 0x10000 && code <= 0x10FFFF) {
                    unit16(0xD800 + ((code - 0x10000) >> 10), little);
                    unit16(0xDC00 + ((code - 0x10000) & 0x3FF), little);
                } else {
                    unit16(code & 0xFFFF, little);
                }
            }
            if (chance(6)) unit16(0xD800, little);
            if (chance(6)) bytes += 'x';
            return bytes;
        }
        bytes = little ? std::string("\xFF\xFE\0\0", 4) : std::string("\0\0\xFE\xFF", 4);
        for (const char32_t code : codes) {
            for (int i = 0; i < 4; ++i) {
                const int shift = little ? 8 * i : 8 * (3 - i);
                bytes += static_cast<char>(code >> shift & 0xFF);
            }
        }
        return bytes;
    }

    std::mt19937_64& random_;
    std::size_t calm_ = 1;
};

}  // namespace

std::vector<std::string> hostileXMLLists(std::mt19937_64& random, std::size_t count) {
    Writer writer(random);
    std::vector<std::string> lists;
    lists.reserve(count);
    for (std::size_t index = 0; index < count; ++index) lists.push_back(writer.list());
    return lists;
}

}  // namespace veyra::test
