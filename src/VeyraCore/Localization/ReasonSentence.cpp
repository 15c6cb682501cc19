#include "VeyraCore/Localization/ReasonSentence.hpp"

namespace veyra {

std::string reasonSentence(const ScoreReason& reason, std::string_view locale, const L10n::Parameters& defaults) {
    std::string key = "reason." + reason.code;
    const auto notarized = reason.params.find("notarized");
    if (reason.code == "publisher.unknown" && notarized != reason.params.end() && notarized->second == "true")
        key += ".notarized";
    L10n::Parameters parameters = reason.params;
    parameters.insert(defaults.begin(), defaults.end());  // the reason's own values win
    return L10n::text(key, locale, parameters);
}

}  // namespace veyra
