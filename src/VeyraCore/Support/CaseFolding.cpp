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

bool containsIgnoringCase(std::string_view text, std::string_view needle) {
    if (needle.empty()) return true;
    const icu::UnicodeString folded = fromUTF8(needle).foldCase(U_FOLD_CASE_DEFAULT);
    return fromUTF8(text).foldCase(U_FOLD_CASE_DEFAULT).indexOf(folded) >= 0;
}

}  // namespace veyra
