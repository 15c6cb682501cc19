#include "VeyraCore/Support/CaseFolding.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace veyra {

namespace {

icu::UnicodeString fromUTF8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

}  // namespace

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return fromUTF8(a).caseCompare(fromUTF8(b), U_FOLD_CASE_DEFAULT) == 0;
}

}  // namespace veyra
