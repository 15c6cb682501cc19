#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veyra {

// How much a check counts, heaviest first. No ordering is defined: compare cases for equality only.
enum class EvidenceWeight { decisive, critical, high, medium, low, base };

std::string rawValue(EvidenceWeight weight);
std::optional<EvidenceWeight> parseEvidenceWeight(std::string_view text);

}  // namespace veyra
