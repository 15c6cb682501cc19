#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "VeyraCore/PropertyList/DeclaredEncoding.hpp"

// The Mac multi-byte encodings macOS converts with Apple's own converters, which ICU does not carry: MacJapanese,
// MacChineseTrad, MacKorean and MacChineseSimp, each as Apple's published mapping table says.
namespace veyra::propertylist {

bool isMacMultiByteEncoding(EncodingNumber encoding);

// The bytes as UTF-8, each byte or pair as the characters Apple's table gives it (a sequence where it gives one,
// its transcoding hints and private-use marks included); absent where a byte or pair is left unmapped or a lead
// byte ends the bytes.
std::optional<std::string> convertedFromMacMultiByte(EncodingNumber encoding, std::string_view bytes);

}  // namespace veyra::propertylist
