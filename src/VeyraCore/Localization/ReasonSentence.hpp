#pragma once

#include <string>
#include <string_view>

#include "VeyraCore/Localization/L10n.hpp"
#include "VeyraCore/Models/ScoreReason.hpp"

namespace veyra {

// The sentence that explains a hard-score reason, in the language of `locale`: the catalogue's "reason." followed
// by its code, chosen from the reason alone, so that whatever shows a reason shows the same sentence for it. A
// publisher not in the known list whose program is notarized (the parameter "notarized" "true") has a sentence
// that does not deny it; a reason saved before it carried the mark keeps the sentence it was shown with. The
// reason's parameters fill the placeholders; `defaults` fill those it does not carry.
std::string reasonSentence(const ScoreReason& reason, std::string_view locale, const L10n::Parameters& defaults = {});

}  // namespace veyra
