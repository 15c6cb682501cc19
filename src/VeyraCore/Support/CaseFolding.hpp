#pragma once

#include <string_view>

namespace veyra {

// True when the two UTF-8 texts are equal once their letter case is folded by the Unicode default rules
// ("Safari" and "SAFARI", "Straße" and "STRASSE"). Invalid UTF-8 compares as U+FFFD.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace veyra
