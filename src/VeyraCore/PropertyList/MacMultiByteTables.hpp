#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>

// Apple's mapping tables of the Mac multi-byte encodings, each kept as an ICU converter and the bytes and pairs where
// Apple's table differs from it (MacMultiByteTables.cpp, made by tools/mac-encodings/generate-multibyte-tables).
namespace veyra::propertylist::macmultibyte {

struct Table {
    std::uint32_t encoding;        // CoreFoundation's number
    const char* icuConverter;      // the converter the table starts from
    const char32_t* differences;   // as MacMultiByteTables.cpp says
    std::size_t differenceCount;
};

std::span<const Table> tables();

}  // namespace veyra::propertylist::macmultibyte
