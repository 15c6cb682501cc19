#include "VeyraCore/Models/SignerKind.hpp"

#include "VeyraCore/Support/RawValues.hpp"

namespace veyra {

namespace {

constexpr RawValueTable<SignerKind, 6> kSignerKindTexts = {{
    {SignerKind::developerID, "developerID"},
    {SignerKind::appStore, "appStore"},
    {SignerKind::apple, "apple"},
    {SignerKind::adhoc, "adhoc"},
    {SignerKind::unsigned_, "unsigned"},
    {SignerKind::unknown, "unknown"},
}};

}  // namespace

std::string rawValue(SignerKind kind) { return rawValueIn(kSignerKindTexts, kind); }
std::optional<SignerKind> parseSignerKind(std::string_view text) { return parseRawValueIn(kSignerKindTexts, text); }

}  // namespace veyra
