#include "support/HostileTextLists.hpp"

#include <array>
#include <string_view>
#include <vector>

#include "support/PropertyListOracle.hpp"

namespace veyra::test {

namespace {

using namespace std::string_literals;

class Writer {
public:
    explicit Writer(std::mt19937_64& random) : random_(random) {}

    std::size_t below(std::size_t bound) { return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random_); }
    bool chance(unsigned percent) { return below(100) < percent; }
    template <std::size_t N>
    std::string_view pick(const std::array<std::string_view, N>& choices) {
        return choices[below(N)];
    }

    // White space and comments, often nothing.
    std::string blank() {
        static constexpr std::array<std::string_view, 20> blanks = {
            " ", "  ", "\t", "\n", "\r\n", "\r", "\v", "\f", "\xE2\x80\xA8", "\xE2\x80\xA9", "// line\n",
            "//\r", "// to a separator\xE2\x80\xA8", "/* block */", "/**/", "/*/ still */", "/* { ( < \" */",
            "/ ", "// \" unclosed quote\n", "/* a * / b */",
        };
        std::string out;
        const auto count = chance(50) ? 0 : below(3) + 1;
        for (std::size_t i = 0; i < count; ++i) out += pick(blanks);
        return out;
    }

    std::string unquoted() {
        static constexpr std::string_view allowed = "abcXYZ019_$/:.-";
        std::string out;
        const auto length = below(6) + 1;
        for (std::size_t i = 0; i < length; ++i) out += allowed[below(allowed.size())];
        if (chance(4)) {
            static constexpr std::array<std::string_view, 8> strays = {"+", "@", "\xC3\xA9", "*", "#", "!", "\\",
                                                                         "\x7F"};
            out.insert(below(out.size() + 1), pick(strays));
        }
        return out;
    }

    std::string escape() {
        static constexpr std::array<std::string_view, 16> simple = {
            "\\a", "\\b", "\\f", "\\n", "\\r", "\\t", "\\v", "\\\"", "\\'", "\\\\", "\\\n", "\\q", "\\/",
            "\\\xC3\xA9", "\\\xF0\x9F\x98\x80", "\\\r",
        };
        switch (below(4)) {
        case 0: return std::string(pick(simple));
        case 1: {  // octal, one to three digits, then perhaps a digit more
            std::string out = "\\";
            const auto digits = below(3) + 1;
            for (std::size_t i = 0; i < digits; ++i) out += static_cast<char>('0' + below(8));
            if (chance(20)) out += static_cast<char>('0' + below(10));
            return out;
        }
        case 2: {  // \U and zero to five hex digits, surrogates now and then
            std::string out = "\\U";
            static constexpr std::array<std::string_view, 10> units = {
                "", "4", "41", "e9", "0041", "00e9", "D83D", "DE00", "dbff", "41G",
            };
            out += pick(units);
            if (chance(15)) out += "1";
            return out;
        }
        default: return "\\" + std::string(1, static_cast<char>('0' + below(8))) + "\\U" + "D83D\\UDE00";
        }
    }

    std::string quoted() {
        const char quote = chance(70) ? '"' : '\'';
        std::string out(1, quote);
        const auto parts = below(5);
        for (std::size_t i = 0; i < parts; ++i) {
            static constexpr std::array<std::string_view, 16> raw = {
                "text", " ", "\xC3\xA9", "\xF0\x9F\x98\x80", "\xE2\x80\xA8", "\n", "\t", "\x01", "{;}=(),<>",
                "/* not a comment */", "// nor this", "'", "\"", "\x7F", "\xEF\xBB\xBF", "\xE0\xA5\xA6",
            };
            const auto kind = below(10);
            if (kind < 4) {
                out += escape();
            } else if (kind == 4 && chance(30)) {
                out += '\0';
            } else {
                const auto part = pick(raw);
                if (part.size() == 1 && part[0] == quote) continue;
                out += part;
            }
        }
        if (chance(3)) {
            if (chance(50)) out += '\\';
            return out;  // never closed
        }
        return out + quote;
    }

    std::string data() {
        std::string out = "<";
        const auto pairs = below(5);
        static constexpr std::string_view hex = "0123456789abcdefABCDEF";
        for (std::size_t i = 0; i < pairs; ++i) {
            if (chance(30)) {
                static constexpr std::array<std::string_view, 8> blanks = {
                    " ", "\n", "\t", "\r", "\xE2\x80\xA8", "\v", "\f", "  ",
                };
                out += pick(blanks);
            }
            if (chance(4)) {
                // Characters whose UTF-16 code unit has a hex digit for its low byte.
                static constexpr std::array<std::string_view, 6> lookalikes = {
                    "\xC4\xB0", "\xC5\x81", "\xC4\xB1", "\xC5\xA1", "\xD9\xA1", "\xE2\x80\xA8",
                };
                out += pick(lookalikes);
            } else {
                out += hex[below(hex.size())];
            }
            if (chance(4)) out += chance(50) ? " " : "g";
            out += hex[below(hex.size())];
        }
        if (chance(5)) out += hex[below(hex.size())];
        if (chance(4)) return out;  // no ">"
        return out + ">";
    }

