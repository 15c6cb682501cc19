#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veyra {

// Standard base64 ("A-Z a-z 0-9 + /", "=" padding) of bytes, without line breaks.
std::string base64Encoded(std::string_view bytes);

// The bytes of standard base64 text, read strictly: a multiple of four characters, all from the alphabet, with
// at most two "=" and only at the end. No white space or line break is skipped. Nothing for any other text.
std::optional<std::string> base64Decoded(std::string_view text);

// The six bits one character of the base64 alphabet stands for, or -1 for any other character ("=" included).
int base64DigitValue(char c);

}  // namespace veyra
