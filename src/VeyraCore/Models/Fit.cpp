/*
 * Converts each fit case to its JSON text and back through one shared table.
 */
#include "VeyraCore/Models/Fit.hpp"

#include "VeyraCore/Support/RawValues.hpp"

namespace veyra {

namespace {

// Three rows, one per case; a new case needs a row here too.
constexpr RawValueTable<Fit, 3> kTexts = {{
    {Fit::matches, "matches"},
    {Fit::unusual, "unusual"},
    {Fit::mismatch, "mismatch"},
}};

}  // namespace

std::string rawValue(Fit value) { return rawValueIn(kTexts, value); }
std::optional<Fit> parseFit(std::string_view text) { return parseRawValueIn(kTexts, text); }

}  // namespace veyra
