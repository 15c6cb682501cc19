#pragma once

#include <optional>
#include <string>
#include <string_view>

// ISO-2022-JP-3, which macOS converts with its own Japanese converter and ICU does not carry: escape sequences
// switch the character set and are no text. ESC ( B designates ASCII, ESC ( J JIS-Roman, ESC ( I JIS X 0201's
// half-width katakana, ESC $ @ and ESC $ B JIS X 0208, ESC $ ( O and ESC $ ( Q JIS X 0213's first plane and
// ESC $ ( P its second, each pair converted as glibc's iconv converts it (ISO2022JP3Tables.cpp).
namespace veyra::propertylist {

// The bytes as UTF-8: a pair JIS X 0213 gives two characters (a combining sequence) gives both. Control bytes, the
// space and 0x7F are themselves in every set. Absent where a pair or byte is unmapped in its set, a byte has its high
// bit set, an escape is none of those or is cut short, or a pair is cut short by an escape, a control byte or the end.
std::optional<std::string> convertedFromISO2022JP3(std::string_view bytes);

}  // namespace veyra::propertylist
