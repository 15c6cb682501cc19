#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "VeyraCore/PropertyList/DeclaredEncoding.hpp"

// The single-byte Mac encodings macOS converts by Apple's published mapping tables (Arabic, Hebrew, Devanagari,
// Gurmukhi, Gujarati, Thai, Symbol, Dingbats, Croatian, Icelandic, Romanian, Celtic, Gaelic, Farsi, Ukrainian,
// Inuit), and VISCII, which this machine's ICU carries no converter for.
namespace veyra::propertylist {

// Whether the encoding is one of these.
bool isMacSingleByteEncoding(EncodingNumber encoding);

// The bytes as UTF-8, each byte (or byte pair Apple maps as one) turned into the character or characters its table
// gives, transcoding hints and private-use characters included; absent where a byte has no mapping.
std::optional<std::string> convertedFromMacSingleByte(EncodingNumber encoding, std::string_view bytes);

}  // namespace veyra::propertylist
