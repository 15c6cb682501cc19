#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veyra {

// How a check came out. `skipped`: the check did not apply or could not run; `error`: it failed or ran out of
// time; the others are the check's own verdict on what it found.
enum class EvidenceStatus { pass, warn, fail, info, neutral, skipped, error };

std::string rawValue(EvidenceStatus status);
std::optional<EvidenceStatus> parseEvidenceStatus(std::string_view text);

}  // namespace veyra