    std::string string() { return chance(50) ? unquoted() : quoted(); }

    std::string value(int depth) {
        const auto kind = below(depth > 4 ? 3 : 5);
        if (kind == 0) return string();
        if (kind == 1) return chance(60) ? string() : data();
        if (kind == 2) return chance(85) ? string() : mistake();
        return kind == 3 ? array(depth) : dictionary(depth);
    }

    // Something no value starts with, or a value cut short.
    std::string mistake() {
        static constexpr std::array<std::string_view, 14> mistakes = {
            ")", "}", ";", "=", ",", "", "<0", "<", "<0g>", "{a=b", "{a", "\"open", "(a b)", "{ a = ) ",
        };
        return std::string(pick(mistakes));
    }

    std::string array(int depth) {
        std::string out = "(" + blank();
        const auto count = below(4);
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0) out += chance(92) ? "," : chance(50) ? ",," : "";
            out += blank() + value(depth + 1) + blank();
        }
        if (count > 0 && chance(20)) out += ",";
        if (chance(3)) return out;
        return out + blank() + ")";
    }

    std::string entries(int depth, std::size_t most) {
        std::string out;
        const auto count = below(most);
        std::vector<std::string> keys;
        for (std::size_t i = 0; i < count; ++i) {
            std::string key = !keys.empty() && chance(15) ? keys[below(keys.size())] : string();
            if (chance(2)) key = data();
            if (chance(2)) key = chance(50) ? array(depth + 1) : dictionary(depth + 1);  // a container where a key is due
            keys.push_back(key);
            out += blank() + key + blank();
            if (chance(15)) {
                out += ";";
            } else {
                out += "=" + blank() + value(depth + 1) + blank() + (chance(95) ? ";" : chance(50) ? ";;" : "");
            }
        }
        return out + blank();
    }

    std::string dictionary(int depth) {
        std::string out = "{" + entries(depth, 4);
        if (chance(3)) return out;
        return out + "}";
    }

    // Arrays, or dictionaries, nested around CoreFoundation's 512.
    std::string deep() {
        const auto levels = 508 + below(8);
        const bool arrays = chance(60);
        std::string inner = chance(50) ? "" : chance(50) ? "x" : "\" ";
        if (!arrays && !inner.empty()) inner = "k = " + inner + ";";
        if (!arrays && chance(30)) inner = "k;";
        std::string out;
        for (std::size_t i = 0; i < levels; ++i) out += arrays ? "(" : i == 0 ? "{" : "k = {";
        out += inner;
        for (std::size_t i = 0; i < levels; ++i) out += arrays ? ")" : i + 1 == levels ? "}" : "};";
        return out;
    }

    std::string trailing() {
        static constexpr std::array<std::string_view, 10> junk = {
            "x", ";", "}", ")", std::string_view("\0", 1), "<00>", "/* open", "// line", "\"open", "= y;",
        };
        if (!chance(20)) return "";
        return std::string(pick(junk));
    }

    // A value about a limit of ours: some 4,096 strings (a launch list's values), 16,400 empty arrays (past the
    // containers any list may hold) or 300 KiB of text (past a launch list's).
    std::string large() {
        const auto many = [](std::size_t count, std::string_view each) {
            std::string out = "(";
            for (std::size_t i = 0; i < count; ++i) (out += i == 0 ? "" : ",") += each;
            return out + ")";
        };
        switch (below(3)) {
        case 0: return many(4090 + below(2) * 1000, "a");
        case 1: return many(16400, "()");
        default: return "\"" + std::string(300 * 1024, 'x') + "\"";
        }
    }

    // A launch list, or a strings file, naming the program beside a large value: replaced by a later entry of its
    // key, replacing one, or standing (past a limit); now and then a fault after it, which CoreFoundation refuses.
    std::string largeList() {
        const bool stringsFile = chance(40);
        std::string entries = "Label = com.example.tool;";
        const std::string key = chance(30) ? "Label" : "k";
        const std::string other = key == "Label" ? "com.example.tool" : "x";
        switch (below(3)) {
        case 0: entries += key + " = " + large() + "; " + key + " = " + other + ";"; break;
        case 1: entries += key + " = " + other + "; " + key + " = " + large() + ";"; break;
        default: entries += key + " = " + large() + ";"; break;
        }
        if (chance(50)) entries += std::string(pick(std::array<std::string_view, 4>{" k = <0g>;", " k = (", " = x;", " k"}));
        return stringsFile ? entries : "{" + entries + "}";
    }

    std::string list() {
        if (below(150) == 0) return largeList();
        std::string text;
        switch (below(10)) {
        case 0: text = blank(); break;
        case 1: text = deep(); break;
        case 2:
        case 3:
        case 4: text = entries(0, 6); break;  // a strings file
        default: text = value(0); break;
        }
        text = blank() + text + blank() + trailing();
        if (chance(10) && !text.empty()) {
            // A byte dropped, doubled or put in.
            const auto at = below(text.size());
            static constexpr std::string_view punctuation = "{}();=,<>\"'/*\\";
            switch (below(3)) {
            case 0: text.erase(at, 1); break;
            case 1: text.insert(at, 1, text[at]); break;
            default: text.insert(at, 1, punctuation[below(punctuation.size())]); break;
            }
        }
        return text;
    }

