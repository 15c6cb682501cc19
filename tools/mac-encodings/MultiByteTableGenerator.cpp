// Writes src/VeyraCore/PropertyList/MacMultiByteTables.cpp from Apple's mapping tables of the Mac multi-byte
// encodings, as dump-multibyte-table.pl prints them from perl's Encode: each table as an ICU converter it starts from
// (the one of those tried that leaves the fewest differences) and every byte and pair where Apple's table differs
// from it, checked to give Apple's table exactly over every byte and every pair of a lead byte 0x80-0xFF.
// Run through generate-multibyte-tables, which builds it.
#include <unicode/ucnv.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Characters = std::optional<std::u32string>;  // absent: unmapped

struct Table {
    std::array<Characters, 256> single;
    std::vector<Characters> pairs = std::vector<Characters>(0x8000);  // (lead - 0x80) << 8 | trail
};

struct Encoding {
    const char* perlName;
    const char* appleTable;
    const char* constant;
    unsigned number;
    std::vector<const char*> bases;
};

Characters parsed(const std::string& field) {
    if (field == "-") return std::nullopt;
    std::u32string text;
    std::stringstream in(field);
    std::string part;
    while (std::getline(in, part, '+')) text.push_back(static_cast<char32_t>(std::stoul(part, nullptr, 16)));
    return text;
}

Table appleTable(const std::string& dumpPath) {
    std::ifstream in(dumpPath);
    std::map<unsigned, Characters> dump;
    std::string line;
    while (std::getline(in, line)) {
        const auto tab = line.find('\t');
        dump[static_cast<unsigned>(std::stoul(line.substr(0, tab), nullptr, 16)) | (tab == 4 ? 0x10000u : 0u)] =
            parsed(line.substr(tab + 1));
    }
    Table table;
    for (unsigned byte = 0; byte < 256; ++byte) table.single[byte] = dump.at(byte);
    // Apple's tables leave the control characters out, saying that they map to themselves; perl's Encode carries
    // 0x00-0x1F so but leaves 0x7F unmapped.
    if (!table.single[0x7F]) table.single[0x7F] = std::u32string(1, U'\x7F');
    for (unsigned lead = 0x80; lead < 0x100; ++lead)
        for (unsigned trail = 0; trail < 0x100; ++trail)
            if (!table.single[lead]) table.pairs[(lead - 0x80) << 8 | trail] = dump.at(0x10000u | lead << 8 | trail);
    return table;
}

// What ICU's converter gives the bytes as one character, as the converter of Veyra reads it.
Characters icuCharacter(UConverter* converter, const char* bytes, int length) {
    ucnv_reset(converter);
    UErrorCode error = U_ZERO_ERROR;
    const char* source = bytes;
    const UChar32 character = ucnv_getNextUChar(converter, &source, bytes + length, &error);
    if (U_FAILURE(error) || source != bytes + length) return std::nullopt;
    return std::u32string(1, static_cast<char32_t>(character));
}

Table icuTable(const char* name) {
    UErrorCode error = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(name, &error);
    if (U_FAILURE(error)) throw std::runtime_error(std::string("ICU has no ") + name);
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
    Table table;
    for (unsigned byte = 0; byte < 256; ++byte) {
        const char in[1] = {static_cast<char>(byte)};
        table.single[byte] = icuCharacter(converter, in, 1);
    }
    for (unsigned lead = 0x80; lead < 0x100; ++lead)
        for (unsigned trail = 0; trail < 0x100; ++trail) {
            const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            table.pairs[(lead - 0x80) << 8 | trail] = icuCharacter(converter, in, 2);
        }
    ucnv_close(converter);
    return table;
}

struct Difference {
    unsigned code;  // a byte, or lead << 8 | trail
    Characters characters;
};

std::vector<Difference> differences(const Table& apple, const Table& base) {
    std::vector<Difference> list;
    for (unsigned byte = 0; byte < 256; ++byte)
        if (apple.single[byte] != base.single[byte]) list.push_back({byte, apple.single[byte]});
    for (unsigned index = 0; index < apple.pairs.size(); ++index)
        if (apple.pairs[index] != base.pairs[index]) list.push_back({index + 0x8000, apple.pairs[index]});
    return list;
}

// The differences as the converter reads them: a code, then the number of characters and the characters, or 0 and
// the number of codes from this one on that are left unmapped.
std::vector<unsigned> stream(const std::vector<Difference>& list) {
    std::vector<unsigned> numbers;
    for (std::size_t index = 0; index < list.size();) {
        numbers.push_back(list[index].code);
        if (list[index].characters) {
            numbers.push_back(static_cast<unsigned>(list[index].characters->size()));
            for (const char32_t c : *list[index].characters) numbers.push_back(c);
            ++index;
            continue;
        }
        std::size_t end = index + 1;
        while (end < list.size() && !list[end].characters && list[end].code == list[end - 1].code + 1) ++end;
        numbers.push_back(0);
        numbers.push_back(static_cast<unsigned>(end - index));
        index = end;
    }
    return numbers;
}

