#pragma once

#include <span>
#include <string_view>

#include "VeyraCore/PropertyList/DeclaredEncoding.hpp"

// Apple's mapping tables of the single-byte Mac encodings (and VISCII), as MacSingleByteTables.cpp holds them; that
// file is written by tools/mac-encodings/generate-single-byte.py.
namespace veyra::propertylist::macsinglebyte {

// A byte's entry: its character, kUnmapped, or kSequence plus an index into kSequences.
inline constexpr char16_t kUnmapped = 0xFFFF;
inline constexpr char16_t kSequence = 0xD800;

// The characters Apple maps one byte to where it maps it to more than one.
extern const std::u16string_view kSequences[];

struct Table {
    EncodingNumber encoding;
    const char16_t* low;  // bytes 0x00-0x7F, or nullptr where they are the controls and ASCII
    char16_t high[128];   // bytes 0x80-0xFF
};

// Two bytes Apple maps as one (the ISCII-based encodings' nukta, halant and avagraha pairs).
struct BytePair {
    EncodingNumber encoding;
    unsigned char lead;
    unsigned char trail;
    std::u16string_view characters;
};

std::span<const Table> tables();
std::span<const BytePair> pairs();

}  // namespace veyra::propertylist::macsinglebyte
