#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace veyra {

// Unicode-aware text helpers on UTF-8. Invalid UTF-8 sequences become U+FFFD in the results.

// Strips the Unicode space separators (general category Zs) and the tab from both ends; line ends stay.
std::string trimmingWhitespace(std::string_view text);
// Strips the space separators, the tab and the line ends (U+000A to U+000D, U+0085, U+2028, U+2029) from both ends.
std::string trimmingWhitespaceAndNewlines(std::string_view text);
// Lower case by the Unicode default case mapping, whatever the user's locale ("İ" gives "i̇", not "i").
std::string lowercased(std::string_view text);

}  // namespace veyra
