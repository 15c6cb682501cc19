#include "support/DeclaredEncodingLists.hpp"

#include <unicode/ucnv.h>

#include <optional>
#include <string_view>

#include "VeyraCore/PropertyList/DeclaredEncoding.hpp"
#include "VeyraCore/PropertyList/MacMultiByteEncodings.hpp"
#include "VeyraCore/PropertyList/MacSingleByteEncodings.hpp"
#include "VeyraCore/Support/AsciiCase.hpp"

namespace veyra::test {

namespace {

// The names of CoreFoundation's own table, and code pages it reads after "cp" and "windows-".
constexpr std::string_view kTableNames[] = {
    "utf-7", "utf-8", "utf-16", "utf-16be", "utf-16le", "utf-32", "utf-32be", "utf-32le", "macintosh", "japanese",
    "trad-chinese", "korean", "arabic", "hebrew", "greek", "cyrillic", "devanagari", "thai", "simp-chinese",
    "centraleurroman", "symbol", "dingbats", "turkish", "croatian", "icelandic", "romanian", "farsi", "ukrainian",
    "us-ascii", "gb18030", "iso-2022-jp", "iso-2022-jp-2", "iso-2022-kr", "iso-2022-cn", "euc-jp", "gb2312",
    "euc-tw", "euc-kr", "shift_jis", "koi8-r", "big5", "roman-latin1", "hz-gb-2312", "big5-hkscs", "viscii",
    "koi8-u", "utf7-imap", "x-nextstep", "ibm037", "iso-8859-1", "iso-8859-2", "iso-8859-5", "iso-8859-7",
    "iso-8859-11", "iso-8859-12", "iso-8859-16", "iso-8859-17", "cp437", "cp852", "cp866", "cp932", "cp936", "cp949",
    "cp950", "cp1252", "windows-1250", "windows-1252", "windows-1258", "windows-1361", "windows-10000",
    "windows-10006", "windows-28592", "windows-65001", "windows-20127", "windows-54936", "cp65000", "ms950",
};

const std::vector<std::string>& names() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> list(std::begin(kTableNames), std::end(kTableNames));
        for (int32_t index = 0; index < ucnv_countAvailable(); ++index) {
            const char* converter = ucnv_getAvailableName(index);
            UErrorCode error = U_ZERO_ERROR;
            const uint16_t count = ucnv_countAliases(converter, &error);
            for (uint16_t alias = 0; alias < count; ++alias) {
                error = U_ZERO_ERROR;
                if (const char* name = ucnv_getAlias(converter, alias, &error); U_SUCCESS(error) && name) list.push_back(name);
            }
        }
        return list;
    }();
    return all;
}

// Text with letters of many scripts, from which an encoding writes what it can.
constexpr char16_t kText[] = u"Caf\u00E9 \u00FC\u20AC \u3042\u30A2\u6F22\u5B57 \uD55C\uAE00 \u4E2D\u6587\u7E41 "
                             u"\u0395\u03BB \u043A\u0438 \u05E2\u05D1 \u0639\u0631 \u0E44\u0E17 \u0159\u0161 \u00DF";

std::string inEncoding(const std::string& name) {
    UErrorCode error = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(name.c_str(), &error);
    if (U_FAILURE(error)) return {};
    ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_SKIP, nullptr, nullptr, nullptr, &error);
    char bytes[512];
    const int32_t length = ucnv_fromUChars(converter, bytes, sizeof bytes, reinterpret_cast<const UChar*>(kText), -1,
                                           &error);
    ucnv_close(converter);
    if (U_FAILURE(error)) return {};
    return std::string(bytes, static_cast<std::size_t>(length));
}

class Writer {
public:
    explicit Writer(std::mt19937_64& random) : random_(random) {}

    std::string list() {
        const auto& all = names();
        std::string name, declared;
        std::optional<propertylist::EncodingNumber> encoding;
        // The older Mac encodings are read by Apple's tables, which the CoreFoundation of the tests lacks: their own
        // tests hold them, and their lists hold ASCII here. Those it takes no ASCII in as it is (Japanese, Arabic,
        // Hebrew, Ukrainian) are not drawn.
        do {
            name = all[below(all.size())];
            declared = varied(name);
            encoding = propertylist::encodingNamed(declared);
        } while (encoding && (*encoding == 0x01 || *encoding == 0x04 || *encoding == 0x05 || *encoding == 0x98));
        const bool appleTable = encoding && (propertylist::isMacSingleByteEncoding(*encoding) ||
                                             propertylist::isMacMultiByteEncoding(*encoding));
        std::string body = "Cafe + co &amp; ~{x}";
        // EUC-JP beyond ASCII is read as macOS reads it, which the CoreFoundation of the tests refuses; its own test
        // holds it.
        if (below(2) == 0 && !(encoding && *encoding == 0x0920) && !appleTable) {
            if (auto own = inEncoding(name); !own.empty()) body = std::move(own);
        }
        const char quote = below(4) == 0 ? '\'' : '"';
        return std::string("<?xml version=\"1.0\" encoding=") + quote + declared + quote +
               "?>\n<plist version=\"1.0\"><dict><key>CFBundleName</key><string>" + body +
               "</string><key>CFBundleIdentifier</key><string>us.zoom.xos</string></dict></plist>\n";
    }

private:
    std::size_t below(std::size_t bound) { return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random_); }

    std::string varied(std::string name) {
        switch (below(12)) {
            case 0: return asciiUppercased(name);
            case 1:
                for (auto& c : name)
                    if (below(2) == 0) c = asciiUppercased(c);
                return name;
            case 2:
                for (auto& c : name)
                    if (c == '-') c = '_';
                    else if (c == '_') c = '-';
                return name;
            case 3: std::erase(name, '-'); return name;
            case 4: return below(2) == 0 ? " " + name : name + " ";
            case 5: return name + std::string("\0", 1) + (below(2) == 0 ? "x" : "\xE9");
            case 6: return "x-mac-" + name;
            case 7: {
                const auto digit = name.find_first_of("123456789");
                if (digit != std::string::npos) name.insert(digit, "0");
                return name;
            }
            case 8: return name + (below(2) == 0 ? "x" : "-");
            default: return name;
        }
    }

    std::mt19937_64& random_;
};

}  // namespace

std::string declaredEncodingList(std::mt19937_64& random) { return Writer(random).list(); }

std::vector<std::string> declaredEncodingLists(std::mt19937_64& random, std::size_t count) {
    std::vector<std::string> lists;
    lists.reserve(count);
    Writer writer(random);
    for (std::size_t index = 0; index < count; ++index) lists.push_back(writer.list());
    return lists;
}

}  // namespace veyra::test
