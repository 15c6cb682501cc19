/*
 * Converts each reason kind to its JSON text and back through one shared table, so both directions
 * agree.
 */
#include "VeyraCore/Models/ReasonKind.hpp"

#include "VeyraCore/Support/RawValues.hpp"

namespace veyra {

namespace {

// Two rows, one per case; a new kind needs its row here.
constexpr RawValueTable<ReasonKind, 2> kTexts = {{
    {ReasonKind::evidence, "evidence"},
    {ReasonKind::inference, "inference"},
}};

}  // namespace

std::string rawValue(ReasonKind value) { return rawValueIn(kTexts, value); }
std::optional<ReasonKind> parseReasonKind(std::string_view text) { return parseRawValueIn(kTexts, text); }

}  // namespace veyra