Characters& slot(Table& table, unsigned code) {
    return code < 0x100 ? table.single[code] : table.pairs[code - 0x8000];
}

Table applied(Table base, const std::vector<unsigned>& numbers) {
    for (std::size_t index = 0; index < numbers.size();) {
        const unsigned code = numbers[index], count = numbers[index + 1];
        if (count == 0) {
            for (unsigned offset = 0; offset < numbers[index + 2]; ++offset) slot(base, code + offset).reset();
            index += 3;
        } else {
            slot(base, code) = std::u32string(numbers.begin() + static_cast<long>(index) + 2,
                                              numbers.begin() + static_cast<long>(index + 2 + count));
            index += 2 + count;
        }
    }
    return base;
}

std::string hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: MultiByteTableGenerator DUMP-FOLDER OUTPUT\n";
        return 2;
    }
    const std::string folder = argv[1];
    const std::vector<Encoding> encodings = {
        {"MacJapanese", "JAPANESE.TXT", "kJapanese", 0x01,
         {"Shift_JIS", "windows-932", "ibm-943_P130-1999", "ibm-942_P12A-1999"}},
        {"MacChineseTrad", "CHINTRAD.TXT", "kChineseTrad", 0x02,
         {"Big5", "windows-950", "ibm-950_P110-1999", "ibm-1373_P100-2002", "Big5-HKSCS"}},
        {"MacKorean", "KOREAN.TXT", "kKorean", 0x03, {"EUC-KR", "windows-949", "ibm-1363_P11B-1998"}},
        {"MacChineseSimp", "CHINSIMP.TXT", "kChineseSimp", 0x19,
         {"GB2312", "windows-936", "ibm-1383_P110-1999", "GBK"}},
    };
    std::ostringstream out;
    out << "// Generated by tools/mac-encodings/generate-multibyte-tables from Apple's published mapping tables of the "
           "Mac\n// multi-byte encodings, as perl's Encode carries them: do not edit, make it again. Each table is an "
           "ICU converter\n// and every byte and pair where Apple's table differs from it: the code (a byte, or lead "
           "<< 8 | trail), the\n// number of characters Apple's table gives it and those characters, or 0 and the number of codes from it on that\n// Apple's table leaves unmapped.\n"
           "#include \"VeyraCore/PropertyList/MacMultiByteTables.hpp\"\n\n"
           "namespace veyra::propertylist::macmultibyte {\n\nnamespace {\n";
    std::ostringstream tables;
    for (const auto& encoding : encodings) {
        const Table apple = appleTable(folder + "/" + encoding.perlName + ".dump");
        std::string best;
        std::vector<Difference> fewest;
        for (const char* base : encoding.bases) {
            const Table icu = icuTable(base);
            auto list = differences(apple, icu);
            const std::size_t weight = stream(list).size(), bestWeight = stream(fewest).size();
            std::cerr << encoding.perlName << " from " << base << ": " << list.size() << " differences\n";
            if (best.empty() || weight < bestWeight) {
                best = base;
                fewest = std::move(list);
            }
        }
        // The check: the converter and the differences give Apple's table, byte for byte and pair for pair.
        const auto numbers = stream(fewest);
        const Table made = applied(icuTable(best.c_str()), numbers);
        if (made.single != apple.single || made.pairs != apple.pairs) {
            std::cerr << encoding.perlName << ": the differences do not give Apple's table\n";
            return 1;
        }
        UErrorCode error = U_ZERO_ERROR;
        const std::string canonical = ucnv_getAlias(best.c_str(), 0, &error);
        out << "\n// " << encoding.perlName << " (" << encoding.appleTable << "): ICU's " << canonical << " and "
            << fewest.size() << " bytes and pairs where Apple's differs.\nconstexpr char32_t " << encoding.constant << "[] = {\n";
        std::string line = "   ";
        for (std::size_t index = 0; index < numbers.size();) {
            const std::size_t length = 2 + (numbers[index + 1] == 0 ? 1 : numbers[index + 1]);
            std::string entry = " " + hex(numbers[index]) + ", " + std::to_string(numbers[index + 1]) + ",";
            for (std::size_t at = index + 2; at < index + length; ++at)
                entry += " " + (numbers[index + 1] == 0 ? std::to_string(numbers[at]) : hex(numbers[at])) + ",";
            index += length;
            if (line.size() + entry.size() > 118) {
                out << line << "\n";
                line = "   ";
            }
            line += entry;
        }
        out << line << "\n};\n";
        tables << "    {" << hex(encoding.number) << ", \"" << canonical << "\", " << encoding.constant << ", std::size("
               << encoding.constant << ")},\n";
        std::cerr << encoding.perlName << ": ICU's " << canonical << " and " << fewest.size() << " differences\n";
    }
    out << "\n}  // namespace\n\nstd::span<const Table> tables() {\n    static constexpr Table kTables[] = {\n"
        << tables.str() << "    };\n    return kTables;\n}\n\n}  // namespace veyra::propertylist::macmultibyte\n";
    std::ofstream(argv[2]) << out.str();
    return 0;
}
