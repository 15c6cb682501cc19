#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "VeyraCore/Models/HardScoreResult.hpp"
#include "VeyraCore/Models/Headline.hpp"
#include "VeyraCore/Models/HistorySummary.hpp"
#include "VeyraCore/Models/PermissionPrompt.hpp"
#include "VeyraCore/Models/Subject.hpp"
#include "VeyraCore/Support/Date.hpp"

namespace veyra {

// The deterministic headline of a scan: a localised title and one sentence that explains the hard score's first
// reason, followed by a sentence about earlier scans of the same file or publisher when there were any.
struct HeadlineComposer {
    // `now` is the time the history's dates are told relative to. The headline's source is "deterministic".
    Headline headline(const HardScoreResult& result, const std::optional<Subject>& subject,
                      const PermissionPrompt& prompt, std::string_view locale,
                      const std::optional<HistorySummary>& history, Date now) const;

    // How often and how recently the same file, or else the same publisher, was checked before; nothing when
    // there is nothing to say.
    static std::optional<std::string> historyClause(const HistorySummary& summary, std::string_view locale, Date now);
};

}  // namespace veyra
