#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>

// ISO-2022-JP-3's two-byte character sets, each kept as what it starts from and the pairs where it differs
// (ISO2022JP3Tables.cpp, made by tools/mac-encodings/generate-iso2022jp3-table).
namespace veyra::propertylist::iso2022jp3 {

struct Set {
    const char* icuConverter;      // the ICU converter, read in EUC form, it starts from; or none
    int baseSet;                   // else the set before it that it starts from; or none (-1)
    const char32_t* runs;          // as ISO2022JP3Tables.cpp says
    std::size_t runCount;
    const char32_t* sequences;     // the pairs giving two characters: a code and its characters
    std::size_t sequenceCount;
};

// An escape sequence designating a two-byte set (the bytes after ESC) and the set.
struct Designation {
    const char* escape;
    std::size_t set;
};

std::span<const Set> sets();
std::span<const Designation> designations();

}  // namespace veyra::propertylist::iso2022jp3
