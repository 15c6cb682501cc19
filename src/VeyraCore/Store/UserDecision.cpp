/*
 * Converts each UserDecision to its text and back through one shared table, so the two directions
 * always agree.
 */
#include "VeyraCore/Store/UserDecision.hpp"

#include "VeyraCore/Support/RawValues.hpp"

namespace veyra {

namespace {

// One entry for each of the three enumerators.
constexpr RawValueTable<UserDecision, 3> kTexts = {{
    {UserDecision::allowed, "allowed"},
    {UserDecision::denied, "denied"},
    {UserDecision::unknown, "unknown"},
}};

}  // namespace

std::string rawValue(UserDecision value) { return rawValueIn(kTexts, value); }
std::optional<UserDecision> parseUserDecision(std::string_view text) { return parseRawValueIn(kTexts, text); }

}  // namespace veyra
