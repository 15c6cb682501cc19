#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VeyraCore/Support/Coding.hpp"
#include "VeyraCore/Models/EvidenceItem.hpp"
#include "VeyraCore/Models/HardScoreResult.hpp"
#include "VeyraCore/Support/Hashing.hpp"
#include "VeyraCore/Models/HistorySummary.hpp"
#include "VeyraCore/Models/PermissionPrompt.hpp"
#include "VeyraCore/Models/Subject.hpp"
#include "VeyraCore/Models/SubjectCandidate.hpp"

namespace veyra {

// Everything an analyst is shown about one scan.
struct EvidenceBundle {
    PermissionPrompt prompt{};
    std::optional<Subject> subject{};
    std::vector<SubjectCandidate> candidates{};
    std::vector<EvidenceItem> evidence{};  // in the scan's evidence order
    HardScoreResult hardScore{};
    std::map<std::string, std::string> claims{};  // what the program says about itself
    std::vector<std::string> hostileFields{};     // dotted paths of fields whose text the program wrote
    std::optional<HistorySummary> history{};
    std::string answerLanguage{};

    // The constructor's fields: claims left out are computed with claimsFor from prompt, subject and evidence.
    struct Fields {
        PermissionPrompt prompt{};
        std::optional<Subject> subject{};
        std::vector<SubjectCandidate> candidates{};
        std::vector<EvidenceItem> evidence{};
        HardScoreResult hardScore{};
        std::optional<std::map<std::string, std::string>> claims{};
        std::vector<std::string> hostileFields{};
        std::optional<HistorySummary> history{};
        std::string answerLanguage{};
    };
    static EvidenceBundle make(Fields fields);

    // The program's claims: "requester_name", and when their sources exist "display_name", "bundle_id",
    // "version", "usage_description", "usage_descriptions".
    static std::map<std::string, std::string> claimsFor(const PermissionPrompt& prompt,
                                                        const std::optional<Subject>& subject,
                                                        const std::vector<EvidenceItem>& evidence);

    // "prompt.title", "prompt.body", "prompt.requesterName", "subject.displayName", "subject.bundleID",
    // "subject.version", "subject.path", "subject.bundlePath", "candidates", "evidence[key=info_plist].summary",
    // "evidence[key=info_plist].facts", the summaries and facts of the quarantine, location, persistence and
    // parent_chain items (the quarantine agent, folder and launch list names, the launching programs' names),
    // "hardScore.reasons.params", "claims".
    static const std::vector<std::string>& defaultHostileFields();

    // Bounds on the texts the program under review wrote, in the copy an analyst gets: each text keeps at most
    // `subjectTextLimit` characters (Unicode scalars) and all of them together at most `subjectTextBudget`; a text
    // cut short ends in `cutMark`. The agents get the whole prompt as one argument, which the system refuses past
    // 128 KiB, so no program can make its own analysis impossible by writing long texts.
    static constexpr std::size_t subjectTextLimit = 2000;
    static constexpr std::size_t subjectTextBudget = 16000;
    static constexpr std::string_view cutMark = "\u2026 (cut)";

    // The bound on the copy an analyst gets, in the bytes it prints in (`printedForModel`): the caps above count
    // characters of some texts, while the printer writes six bytes for a control character and other texts the
    // program chooses (its launch lists' names, its folders' names, its quarantine agent) have no cap. Past it the
    // longest of the program's texts is cut first, down to the length of the next longest, until the copy fits.
    static constexpr std::size_t modelCopyByteLimit = 96 * 1024;
    // Stands for the entries of a list that were left out: ", and 12 more".
    static std::string moreMark(std::size_t count);

    // The copy sent to an analyst: the home folder, where it stands as a whole path, becomes "~" in the prompt's
    // title and body, the subject's and candidates' paths, the item summaries, the fact values, the claim values
    // and the hard score's reason parameters; every item loses its raw output and the usage-description facts (they
    // travel only as claims). Then the program's own texts are bounded: the prompt's title, requester name and
    // body, the subject's names, identifier, version and paths, the claims (the usage-description list line by
    // line), the Info.plist item's summary and facts, every item's bundle identifier and version, and the
    // candidates' paths, in that order, each within what the ones before it left of the budget. Last, when the copy
    // prints in more than `modelCopyByteLimit` bytes, every text that comes from the program (the ones above, every
    // item's summary and fact values, the reasons' parameters, the prompt's phrase and target, the publisher name
    // of the history) takes part in the cut, longest first; a text cut short ends in `cutMark`, and the persistence
    // item's list of hits keeps its first hits followed by `moreMark`. The record keeps every text whole.
    EvidenceBundle redactedForModel(std::string_view homeDirectory) const;

    // The bundle as an analyst's model reads it: pretty JSON with sorted keys, dates as seconds since 2001-01-01,
    // bytes that are not UTF-8 as U+FFFD; "{}" when it cannot be encoded and "null" when it cannot be printed.
    std::string printedForModel() const;

    friend bool operator==(const EvidenceBundle&, const EvidenceBundle&) = default;
    std::size_t hash() const;

    JSONValue toJSON(const CodingOptions& options = {}) const;
    static EvidenceBundle fromJSON(const JSONValue& value, const CodingOptions& options = {});
};

}  // namespace veyra

VEYRA_STD_HASH(veyra::EvidenceBundle);
