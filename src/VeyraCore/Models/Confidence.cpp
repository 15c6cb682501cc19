#include "VeyraCore/Models/Confidence.hpp"

#include "VeyraCore/Support/RawValues.hpp"

namespace veyra {

namespace {

constexpr RawValueTable<Confidence, 3> kTexts = {{
    {Confidence::low, "low"},
    {Confidence::medium, "medium"},
    {Confidence::high, "high"},
}};

}  // namespace

std::string rawValue(Confidence value) { return rawValueIn(kTexts, value); }
std::optional<Confidence> parseConfidence(std::string_view text) { return parseRawValueIn(kTexts, text); }

}  // namespace veyra
