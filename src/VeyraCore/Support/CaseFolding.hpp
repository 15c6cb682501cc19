#pragma once

#include <string_view>

namespace veyra {

// True when the two UTF-8 texts are equal once their letter case is folded by the Unicode default rules
// ("Safari" and "SAFARI", "Straße" and "STRASSE"). Invalid UTF-8 compares as U+FFFD.
bool equalsIgnoringCase(std::string_view a, std::string_view b);
// True when `needle` occurs in `text` once the letter case of both is folded the same way ("Firefox Developer
// Edition" contains "firefox"). The empty needle occurs in every text.
bool containsIgnoringCase(std::string_view text, std::string_view needle);

}  // namespace veyra
