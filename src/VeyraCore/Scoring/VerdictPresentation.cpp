/*
 * Maps an analyst's verdict kind, or a hard-score result, to a title looked up through L10n::text
 * in the given locale, a symbol name and a colour role. Both public methods build their value
 * through one helper, and forHardScore refines each score using the first reason code and the
 * green-result flags.
 */
#include "VeyraCore/Scoring/VerdictPresentation.hpp"

#include "VeyraCore/Localization/L10n.hpp"

namespace veyra {

namespace {

// Only the title is localised; the symbol and colour are passed through as given.
VerdictPresentation presentation(std::string_view titleKey, std::string symbol, std::string color,
                                 std::string_view locale) {
    return VerdictPresentation{
        .title = L10n::text(titleKey, locale), .symbol = std::move(symbol), .color = std::move(color)};
}

}  // namespace

VerdictPresentation VerdictPresentation::forVerdict(VerdictKind kind, std::string_view locale) {
    switch (kind) {
        case VerdictKind::legitimate: return presentation("headline.safe", "checkmark.seal.fill", "green", locale);
        case VerdictKind::probablyLegitimate:
            return presentation("headline.probablyFine", "checkmark.circle", "green", locale);
        case VerdictKind::suspicious:
            return presentation("headline.worthALook", "exclamationmark.triangle.fill", "orange", locale);
        case VerdictKind::malicious: return presentation("headline.doNotAllow", "xmark.shield.fill", "red", locale);
        case VerdictKind::unknown:
            return presentation("headline.unresolved", "questionmark.app.dashed", "secondary", locale);
    }
    // Reached only for a value outside the enumerators the switch names; it is shown as
    // unresolved.
    return presentation("headline.unresolved", "questionmark.app.dashed", "secondary", locale);
}

VerdictPresentation VerdictPresentation::forHardScore(const HardScoreResult& result, std::string_view locale) {
    // Only the first reason is consulted. With no reasons the code is empty, so the general red or
    // amber presentation is used.
    const std::string firstCode = result.reasons.empty() ? std::string() : result.reasons.front().code;
    switch (result.score) {
        case HardScore::red:
            // Example: a red score whose first reason is "dialog.fake" gets the
            // not-a-system-dialog title. Any other first reason gets do-not-allow.
            if (firstCode == "dialog.fake")
                return presentation("headline.notSystemDialog", "xmark.shield.fill", "red", locale);
            return presentation("headline.doNotAllow", "xmark.shield.fill", "red", locale);
        case HardScore::amber:
            if (firstCode == "unresolved")
                return presentation("headline.unresolved", "questionmark.app.dashed", "secondary", locale);
            return presentation("headline.worthALook", "exclamationmark.triangle.fill", "orange", locale);
        case HardScore::green:
            // The system-component check comes first, so a result that is both a system component
            // and an official-source match shows as a system component.
            if (result.isSystemComponent) return presentation("headline.systemComponent", "apple.logo", "secondary", locale);
            if (result.matchesOfficialSource)
                return presentation("headline.safe", "checkmark.seal.fill", "green", locale);
            return presentation("headline.probablyFine", "checkmark.circle", "green", locale);
    }
    // Reached only for a score outside the enumerators the switch names; it is treated as worth a
    // look.
    return presentation("headline.worthALook", "exclamationmark.triangle.fill", "orange", locale);
}

}  // namespace veyra
