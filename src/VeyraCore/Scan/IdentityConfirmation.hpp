#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "VeyraCore/Models/EvidenceItem.hpp"
#include "VeyraCore/Models/HistorySummary.hpp"
#include "VeyraCore/Models/Subject.hpp"
#include "VeyraCore/Scan/AttributedIdentity.hpp"
#include "VeyraCore/Scan/RunningCodeFacts.hpp"
#include "VeyraCore/Settings/Strictness.hpp"
#include "VeyraCore/Store/ScanRecord.hpp"
#include "VeyraCore/Support/Date.hpp"

namespace veyra {

// Folds what the system itself knows about a request into a finished scan record: which program the privacy
// daemon attributes the request to, and whether that program's running code is the file the scan examined. A
// confirmed record is scored again, its deterministic headline composed again, an allowing verdict that the new
// score contradicts is dropped, and a verdict that stays is held to the new score by the verdict validator. Plain
// functions of their arguments (apart from reading a bundle's information in `subject`); the caller stores what
// they return. Safe from any thread.
class IdentityConfirmation {
public:
    // The resolver strategy of a corrected subject.
    static constexpr std::string_view attributionStrategy = "system_attribution";
    // Stored in `verdictRejected` when a new score drops an analyst's verdict.
    static constexpr std::string_view verdictDroppedReason = "hard evidence changed after the verdict";

    // What `apply` made of an attribution.
    struct Outcome {
        struct Confirmed {  // the attribution names the subject: the updated record
            ScanRecord record{};
            friend bool operator==(const Confirmed&, const Confirmed&) = default;
        };
        struct Corrected {  // the attribution names another program: that program as a subject
            Subject subject{};
            friend bool operator==(const Corrected&, const Corrected&) = default;
        };
        struct Unconfirmed {  // nothing to confirm with
            friend bool operator==(const Unconfirmed&, const Unconfirmed&) = default;
        };

        std::variant<Confirmed, Corrected, Unconfirmed> value;

        static Outcome confirmed(ScanRecord record) { return {Confirmed{std::move(record)}}; }
        static Outcome corrected(Subject subject) { return {Corrected{std::move(subject)}}; }
        static Outcome unconfirmed() { return {Unconfirmed{}}; }

        template <class Case>
        const Case* as() const {
            return std::get_if<Case>(&value);
        }

        friend bool operator==(const Outcome&, const Outcome&) = default;
    };

    // Confirms the record's subject with the system's attribution (and, when conclusive, the running code's
    // facts), or gives the attributed program as a corrected subject, or reports that nothing could be confirmed.
    // `now` is the time the re-composed headline is written at.
    static Outcome apply(const ScanRecord& record, const std::optional<AttributedIdentity>& attributed,
                         const std::optional<RunningCodeFacts>& running, Strictness strictness,
                         std::string_view locale, const std::optional<HistorySummary>& history,
                         Date now = std::chrono::system_clock::now());

    // Records that the system log holds no attribution for a request of a service the privacy daemon answers for,
    // and scores again. Records of other services, without subject, or already confirmed come back unchanged.
    static ScanRecord applyUnconfirmed(const ScanRecord& record, Strictness strictness, std::string_view locale,
                                       const std::optional<HistorySummary>& history,
                                       Date now = std::chrono::system_clock::now());

    // Whether the attribution names the subject. Attributed paths, when there are any, decide alone: a path equal
    // to the subject's path or bundle path, or inside one of them. Only an attribution without paths is matched by
    // its identifier: equal to the subject's bundle identifier ignoring letter case, or, as a path, equal to or
    // inside one of the subject's paths. Path comparisons are exact.
    static bool names(const Subject& subject, const AttributedIdentity& attributed);

    // The attributed program at `path` as a subject, with the facts of the bundle around it.
    static Subject subject(const AttributedIdentity& attributed, const std::string& path);

private:
    static std::string attributionRaw(const AttributedIdentity& attributed);
    // Puts the item in place of the first item with its key, or at the end.
    static void replace(const EvidenceItem& item, std::vector<EvidenceItem>& items);
    // New hard score and deterministic headline (without a history sentence) for the record's evidence.
    static void rescore(ScanRecord& record, Strictness strictness, std::string_view locale,
                        const std::optional<HistorySummary>& history, Date now);
    // Drops a verdict that calls the program legitimate or says to allow it.
    static void dropAllowingVerdict(ScanRecord& record);
    // Holds a verdict that survived the drop rules to the new score as a fresh or cached verdict is held: the
    // validator's adjusted verdict is kept, a verdict it rejects is dropped.
    static void holdVerdictToScore(ScanRecord& record);
};

}  // namespace veyra
