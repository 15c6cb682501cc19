/*
 * Converts each recommendation to its JSON text and back through one shared table, so both
 * directions always agree.
 */
#include "VeyraCore/Models/Recommendation.hpp"

#include "VeyraCore/Support/RawValues.hpp"

namespace veyra {

namespace {

// Three rows, one per case; a new recommendation needs its row here or neither direction knows it.
constexpr RawValueTable<Recommendation, 3> kTexts = {{
    {Recommendation::allow, "allow"},
    {Recommendation::deny, "deny"},
    {Recommendation::investigate, "investigate"},
}};

}  // namespace

std::string rawValue(Recommendation value) { return rawValueIn(kTexts, value); }
std::optional<Recommendation> parseRecommendation(std::string_view text) { return parseRawValueIn(kTexts, text); }

}  // namespace veyra
