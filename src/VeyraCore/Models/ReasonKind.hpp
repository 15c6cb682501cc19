#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veyra {

// A reason that cites an evidence key, or the analyst's own reasoning.
enum class ReasonKind { evidence, inference };

std::string rawValue(ReasonKind value);
std::optional<ReasonKind> parseReasonKind(std::string_view text);

}  // namespace veyra
