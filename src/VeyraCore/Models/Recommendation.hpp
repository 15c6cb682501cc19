#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veyra {

// What the user should do.
enum class Recommendation { allow, deny, investigate };

std::string rawValue(Recommendation value);
std::optional<Recommendation> parseRecommendation(std::string_view text);

}  // namespace veyra
