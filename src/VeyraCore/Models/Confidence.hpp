#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veyra {

// How sure a rule is; ordered low < medium < high (the enumeration's own comparison).
enum class Confidence { low, medium, high };

std::string rawValue(Confidence confidence);
std::optional<Confidence> parseConfidence(std::string_view text);

}  // namespace veyra