private:
    std::mt19937_64& random_;
};

std::string utf16(const std::u16string& units, bool bigEndian) {
    std::string bytes;
    for (const char16_t unit : units) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

std::string utf32(const std::u16string& units, bool bigEndian) {
    std::string bytes;
    for (std::size_t at = 0; at < units.size(); ++at) {
        char32_t code = units[at];
        if (code >= 0xD800 && code <= 0xDBFF && at + 1 < units.size() && units[at + 1] >= 0xDC00 &&
            units[at + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (units[++at] - 0xDC00);
        }
        for (int k = 0; k < 4; ++k) {
            const int shift = bigEndian ? 24 - 8 * k : 8 * k;
            bytes += static_cast<char>(code >> shift);
        }
    }
    return bytes;
}

bool looksLikeAnotherForm(const std::string& bytes) {
    const auto first = bytes.find_first_not_of(" \t\r\n");
    if (first != std::string::npos && bytes[first] == '<') return true;
    return bytes.starts_with("bplist") || bytes.starts_with("\xEF\xBB\xBF<");
}

// The text in one of the encodings CoreFoundation tells apart.
std::string encoded(Writer& writer, const std::string& text) {
    const auto kind = writer.below(20);
    if (kind < 12) {
        std::string bytes = text;
        if (writer.chance(8) && !bytes.empty()) {
            static constexpr std::array<std::string_view, 6> invalid = {"\xC3", "\x80", "\xED\xA0\x80", "\xC0\x80",
                                                                         "\xF4\x90\x80\x80", "\xFF"};
            bytes.insert(writer.below(bytes.size()), writer.pick(invalid));
        }
        return bytes;
    }
    if (kind == 12) return "\xEF\xBB\xBF" + text;
    const auto units = codeUnits(text);
    std::string bytes;
    switch (kind) {
    case 13: bytes = "\xFF\xFE" + utf16(units, false); break;
    case 14: bytes = "\xFE\xFF" + utf16(units, true); break;
    case 15: bytes = "\xFF\xFE\0\0"s + utf32(units, false); break;
    case 16: bytes = "\0\0\xFE\xFF"s + utf32(units, true); break;
    case 17: bytes = "x\0"s + utf16(units, false); break;  // no mark: two bytes taken for it
    case 18: bytes = utf16(units, false); break;            // no mark, its first character lost
    default: bytes = utf16(units, writer.chance(50)); break;
    }
    if (writer.chance(10)) bytes += 'x';  // a code unit cut
    return bytes;
}

}  // namespace

std::string hostileTextList(std::mt19937_64& random) {
    Writer writer(random);
    for (;;) {
        auto bytes = encoded(writer, writer.list());
        if (!bytes.empty() && !looksLikeAnotherForm(bytes)) return bytes;
    }
}

std::string textXMLPolyglot(std::mt19937_64& random) {
    Writer writer(random);
    static constexpr std::array<std::string_view, 24> pieces = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">",
        "<plist version=\"1.0\">",
        "</plist>",
        "<dict>",
        "</dict>",
        "<key>CFBundleName</key>",
        "<string>zoom.us</string>",
        "<!-- comment -->",
        "<cafe>",
        "<dead beef>",
        "<0a0b>",
        "<ab>",
        "<abcdef0123>",
        "</ab>",
        "<ab/>",
        "CFBundleName = \"zoom.us\";",
        "\"<key>\" = \"<string>\";",
        "{ a = <0a>; }",
        "( <ab>, <cd> )",
        "/* <plist> */",
        "// <?xml?>\n",
        "<![CDATA[ x ]]>",
        "\n",
    };
    std::string text;
    const auto count = writer.below(5) + 1;
    for (std::size_t i = 0; i < count; ++i) text += writer.pick(pieces);
    if (writer.chance(30)) text = writer.blank() + text;
    if (writer.chance(20) && !text.empty()) text.resize(writer.below(text.size()) + 1);
    return text;
}

}  // namespace veyra::test
