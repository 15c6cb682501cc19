/*
 * Converts each hard score colour to its JSON text and back through one shared table.
 */
#include "VeyraCore/Models/HardScore.hpp"

#include "VeyraCore/Support/RawValues.hpp"

namespace veyra {

namespace {

// Three rows, one per colour; a new colour needs its row here.
constexpr RawValueTable<HardScore, 3> kTexts = {{
    {HardScore::red, "red"},
    {HardScore::amber, "amber"},
    {HardScore::green, "green"},
}};

}  // namespace

std::string rawValue(HardScore value) { return rawValueIn(kTexts, value); }
std::optional<HardScore> parseHardScore(std::string_view text) { return parseRawValueIn(kTexts, text); }

}  // namespace veyra
