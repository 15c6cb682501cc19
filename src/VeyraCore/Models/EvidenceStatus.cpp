/*
 * Converts each evidence status to its JSON text and back through one shared table, so both
 * directions always agree.
 */
#include "VeyraCore/Models/EvidenceStatus.hpp"

#include "VeyraCore/Support/RawValues.hpp"

namespace veyra {

namespace {

// One row per case, seven in all; adding a status means adding its row here, or neither direction
// will know it.
constexpr RawValueTable<EvidenceStatus, 7> kTexts = {{
    {EvidenceStatus::pass, "pass"},
    {EvidenceStatus::warn, "warn"},
    {EvidenceStatus::fail, "fail"},
    {EvidenceStatus::info, "info"},
    {EvidenceStatus::neutral, "neutral"},
    {EvidenceStatus::skipped, "skipped"},
    {EvidenceStatus::error, "error"},
}};

}  // namespace

std::string rawValue(EvidenceStatus value) { return rawValueIn(kTexts, value); }
std::optional<EvidenceStatus> parseEvidenceStatus(std::string_view text) { return parseRawValueIn(kTexts, text); }

}  // namespace veyra
