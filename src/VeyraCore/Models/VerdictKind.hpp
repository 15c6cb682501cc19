#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace veyra {

// An analyst's classification of a program. `probablyLegitimate` is written "probably_legitimate".
enum class VerdictKind { legitimate, probablyLegitimate, suspicious, malicious, unknown };

std::string rawValue(VerdictKind value);
std::optional<VerdictKind> parseVerdictKind(std::string_view text);

// Every case in declaration order.
const std::array<VerdictKind, 5>& allVerdictKinds();

}  // namespace veyra
