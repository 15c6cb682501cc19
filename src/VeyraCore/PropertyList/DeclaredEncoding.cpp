#include "VeyraCore/PropertyList/DeclaredEncoding.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "VeyraCore/PropertyList/ISO2022JP3.hpp"
#include "VeyraCore/PropertyList/MacMultiByteEncodings.hpp"
#include "VeyraCore/PropertyList/MacSingleByteEncodings.hpp"
#include "VeyraCore/Support/AsciiCase.hpp"
#include "VeyraCore/Support/UTF8Decoding.hpp"

namespace veyra::propertylist {

namespace {

using namespace encodings;

constexpr EncodingNumber kNone = 0xFFFFFFFF;  // no encoding (CoreFoundation's invalid number)

constexpr EncodingNumber kUTF7 = 0x04000100, kUTF16 = 0x0100, kUTF16BE = 0x10000100, kUTF16LE = 0x14000100,
                         kUTF32 = 0x0C000100, kUTF32BE = 0x18000100, kUTF32LE = 0x1C000100;
constexpr EncodingNumber kISOLatin1 = 0x0201, kASCII = 0x0600, kNextStep = 0x0B01, kIMAP = 0x0A10;
constexpr EncodingNumber kLatin10 = 0x0210, kGB18030 = 0x0632, kEUCJP = 0x0920, kISO2022JP3 = 0x0823;

// ---------------------------------------------------------------------------------------------------------------
// Names

struct Named {
    std::string_view name;  // lower case
    EncodingNumber encoding;
};

// The names CoreFoundation's table holds, each for one encoding.
constexpr Named kTableNames[] = {
    {"utf-7", kUTF7},           {"utf-8", utf8},           {"utf-16", kUTF16},
    {"utf-16be", kUTF16BE},     {"utf-16le", kUTF16LE},    {"utf-32", kUTF32},
    {"utf-32be", kUTF32BE},     {"utf-32le", kUTF32LE},    {"macintosh", macRoman},
    {"japanese", 0x01},         {"trad-chinese", 0x02},    {"korean", 0x03},
    {"arabic", 0x04},           {"hebrew", 0x05},          {"greek", 0x06},
    {"cyrillic", 0x07},         {"devanagari", 0x09},      {"gurmukhi", 0x0A},
    {"gujarati", 0x0B},         {"oriya", 0x0C},           {"bengali", 0x0D},
    {"tamil", 0x0E},            {"telugu", 0x0F},          {"kannada", 0x10},
    {"malayalam", 0x11},        {"sinhalese", 0x12},       {"burmese", 0x13},
    {"khmer", 0x14},            {"thai", 0x15},            {"laotian", 0x16},
    {"georgian", 0x17},         {"armenian", 0x18},        {"simp-chinese", 0x19},
    {"tibetan", 0x1A},          {"mongolian", 0x1B},       {"ethiopic", 0x1C},
    {"centraleurroman", 0x1D},  {"vietnamese", 0x1E},      {"symbol", 0x21},
    {"dingbats", 0x22},         {"turkish", 0x23},         {"croatian", 0x24},
    {"icelandic", 0x25},        {"romanian", 0x26},        {"celtic", 0x27},
    {"gaelic", 0x28},           {"farsi", 0x8C},           {"ukrainian", 0x98},
    {"inuit", 0xEC},            {"us-ascii", kASCII},      {"gb18030", 0x0632},
    {"iso-2022-jp", 0x0820},    {"iso-2022-jp-2", 0x0821}, {"iso-2022-jp-1", 0x0822},
    {"iso-2022-jp-3", 0x0823},  {"iso-2022-cn", 0x0830},   {"iso-2022-cn-ext", 0x0831},
    {"iso-2022-kr", 0x0840},    {"euc-jp", 0x0920},        {"gb2312", 0x0930},
    {"euc-tw", 0x0931},         {"euc-kr", 0x0940},        {"shift_jis", 0x0A01},
    {"koi8-r", 0x0A02},         {"big5", 0x0A03},          {"roman-latin1", 0x0A04},
    {"hz-gb-2312", 0x0A05},     {"big5-hkscs", 0x0A06},    {"viscii", 0x0A07},
    {"koi8-u", 0x0A08},         {"utf7-imap", kIMAP},      {"x-nextstep", kNextStep},
    {"ibm037", 0x0C02},
};

struct CodePage {
    std::uint16_t codePage;
    EncodingNumber encoding;
};

// Windows code pages and the encodings they stand for, beside the ISO 8859 and Unicode ones worked out below.
constexpr CodePage kCodePages[] = {
    {10000, macRoman}, {10001, 0x01},   {10002, 0x02},   {10003, 0x03},   {10004, 0x04},   {10005, 0x05},
    {10006, 0x06},     {10007, 0x07},   {10021, 0x15},   {10008, 0x19},   {10029, 0x1D},   {10081, 0x23},
    {10082, 0x24},     {10079, 0x25},   {10010, 0x26},   {10017, 0x98},   {437, 0x0400},   {737, 0x0405},
    {775, 0x0406},     {850, 0x0410},   {851, 0x0411},   {852, 0x0412},   {855, 0x0413},   {857, 0x0414},
    {860, 0x0415},     {861, 0x0416},   {862, 0x0417},   {863, 0x0418},   {864, 0x0419},   {865, 0x041A},
    {866, 0x041B},     {869, 0x041C},   {874, 0x041D},   {932, 0x0420},   {936, 0x0421},   {949, 0x0422},
    {950, 0x0423},     {1252, 0x0500},  {1250, 0x0501},  {1251, 0x0502},  {1253, 0x0503},  {1254, 0x0504},
    {1255, 0x0505},    {1256, 0x0506},  {1257, 0x0507},  {1258, 0x0508},  {1361, 0x0510},  {20127, kASCII},
    {54936, 0x0632},   {50221, 0x0820}, {50227, 0x0830}, {50225, 0x0840}, {51932, 0x0920}, {51936, 0x0930},
    {51950, 0x0931},   {51949, 0x0940}, {20866, 0x0A02}, {52936, 0x0A05}, {21866, 0x0A08}, {37, 0x0C02},
};

constexpr std::uint32_t kISO8859CodePages = 28590;

EncodingNumber fromCodePage(std::uint16_t codePage) {
    switch (codePage) {
        case 0: return kNone;
        case 65001: return utf8;
        case 1200: return kUTF16;
        case 1201: return kUTF16BE;
        case 65005: return kUTF32;
        case 65006: return kUTF32BE;
        case 65000: return kUTF7;
        default: break;
    }
    if (codePage > kISO8859CodePages && codePage <= kISO8859CodePages + 16) return codePage - kISO8859CodePages + 0x0200;
    for (const auto& entry : kCodePages)
        if (entry.codePage == codePage) return entry.encoding;
    return kNone;
}

std::uint16_t codePageOf(EncodingNumber encoding) {
    if ((encoding & 0x0F00) == 0x0200) return static_cast<std::uint16_t>(kISO8859CodePages + (encoding & 0xFF));
    for (const auto& entry : kCodePages)
        if (entry.encoding == encoding) return entry.codePage;
    return 0;
}

bool startsWith(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

// The number after a prefix, read as C's strtol reads it (blanks and a sign first, saturating).
long numberAfter(const std::string& name, std::size_t prefix, char** end = nullptr) {
    char* stop = nullptr;
    const long value = std::strtol(name.c_str() + prefix, &stop, 10);
    if (end != nullptr) *end = stop;
    return value;
}

// CoreFoundation's own table; `lower` is the name in lower case (the name holds ASCII only).
EncodingNumber fromTable(const std::string& name, const std::string& lower) {
    if (startsWith(lower, "iso-8859-")) {
        const auto number = static_cast<std::uint32_t>(numberAfter(name, 9));
        return number == 0 || number > 16 ? kNone : number + 0x0200;
    }
    if (startsWith(lower, "cp")) return fromCodePage(static_cast<std::uint16_t>(numberAfter(name, 2)));
    if (startsWith(lower, "windows-")) return fromCodePage(static_cast<std::uint16_t>(numberAfter(name, 8)));
    if (startsWith(lower, "macintosh")) return macRoman;
    const std::string_view key = startsWith(lower, "x-mac-") ? std::string_view(lower).substr(6) : lower;
    for (const auto& entry : kTableNames)
        if (entry.name == key) return entry.encoding == macRoman ? kNone : entry.encoding;  // 0 is no entry
    return kNone;
}

// "windows-" and a number that ends the name, not 0.
std::optional<std::uint32_t> windowsCodePage(const char* name) {
    const std::string text(name);
    if (!startsWith(asciiLowercased(text), "windows-")) return std::nullopt;
    char* end = nullptr;
    const auto codePage = static_cast<std::uint32_t>(numberAfter(text, 8, &end));
    if (codePage == 0 || *end != '\0') return std::nullopt;
    return codePage;
}

// Whether `name` differs from `standard` within the standard's length, case ignored.
bool differsFrom(const std::string& lower, const char* standard) {
    const std::string other = asciiLowercased(standard);
    return lower.compare(0, other.size(), other) != 0;
}

// ICU's aliases, as CoreFoundation consults them: the converter the name is an alias of, then that converter's
// names in the WINDOWS, JAVA and MIME standards read back through the table (one error code throughout).
EncodingNumber fromICU(const std::string& name, const std::string& lower) {
    if (const auto codePage = windowsCodePage(name.c_str()))
        return fromCodePage(static_cast<std::uint16_t>(*codePage));
    UErrorCode error = U_ZERO_ERROR;
    if (ucnv_countAliases(name.c_str(), &error) == 0) return kNone;
    if (const char* windows = ucnv_getStandardName(name.c_str(), "WINDOWS", &error)) {
        if (const auto codePage = windowsCodePage(windows)) return fromCodePage(static_cast<std::uint16_t>(*codePage));
        if (differsFrom(lower, windows)) {
            const std::string standard(windows);
            if (const auto encoding = fromTable(standard, asciiLowercased(standard)); encoding != kNone) return encoding;
        }
    }
    for (const char* tag : {"JAVA", "MIME"}) {
        const char* standardName = ucnv_getStandardName(name.c_str(), tag, &error);
        if (standardName == nullptr || !differsFrom(lower, standardName)) continue;
        const std::string standard(standardName);
        if (const auto encoding = fromTable(standard, asciiLowercased(standard)); encoding != kNone) return encoding;
    }
    return kNone;
}

// Whether ICU, from its 73rd version on, takes the name as "gb18030-2022", an alias of its GB 18030 converter (whose
// WINDOWS name, windows-54936, CoreFoundation reads as GB 18030): compared as ICU compares names, letters and digits
// only, case ignored, a zero dropped where it leads a number.
bool namesGB18030Of2022(const std::string& name) {
    std::string compared;
    bool afterDigit = false;
    for (std::size_t index = 0; index < name.size(); ++index) {
        const char c = name[index];
        const bool digit = c >= '0' && c <= '9';
        if (!digit && !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
            afterDigit = false;
            continue;
        }
        if (c == '0' && !afterDigit && index + 1 < name.size() && name[index + 1] >= '0' && name[index + 1] <= '9')
            continue;
        afterDigit = digit;
        compared += asciiLowercased(c);
    }
    return compared == "gb180302022";
}

EncodingNumber resolved(std::string_view declared) {
    const auto nul = declared.find('\0');
    // CoreFoundation takes the name as a C string of its 8-bit encoding (ASCII): a byte above 0x7F anywhere in the
    // declaration, after a NUL too, makes it no name.
    for (const char c : declared)
        if (static_cast<unsigned char>(c) >= 0x80) return kNone;
    const std::string name(declared.substr(0, nul));
    const std::string lower = asciiLowercased(name);
    auto encoding = fromTable(name, lower);
    if (encoding == kNone) encoding = fromICU(name, lower);
    if (encoding == kNone && startsWith(lower, "ms950")) encoding = fromCodePage(950);
    // --- GB 18030's 2022 edition by name ---
    if (encoding == kNone && namesGB18030Of2022(name)) encoding = kGB18030;
    // ---
    return encoding;
}

// ---------------------------------------------------------------------------------------------------------------
// Converters

// Whether CoreFoundation takes bytes all below 0x80 as they are in this encoding, without its converter.
bool asciiAsIs(EncodingNumber encoding) {
    switch (encoding & 0xFF00) {
        case 0x0000:
            return encoding != 0x01 && encoding != 0x04 && encoding != 0x05 && encoding != 0x98 && encoding != 0x21 &&
                   encoding != 0x22;
        case 0x0100: return encoding == utf8;
        case 0x0200: return encoding != 0x0206;
        case 0x0600: return encoding == kASCII;
        case 0x0800: return false;
        case 0x0A00: return encoding != 0x0A01 && encoding != 0x0A05 && encoding != kIMAP;
        case 0x0B00: return encoding != 0x0BFF;
        case 0x0C00: return false;
        default: return (encoding & 0xFF00) <= 0x0C00;
    }
}

constexpr char32_t kUnmapped = 0xFFFFFFFF;
using ByteTable = std::array<char32_t, 256>;

// ISO 8859-16's upper half above 0x9F (its C1 controls map to themselves); the ICU here carries no table for it.
constexpr char16_t kLatin10High[96] = {
    0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7, 0x0161, 0x00A9, 0x0218, 0x00AB, 0x0179, 0x00AD,
    0x017A, 0x017B, 0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7, 0x017E, 0x010D, 0x0219, 0x00BB,
    0x0152, 0x0153, 0x0178, 0x017C, 0x00C0, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0106, 0x00C6, 0x00C7, 0x00C8, 0x00C9,
    0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF, 0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A,
    0x0170, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x0118, 0x021A, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107,
    0x00E6, 0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x0111, 0x0144, 0x00F2, 0x00F3,
    0x00F4, 0x0151, 0x00F6, 0x015B, 0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF,
};

// GB 18030 as of its 2022 edition, which CoreFoundation's ICU follows and the ICU here predates: these private-use
// characters of the older edition became standard ones, and a lone 0x80 reads as the euro sign.
constexpr std::pair<char16_t, char16_t> kGB18030Revised[] = {
    {0xE5E5, 0x3000}, {0xE78D, 0xFE10}, {0xE78E, 0xFE12}, {0xE78F, 0xFE11}, {0xE790, 0xFE13}, {0xE791, 0xFE14},
    {0xE792, 0xFE15}, {0xE793, 0xFE16}, {0xE794, 0xFE17}, {0xE795, 0xFE18}, {0xE796, 0xFE19}, {0xE81E, 0x9FB4},
    {0xE826, 0x9FB5}, {0xE82B, 0x9FB6}, {0xE82C, 0x9FB7}, {0xE832, 0x9FB8}, {0xE843, 0x9FB9}, {0xE854, 0x9FBA},
    {0xE864, 0x9FBB},
};

void loneEuroSign(const void*, UConverterToUnicodeArgs* arguments, const char* codeUnits, int32_t length,
                  UConverterCallbackReason reason, UErrorCode* error) {
    if ((reason != UCNV_ILLEGAL && reason != UCNV_UNASSIGNED) || length != 1 || codeUnits[0] != '\x80') return;
    *error = U_ZERO_ERROR;
    const UChar euro = 0x20AC;
    ucnv_cbToUWriteUChars(arguments, &euro, 1, 0, error);
}

// How CoreFoundation converts one encoding here.
struct Converter {
    enum class Kind { none, table, icu } kind = Kind::none;
    ByteTable table{};    // for a single-byte encoding: each byte's character, or kUnmapped
    std::string icuName;  // for the rest, ICU's converter
};

// The ICU converter CoreFoundation names for an encoding: the Windows code page's, else its own name's.
std::string icuNameOf(EncodingNumber encoding) {
    if (encoding == kIMAP) return "IMAP-mailbox-name";
    UErrorCode error = U_ZERO_ERROR;
    if ((encoding & 0x0F00) != 0x0100) {
        if (const auto codePage = codePageOf(encoding); codePage != 0) {
            const std::string windows = "windows-" + std::to_string(codePage);
            if (const char* name = ucnv_getAlias(windows.c_str(), 0, &error)) return name;
        }
    }
    std::string canonical;
    if ((encoding & 0x0F00) == 0x0200) {
        canonical = "iso-8859-" + std::to_string(encoding & 0xFF);
    } else if ((encoding & 0x0F00) == 0x0400 || (encoding & 0x0F00) == 0x0500) {
        if (const auto codePage = codePageOf(encoding); codePage != 0)
            canonical = ((encoding & 0x0F00) == 0x0400 ? "cp" : "windows-") + std::to_string(codePage);
    } else if (encoding == kUTF7) {
        canonical = "utf-7";
    } else {
        for (const auto& entry : kTableNames) {
            if (entry.encoding != encoding) continue;
            const bool macPrefix = ((encoding & 0x0F00) == 0 && encoding != macRoman) || encoding == 0x0A04;
            canonical = (macPrefix ? "x-mac-" : "") + std::string(entry.name);
            break;
        }
    }
    if (canonical.empty()) return {};
    error = U_ZERO_ERROR;
    const char* name = ucnv_getAlias(canonical.c_str(), 0, &error);
    return name == nullptr ? std::string() : std::string(name);
}

Converter converterFor(EncodingNumber encoding) {
    Converter converter;
    if (encoding == kISOLatin1 || encoding == kASCII) {
        // CoreFoundation's ASCII takes every byte as Latin-1 does.
        converter.kind = Converter::Kind::table;
        for (unsigned byte = 0; byte < 256; ++byte) converter.table[byte] = byte;
        return converter;
    }
    if (encoding == kLatin10) {
        converter.kind = Converter::Kind::table;
        for (unsigned byte = 0; byte < 256; ++byte) converter.table[byte] = byte < 0xA0 ? byte : kLatin10High[byte - 0xA0];
        return converter;
    }
    if (encoding == kNextStep) {
        converter.kind = Converter::Kind::table;
        for (unsigned byte = 0; byte < 256; ++byte)
            converter.table[byte] = byte < 0x80 ? byte : nextStepCharacter(byte) ? nextStepCharacter(byte) : kUnmapped;
        return converter;
    }
    // A list declared in UTF-16 or UTF-32 starts "<?" read in that encoding, which no reader takes: none.
    if ((encoding & 0x0F00) == 0x0100 && encoding != kUTF7) return converter;
    // CoreFoundation here names a converter for EUC-JP that its ICU lacks, and so refuses every character beyond
    // ASCII; macOS converts them, and so do we, with ICU's own EUC-JP.
    converter.icuName = encoding == kEUCJP ? "euc-jp" : icuNameOf(encoding);
    if (converter.icuName.empty()) return converter;
    UErrorCode error = U_ZERO_ERROR;
    UConverter* icu = ucnv_open(converter.icuName.c_str(), &error);
    if (U_FAILURE(error)) return converter;
    converter.kind = Converter::Kind::icu;
    if (ucnv_getType(icu) == UCNV_SBCS || encoding == windowsLatin1) {
        // A single-byte encoding, kept as a table of its bytes.
        ucnv_setToUCallBack(icu, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
        converter.kind = Converter::Kind::table;
        for (unsigned byte = 0; byte < 256; ++byte) {
            const char in = static_cast<char>(byte);
            UChar out[4];
            error = U_ZERO_ERROR;
            ucnv_reset(icu);
            const int32_t length = ucnv_toUChars(icu, out, 4, &in, 1, &error);
            converter.table[byte] =
                U_FAILURE(error) || length != 1 || (out[0] >= 0xD800 && out[0] < 0xE000) ? kUnmapped : out[0];
        }
        // CoreFoundation's own windows-1252 leaves these five undefined, where ICU maps them to C1 controls.
        if (encoding == windowsLatin1)
            for (const unsigned byte : {0x81u, 0x8Du, 0x8Fu, 0x90u, 0x9Du}) converter.table[byte] = kUnmapped;
    }
    ucnv_close(icu);
    return converter;
}

// The converter of each encoding, made once.
const Converter& cachedConverter(EncodingNumber encoding) {
    static std::mutex mutex;
    static std::map<EncodingNumber, std::unique_ptr<const Converter>> converters;
    const std::lock_guard lock(mutex);
    auto& slot = converters[encoding];
    if (!slot) slot = std::make_unique<const Converter>(converterFor(encoding));
    return *slot;
}

std::optional<std::string> convertedByICU(EncodingNumber encoding, const std::string& icuName, std::string_view bytes) {
    UErrorCode error = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(icuName.c_str(), &error);
    if (U_FAILURE(error)) return std::nullopt;
    ucnv_setToUCallBack(converter, encoding == kGB18030 ? loneEuroSign : UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr,
                        nullptr, &error);
    std::vector<char16_t> units(bytes.size() + 1);
    const int32_t length = ucnv_toUChars(converter, reinterpret_cast<UChar*>(units.data()),
                                         static_cast<int32_t>(units.size()), bytes.data(),
                                         static_cast<int32_t>(bytes.size()), &error);
    ucnv_close(converter);
    if (U_FAILURE(error) && error != U_STRING_NOT_TERMINATED_WARNING) return std::nullopt;
    if (encoding == kGB18030)
        for (int32_t index = 0; index < length; ++index)
            for (const auto& [older, revised] : kGB18030Revised)
                if (units[static_cast<std::size_t>(index)] == older) units[static_cast<std::size_t>(index)] = revised;
    std::string text;
    text.reserve(static_cast<std::size_t>(length));
    appendUTF16BeforeUnpairedSurrogate(text, std::u16string_view(units.data(), static_cast<std::size_t>(length)));
    return text;
}

}  // namespace

char16_t nextStepCharacter(unsigned char byte) {
    static constexpr std::array<char16_t, 128> kHigh = {
    0x00A0, 0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC,
    0x00CD, 0x00CE, 0x00CF, 0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D9, 0x00DA, 0x00DB,
    0x00DC, 0x00DD, 0x00DE, 0x00B5, 0x00D7, 0x00F7, 0x00A9, 0x00A1, 0x00A2, 0x00A3, 0x2044, 0x00A5, 0x0192,
    0x00A7, 0x00A4, 0x2019, 0x201C, 0x00AB, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x00AE, 0x2013, 0x2020, 0x2021,
    0x00B7, 0x00A6, 0x00B6, 0x2022, 0x201A, 0x201E, 0x201D, 0x00BB, 0x2026, 0x2030, 0x00AC, 0x00BF, 0x00B9,
    0x02CB, 0x00B4, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x00A8, 0x00B2, 0x02DA, 0x00B8, 0x00B3, 0x02DD,
    0x02DB, 0x02C7, 0x2014, 0x00B1, 0x00BC, 0x00BD, 0x00BE, 0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5,
    0x00E7, 0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00C6, 0x00ED, 0x00AA, 0x00EE, 0x00EF, 0x00F0, 0x00F1,
    0x0141, 0x00D8, 0x0152, 0x00BA, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00E6, 0x00F9, 0x00FA, 0x00FB,
    0x0131, 0x00FC, 0x00FD, 0x0142, 0x00F8, 0x0153, 0x00DF, 0x00FE, 0x00FF, 0x0000, 0x0000,
};
    return byte < 0x80 ? byte : kHigh[byte - 0x80];
}

std::optional<EncodingNumber> encodingNamed(std::string_view name) {
    // Names seen are kept, a bounded number of them.
    static std::mutex mutex;
    static std::map<std::string, EncodingNumber, std::less<>> seen;
    {
        const std::lock_guard lock(mutex);
        if (const auto found = seen.find(name); found != seen.end()) {
            if (found->second == kNone) return std::nullopt;
            return found->second;
        }
    }
    const auto encoding = resolved(name);
    {
        const std::lock_guard lock(mutex);
        if (seen.size() >= 4096) seen.clear();
        seen.emplace(std::string(name), encoding);
    }
    if (encoding == kNone) return std::nullopt;
    return encoding;
}

std::optional<std::string> convertedFrom(EncodingNumber encoding, std::string_view bytes) {
    if (asciiAsIs(encoding) &&
        std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(bytes);
    // The older Mac encodings, VISCII and ISO-2022-JP-3, by their published tables.
    if (isMacSingleByteEncoding(encoding)) return convertedFromMacSingleByte(encoding, bytes);
    if (isMacMultiByteEncoding(encoding)) return convertedFromMacMultiByte(encoding, bytes);
    if (encoding == kISO2022JP3) return convertedFromISO2022JP3(bytes);
    const auto& converter = cachedConverter(encoding);
    switch (converter.kind) {
        case Converter::Kind::none: return std::nullopt;
        case Converter::Kind::table: {
            // Each byte's UTF-8 from a table of them (an unmapped byte's length 0), the text measured first.
            std::array<uint32_t, 256> utf8{};
            std::array<uint8_t, 256> length{};
            for (std::size_t byte = 0; byte < 256; ++byte) {
                if (converter.table[byte] != kUnmapped)
                    length[byte] = static_cast<uint8_t>(writeUTF8(converter.table[byte], reinterpret_cast<char*>(&utf8[byte])));
            }
            std::size_t total = 0;
            uint8_t shortest = 4;
            for (const char byte : bytes) {
                const uint8_t each = length[static_cast<unsigned char>(byte)];
                total += each;
                shortest = std::min(shortest, each);
            }
            if (shortest == 0) return std::nullopt;
            // Four bytes written for each, the rest overwritten next: three more at the end.
            std::string text(total + 3, '\0');
            char* out = text.data();
            for (const char byte : bytes) {
                std::memcpy(out, &utf8[static_cast<unsigned char>(byte)], sizeof(uint32_t));
                out += length[static_cast<unsigned char>(byte)];
            }
            text.resize(total);
            return text;
        }
        case Converter::Kind::icu: return convertedByICU(encoding, converter.icuName, bytes);
    }
    return std::nullopt;
}

}  // namespace veyra::propertylist
