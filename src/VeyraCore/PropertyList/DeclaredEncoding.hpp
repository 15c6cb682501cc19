#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The encoding an XML list declares (`<?xml ... encoding="NAME"?>`), resolved and applied as CoreFoundation does.
namespace veyra::propertylist {

// CoreFoundation's number for an encoding (a CFStringEncoding).
using EncodingNumber = std::uint32_t;

namespace encodings {
inline constexpr EncodingNumber macRoman = 0x0000;
inline constexpr EncodingNumber utf8 = 0x08000100;
inline constexpr EncodingNumber windowsLatin1 = 0x0500;
}  // namespace encodings

// The encoding a declared name stands for, as CoreFoundation resolves it: its own table of names (case ignored, an
// "x-mac-" prefix dropped, "iso-8859-", "cp" and "windows-" followed by a number), then ICU's aliases through the
// names the WINDOWS, JAVA and MIME standards give them, then "ms950". The name is the declaration's bytes, taken up
// to a NUL; absent for a name that stands for nothing. MacRoman's number is 0, which the XML reader takes as none.
std::optional<EncodingNumber> encodingNamed(std::string_view name);

// The bytes as UTF-8, converted from the encoding as CoreFoundation converts them (a lone surrogate in its own
// three-byte form); absent where it refuses them: a byte or sequence the encoding does not map, or an encoding it
// has no converter for.
std::optional<std::string> convertedFrom(EncodingNumber encoding, std::string_view bytes);

// The character NeXTSTEP's encoding gives a byte; 0 for the two it leaves without one (0xFE and 0xFF).
char16_t nextStepCharacter(unsigned char byte);

}  // namespace veyra::propertylist
