// Writes src/VeyraCore/PropertyList/ISO2022JP3Tables.cpp from the two-byte character sets of ISO-2022-JP-3 as
// glibc's iconv converts them on the machine that runs it: every pair of bytes 0x21-0x7E after each escape sequence
// that designates a two-byte set (ESC $ @ and ESC $ B, JIS X 0208; ESC $ ( O and ESC $ ( Q, JIS X 0213's first
// plane; ESC $ ( P, its second). Sets that convert every pair alike are kept once. Each set is kept as what it starts
// from (an ICU converter read in EUC form, the one of those tried that leaves the fewest differences, or a set
// kept before it) and the pairs where it differs, checked to give iconv's conversion of every pair exactly.
// Run through generate-iso2022jp3-table, which builds it.
#include <iconv.h>
#include <unicode/ucnv.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Characters = std::optional<std::u32string>;  // absent: unmapped
using Table = std::vector<Characters>;             // (lead - 0x21) * 94 + trail - 0x21

constexpr unsigned kCells = 94;

unsigned codeOf(unsigned index) { return (0x21 + index / kCells) << 8 | (0x21 + index % kCells); }

std::u32string decodedUTF8(const std::string& bytes) {
    std::u32string text;
    for (std::size_t at = 0; at < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (int extra = 1; extra < length; ++extra) c = c << 6 | (static_cast<unsigned char>(bytes[at + extra]) & 0x3F);
        text.push_back(c);
        at += static_cast<std::size_t>(length);
    }
    return text;
}

