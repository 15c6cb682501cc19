/*
 * Converts each evidence weight to its JSON text and back through one shared table, so both
 * directions agree.
 */
#include "VeyraCore/Models/EvidenceWeight.hpp"

#include "VeyraCore/Support/RawValues.hpp"

namespace veyra {

namespace {

// Six rows, one per case, listed heaviest first like the enum; a new weight needs its row here.
constexpr RawValueTable<EvidenceWeight, 6> kTexts = {{
    {EvidenceWeight::decisive, "decisive"},
    {EvidenceWeight::critical, "critical"},
    {EvidenceWeight::high, "high"},
    {EvidenceWeight::medium, "medium"},
    {EvidenceWeight::low, "low"},
    {EvidenceWeight::base, "base"},
}};

}  // namespace

std::string rawValue(EvidenceWeight value) { return rawValueIn(kTexts, value); }
std::optional<EvidenceWeight> parseEvidenceWeight(std::string_view text) { return parseRawValueIn(kTexts, text); }

}  // namespace veyra
