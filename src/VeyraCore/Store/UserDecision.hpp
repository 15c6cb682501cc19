#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veyra {

// The user's answer to a permission request.
enum class UserDecision { allowed, denied, unknown };

std::string rawValue(UserDecision value);
std::optional<UserDecision> parseUserDecision(std::string_view text);

}  // namespace veyra
