#pragma once

#include <string>
#include <string_view>

namespace veyra {

// Unicode-aware helpers on UTF-8 text (ICU underneath). Invalid UTF-8 is read with U+FFFD in its place.

// Trims blanks from both ends: space characters of any width (Unicode space separators) and tabs, not line ends.
std::string trimmingBlanks(std::string_view text);
// Trims blanks and line ends (line feed, carriage return, vertical tab, form feed, U+0085, U+2028, U+2029).
std::string trimmingWhitespaceAndNewlines(std::string_view text);
// Lower-cases with the language-neutral rules ("CAMERA" -> "camera").
std::string lowercased(std::string_view text);
// True when the two texts are equal once their letter case is folded ("Safari" and "SAFARI").
bool equalsIgnoringCase(std::string_view a, std::string_view b);
// The bytes read as UTF-8, each invalid sequence replaced by U+FFFD.
std::string validUTF8(std::string_view bytes);
// Replaces every occurrence of `from` (not empty) by `to`.
std::string replacingOccurrences(std::string_view text, std::string_view from, std::string_view to);

}  // namespace veyra