// What glibc's iconv gives the bytes, converted whole from ISO-2022-JP-3; absent where it refuses them.
Characters iconvConverted(iconv_t converter, const std::string& bytes) {
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    std::string in = bytes;
    char out[64];
    char* inAt = in.data();
    char* outAt = out;
    std::size_t inLeft = in.size(), outLeft = sizeof out;
    if (iconv(converter, &inAt, &inLeft, &outAt, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0)
        return std::nullopt;
    if (iconv(converter, nullptr, nullptr, &outAt, &outLeft) == static_cast<std::size_t>(-1)) return std::nullopt;
    return decodedUTF8(std::string(out, static_cast<std::size_t>(outAt - out)));
}

Table iconvTable(const std::string& escape) {
    const iconv_t converter = iconv_open("UTF-8", "ISO-2022-JP-3");
    if (converter == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv has no ISO-2022-JP-3");
    Table table(kCells * kCells);
    for (unsigned index = 0; index < table.size(); ++index) {
        const unsigned code = codeOf(index);
        table[index] = iconvConverted(converter, "\x1B" + escape + static_cast<char>(code >> 8) +
                                                     static_cast<char>(code & 0xFF) + "\x1B(B");
    }
    iconv_close(converter);
    return table;
}

// ICU's converter read in EUC form: each pair with both bytes' high bits set, as one character.
std::optional<Table> icuTable(const char* name) {
    UErrorCode error = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(name, &error);
    if (U_FAILURE(error)) return std::nullopt;
    ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
    Table table(kCells * kCells);
    for (unsigned index = 0; index < table.size(); ++index) {
        const unsigned code = codeOf(index) | 0x8080;
        const char in[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
        ucnv_reset(converter);
        error = U_ZERO_ERROR;
        const char* source = in;
        const UChar32 character = ucnv_getNextUChar(converter, &source, in + 2, &error);
        if (U_SUCCESS(error) && source == in + 2) table[index] = std::u32string(1, static_cast<char32_t>(character));
    }
    ucnv_close(converter);
    return table;
}

// The differences as the converter reads them. Runs: a code, the number of codes from it on and each one's
// character, or a code, 0 and the number of codes from it on left unmapped. Sequences: a code and its two characters.
struct Differences {
    std::vector<char32_t> runs;
    std::vector<char32_t> sequences;
    std::size_t count = 0;
    std::size_t weight() const { return runs.size() + sequences.size(); }
};

Differences differences(const Table& wanted, const Table& base) {
    Differences out;
    for (unsigned index = 0; index < wanted.size();) {
        if (wanted[index] == base[index]) {
            ++index;
            continue;
        }
        if (wanted[index] && wanted[index]->size() != 1) {
            if (wanted[index]->size() != 2) throw std::runtime_error("a pair giving more than two characters");
            out.sequences.insert(out.sequences.end(), {codeOf(index), (*wanted[index])[0], (*wanted[index])[1]});
            ++out.count;
            ++index;
            continue;
        }
        const bool mapped = wanted[index].has_value();
        unsigned end = index + 1;
        // A run stays within its row, and holds codes alike: each mapped to one character, or each unmapped.
        while (end < wanted.size() && end % kCells != 0 && wanted[end] != base[end] && wanted[end].has_value() == mapped &&
               (!mapped || wanted[end]->size() == 1))
            ++end;
        out.runs.push_back(codeOf(index));
        if (mapped) {
            out.runs.push_back(end - index);
            for (unsigned at = index; at < end; ++at) out.runs.push_back((*wanted[at])[0]);
        } else {
            out.runs.push_back(0);
            out.runs.push_back(end - index);
        }
        out.count += end - index;
        index = end;
    }
    return out;
}

unsigned indexOf(char32_t code) { return ((code >> 8) - 0x21) * kCells + (code & 0xFF) - 0x21; }

// The converter's reading of the differences over a base, as the check.
Table applied(Table base, const Differences& differences) {
    const auto& runs = differences.runs;
    for (std::size_t at = 0; at < runs.size();) {
        const unsigned first = indexOf(runs[at]);
        if (runs[at + 1] == 0) {
            for (unsigned offset = 0; offset < runs[at + 2]; ++offset) base[first + offset].reset();
            at += 3;
        } else {
            for (unsigned offset = 0; offset < runs[at + 1]; ++offset)
                base[first + offset] = std::u32string(1, runs[at + 2 + offset]);
            at += 2 + runs[at + 1];
        }
    }
    for (std::size_t at = 0; at < differences.sequences.size(); at += 3)
        base[indexOf(differences.sequences[at])] =
            std::u32string{differences.sequences[at + 1], differences.sequences[at + 2]};
    return base;
}

std::string hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

void written(std::ostream& out, const std::vector<char32_t>& numbers, bool runs) {
    std::string line = "   ";
    for (std::size_t index = 0; index < numbers.size();) {
        std::size_t length = 3;
        if (runs && numbers[index + 1] != 0) length = 2 + numbers[index + 1];
        std::string entry;
        for (std::size_t at = index; at < index + length; ++at) {
            const bool count = runs && (at == index + 1 || (at == index + 2 && numbers[index + 1] == 0));
            const std::string number = count ? std::to_string(numbers[at]) : hex(numbers[at]);
            if (line.size() + entry.size() + number.size() + 2 > 118) {
                out << line << entry << "\n";
                line = "   ";
                entry.clear();
            }
            entry += " " + number + ",";
        }
        line += entry;
        index += length;
    }
    if (line.size() > 3) out << line << "\n";
}

struct Kept {
    std::string constant;
    std::string what;
    Table table;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: ISO2022JP3TableGenerator OUTPUT\n";
        return 2;
    }
    struct Designation {
        std::string escape;
        std::string printed;
        std::string what;
        std::string constant;
    };
    const std::vector<Designation> designations = {
        {"$@", "ESC $ @", "JIS X 0208", "kJISX0208"},
        {"$B", "ESC $ B", "JIS X 0208", "kJISX0208"},
        {"$(O", "ESC $ ( O", "JIS X 0213's first plane", "kJISX0213Plane1"},
        {"$(Q", "ESC $ ( Q", "JIS X 0213's first plane as of 2004", "kJISX0213Plane1Of2004"},
        {"$(P", "ESC $ ( P", "JIS X 0213's second plane", "kJISX0213Plane2"},
    };
    const std::vector<const char*> icuBases = {"EUC-JP", "ibm-954_P101-2007", "ibm-33722_P120-1999",
                                               "ibm-33722_P12A_P12A-2009_U2", "ibm-5050"};
    std::vector<Table> tables;
    for (const auto& designation : designations) tables.push_back(iconvTable(designation.escape));
    std::vector<Kept> kept;
    std::ostringstream sets, escapes, out;
    for (std::size_t number = 0; number < designations.size(); ++number) {
        const auto& designation = designations[number];
        const Table& wanted = tables[number];
        std::string designatedBy;
        for (std::size_t other = 0; other < designations.size(); ++other)
            if (tables[other] == wanted)
                designatedBy += (designatedBy.empty() ? "" : " and ") + designations[other].printed;
        std::size_t mapped = 0;
        for (const auto& cell : wanted) mapped += cell.has_value();
        std::size_t same = kept.size();
        for (std::size_t index = 0; index < kept.size(); ++index)
            if (kept[index].table == wanted) same = index;
        if (same == kept.size()) {
            // A new set: from the base leaving the fewest differences.
            std::string baseName = "Nothing to start from";
            std::string baseSource = "nullptr, -1";
            Differences best = differences(wanted, Table(kCells * kCells));
            Table bestBase(kCells * kCells);
            for (const char* name : icuBases) {
                const auto base = icuTable(name);
                if (!base) continue;
                auto list = differences(wanted, *base);
                std::cerr << designation.printed << " from ICU's " << name << ": " << list.count << " differences\n";
                if (list.weight() < best.weight()) {
                    UErrorCode error = U_ZERO_ERROR;
                    const std::string canonical = ucnv_getAlias(name, 0, &error);
                    best = std::move(list);
                    bestBase = *base;
                    baseName = "ICU's " + canonical;
                    baseSource = "\"" + canonical + "\", -1";
                }
            }
            for (std::size_t index = 0; index < kept.size(); ++index) {
                auto list = differences(wanted, kept[index].table);
                std::cerr << designation.printed << " from " << kept[index].what << ": " << list.count << " differences\n";
                if (list.weight() < best.weight()) {
                    best = std::move(list);
                    bestBase = kept[index].table;
                    baseName = kept[index].what;
                    baseSource = "nullptr, " + std::to_string(index);
                }
            }
            if (applied(bestBase, best) != wanted) {
                std::cerr << designation.printed << ": the differences do not give iconv's table\n";
                return 1;
            }
            out << "\n// " << designation.what << ", designated by " << designatedBy << ": " << mapped << " pairs;\n// "
                << baseName << " and the " << best.count << " pairs where it differs, " << best.sequences.size() / 3
                << " of them giving two characters.\n";
            out << "constexpr char32_t " << designation.constant << "Runs[] = {\n";
            written(out, best.runs, true);
            out << "};\n";
            if (!best.sequences.empty()) {
                out << "constexpr char32_t " << designation.constant << "Sequences[] = {\n";
                written(out, best.sequences, false);
                out << "};\n";
            }
            sets << "        {" << baseSource << ", " << designation.constant << "Runs, std::size(" << designation.constant
                 << "Runs),\n         ";
            if (best.sequences.empty()) sets << "nullptr, 0},\n";
            else sets << designation.constant << "Sequences, std::size(" << designation.constant << "Sequences)},\n";
            kept.push_back({designation.constant, designation.what, wanted});
            std::cerr << designation.printed << ": " << mapped << " pairs, " << baseName << " and " << best.count
                      << " differences\n";
        } else {
            std::cerr << designation.printed << ": as " << kept[same].what << "\n";
        }
        std::string escaped;
        for (const char c : designation.escape) escaped += c;
        escapes << "        {\"" << escaped << "\", " << same << "},\n";
    }
    std::ofstream file(argv[1]);
    file << "// Generated by tools/mac-encodings/generate-iso2022jp3-table from ISO-2022-JP-3's two-byte sets as glibc's "
            "iconv\n// converts them: do not edit, make it again. Each set is what it starts from (an ICU converter "
            "read in EUC form,\n// or a set before it) and the pairs where it differs: runs of a code (lead << 8 | "
            "trail), the number of codes from\n// it on and each one's character, or the code, 0 and the number of "
            "codes from it on left unmapped; then the pairs\n// giving two characters, each a code and its "
            "characters.\n"
            "#include \"VeyraCore/PropertyList/ISO2022JP3Tables.hpp\"\n\n"
            "namespace veyra::propertylist::iso2022jp3 {\n\nnamespace {\n"
         << out.str() << "\n}  // namespace\n\nstd::span<const Set> sets() {\n    static constexpr Set kSets[] = {\n"
         << sets.str() << "    };\n    return kSets;\n}\n\nstd::span<const Designation> designations() {\n"
         << "    static constexpr Designation kDesignations[] = {\n"
         << escapes.str() << "    };\n    return kDesignations;\n}\n\n}  // namespace veyra::propertylist::iso2022jp3\n";
    return 0;
}
