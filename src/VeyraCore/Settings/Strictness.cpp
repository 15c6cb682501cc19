#include "VeyraCore/Settings/Strictness.hpp"

#include "VeyraCore/Support/RawValues.hpp"

namespace veyra {
namespace {

constexpr RawValueTable<Strictness, 2> kTexts = {{
    {Strictness::standard, "standard"},
    {Strictness::strict, "strict"},
}};

}  // namespace

std::string rawValue(Strictness strictness) { return rawValueIn(kTexts, strictness); }
std::optional<Strictness> parseStrictness(std::string_view text) { return parseRawValueIn(kTexts, text); }

const std::array<Strictness, 2>& allStrictnesses() {
    static constexpr auto cases = casesIn(kTexts);
    return cases;
}

}  // namespace veyra
