/*
 * Composes a scan's headline from a hard score. It takes the first reason's parameters, fills
 * "name" when they lack it, and picks the sentence from a green result's flags, else from the
 * first reason, else from a default for the score. The title comes from `VerdictPresentation`. A
 * history clause follows after a space, about the same file when it was seen before, otherwise
 * about the publisher. Dates are told relative to the given `now`, and anything under two minutes
 * old reads as "just now".
 */
#include "VeyraCore/Scoring/HeadlineComposer.hpp"

#include <chrono>
#include <optional>
#include <utility>

#include "VeyraCore/Localization/L10n.hpp"
#include "VeyraCore/Localization/ReasonSentence.hpp"
#include "VeyraCore/Scoring/RelativeDatePhrase.hpp"
#include "VeyraCore/Scoring/VerdictPresentation.hpp"

namespace veyra {

namespace {

// Anything newer than this is "just now".
constexpr auto kJustNow = std::chrono::seconds(120);

// The key of the sentence a green result's flags give, in place of its first reason's.
std::optional<std::string> flagSentenceKey(const HardScoreResult& result) {
    // Only green results use flags; a system component wins over an official source when both
    // flags are set.
    if (result.score != HardScore::green) return std::nullopt;
    if (result.isSystemComponent) return "reason.signed.apple";
    if (result.matchesOfficialSource) return "reason.manifest.match";
    return std::nullopt;
}

// The key of the sentence of a result without reasons.
std::string noReasonSentenceKey(const HardScoreResult& result) {
    switch (result.score) {
        case HardScore::red: return "reason.signature.broken";
        case HardScore::amber: return "reason.signer.unknown";
        case HardScore::green: return "reason.signed.notarized";
    }
    // This line is reached only for a score outside the three listed values.
    return "reason.signer.unknown";
}

std::string when(const std::optional<Date>& date, std::string_view locale, Date now) {
    if (!date) return "";
    // A date within 120 seconds before `now`, or any date after it, reads as "just now"; 90
    // seconds ago does, while 3 minutes ago gets a relative phrase.
    if (*date > now - kJustNow) return L10n::text("history.justNow", locale);
    return relativeDatePhrase(*date, now, locale);
}

// A missing verdict falls through to the "unknown" word.
std::string verdictWord(const std::optional<VerdictKind>& kind, std::string_view locale) {
    if (kind == VerdictKind::legitimate || kind == VerdictKind::probablyLegitimate)
        return L10n::text("history.verdict.fine", locale);
    if (kind == VerdictKind::suspicious || kind == VerdictKind::malicious)
        return L10n::text("history.verdict.flagged", locale);
    return L10n::text("history.verdict.unknown", locale);
}

}  // namespace

Headline HeadlineComposer::headline(const HardScoreResult& result, const std::optional<Subject>& subject,
                                    const PermissionPrompt& prompt, std::string_view locale,
                                    const std::optional<HistorySummary>& history, Date now) const {
    // A reason's own "name" (the imitated program's) wins over the subject's.
    L10n::Parameters parameters;
    // In a green result the first reason is a positive, so its parameters, for example
    // "publisher", feed the sentence.
    if (!result.reasons.empty()) parameters = result.reasons.front().params;
    // The fallback name is the subject's display name, else the requester named in the prompt.
    if (!parameters.contains("name")) parameters["name"] = subject ? subject->displayName : prompt.requesterName;

    std::string sentence;
    // A flag sentence receives the same parameters as a reason sentence would.
    if (const auto key = flagSentenceKey(result))
        sentence = L10n::text(*key, locale, parameters);
    else if (!result.reasons.empty())
        sentence = reasonSentence(result.reasons.front(), locale, parameters);
    else
        sentence = L10n::text(noReasonSentenceKey(result), locale, parameters);
    Headline headline{
        .title = VerdictPresentation::forHardScore(result, locale).title,
        .sentence = std::move(sentence),
        .source = "deterministic",
    };
    if (history) {
        // The clause is joined with one space; when there is no clause, the sentence is left
        // unchanged.
        if (auto clause = historyClause(*history, locale, now)) headline.sentence += " " + *clause;
    }
    return headline;
}

std::optional<std::string> HeadlineComposer::historyClause(const HistorySummary& summary, std::string_view locale,
                                                           Date now) {
    // Earlier scans of the same file take precedence; the publisher clause is used only when there
    // were none.
    if (summary.sameFileTimes >= 1) {
        std::string text = L10n::text(summary.sameFileTimes == 1 ? "history.sameFile.once" : "history.sameFile.many",
                                      locale,
                                      {{"n", std::to_string(summary.sameFileTimes)},
                                       {"when", when(summary.sameFileLastSeen, locale, now)},
                                       {"verdict", verdictWord(summary.sameFileLastVerdict, locale)}});
        // The decision is appended only when it was allowed or denied; any other decision adds
        // nothing.
        if (summary.sameFileLastDecision == UserDecision::allowed)
            text.append(" ").append(L10n::text("history.decision.allowed", locale));
        else if (summary.sameFileLastDecision == UserDecision::denied)
            text.append(" ").append(L10n::text("history.decision.denied", locale));
        return text;
    }
    // Both a count of at least one and a publisher name are needed; a missing `lastSeen` leaves
    // "when" empty.
    if (summary.timesSeen >= 1 && summary.publisherName) {
        return L10n::text(summary.timesSeen == 1 ? "history.publisher.once" : "history.publisher.many", locale,
                          {{"n", std::to_string(summary.timesSeen)},
                           {"publisher", *summary.publisherName},
                           {"when", when(summary.lastSeen, locale, now)}});
    }
    return std::nullopt;
}

}  // namespace veyra
