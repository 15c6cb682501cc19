#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veyra {

// The deterministic colour of a scan. No ordering is defined: compare cases for equality only.
enum class HardScore { red, amber, green };

std::string rawValue(HardScore value);
std::optional<HardScore> parseHardScore(std::string_view text);

}  // namespace veyra
