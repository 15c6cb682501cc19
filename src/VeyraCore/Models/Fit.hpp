#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veyra {

// Whether the requested permission fits what the program is for.
enum class Fit { matches, unusual, mismatch };

std::string rawValue(Fit value);
std::optional<Fit> parseFit(std::string_view text);

}  // namespace veyra
