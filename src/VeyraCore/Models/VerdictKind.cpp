#include "VeyraCore/Models/VerdictKind.hpp"

#include "VeyraCore/Support/RawValues.hpp"

namespace veyra {

namespace {

constexpr RawValueTable<VerdictKind, 5> kTexts = {{
    {VerdictKind::legitimate, "legitimate"},
    {VerdictKind::probablyLegitimate, "probably_legitimate"},
    {VerdictKind::suspicious, "suspicious"},
    {VerdictKind::malicious, "malicious"},
    {VerdictKind::unknown, "unknown"},
}};

}  // namespace

std::string rawValue(VerdictKind value) { return rawValueIn(kTexts, value); }
std::optional<VerdictKind> parseVerdictKind(std::string_view text) { return parseRawValueIn(kTexts, text); }

const std::array<VerdictKind, 5>& allVerdictKinds() {
    static constexpr auto all = casesIn(kTexts);
    return all;
}

}  // namespace veyra
