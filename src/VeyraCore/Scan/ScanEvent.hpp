#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "VeyraCore/Analyst/AnalysisEvent.hpp"
#include "VeyraCore/Models/EvidenceItem.hpp"
#include "VeyraCore/Models/HardScoreResult.hpp"
#include "VeyraCore/Models/Headline.hpp"
#include "VeyraCore/Models/Subject.hpp"
#include "VeyraCore/Models/SubjectCandidate.hpp"
#include "VeyraCore/Models/Verdict.hpp"
#include "VeyraCore/Store/ScanRecord.hpp"

namespace veyra {

// One step of a scan, reported to the caller as it happens. Neither stored nor coded.
struct ScanEvent {
    // The requester was resolved (or a preset subject taken); once per scan.
    struct Resolved {
        std::optional<Subject> subject{};
        std::vector<SubjectCandidate> candidates{};
        friend bool operator==(const Resolved&, const Resolved&) = default;
    };
    // One evidence item, as it is produced.
    struct Evidence {
        EvidenceItem item{};
        friend bool operator==(const Evidence&, const Evidence&) = default;
    };
    // The hard score and its deterministic headline; once per scan.
    struct HardScore {
        HardScoreResult result{};
        Headline headline{};
        friend bool operator==(const HardScore&, const HardScore&) = default;
    };
    // A verdict-cache hit: the earlier record whose verdict is reused.
    struct Cached {
        ScanRecord record{};
        friend bool operator==(const Cached&, const Cached&) = default;
    };
    // One progress report of the analyst.
    struct Analysis {
        AnalysisEvent event;
        friend bool operator==(const Analysis&, const Analysis&) = default;
    };
    // A verdict was adopted: from the cache, or accepted by the validator.
    struct Verdict {
        veyra::Verdict verdict{};
        friend bool operator==(const Verdict&, const Verdict&) = default;
    };
    // The validator rejected the analyst's verdict.
    struct VerdictRejected {
        std::string reason{};
        friend bool operator==(const VerdictRejected&, const VerdictRejected&) = default;
    };
    // A skip rule kept the analyst out.
    struct AnalysisSkipped {
        std::string reason{};
        friend bool operator==(const AnalysisSkipped&, const AnalysisSkipped&) = default;
    };
    // The analyst failed, or a requested analysis could not start.
    struct AnalysisFailed {
        std::string message{};
        friend bool operator==(const AnalysisFailed&, const AnalysisFailed&) = default;
    };
    // The last event of a scan and of a requested analysis: the finished record.
    struct Finished {
        ScanRecord record{};
        friend bool operator==(const Finished&, const Finished&) = default;
    };

    // The cases in their declared order.
    enum class Kind {
        resolved,
        evidence,
        hardScore,
        cached,
        analysis,
        verdict,
        verdictRejected,
        analysisSkipped,
        analysisFailed,
        finished,
    };

    std::variant<Resolved, Evidence, HardScore, Cached, Analysis, Verdict, VerdictRejected, AnalysisSkipped,
                 AnalysisFailed, Finished>
        value;

    static ScanEvent resolved(std::optional<Subject> subject, std::vector<SubjectCandidate> candidates) {
        return {Resolved{std::move(subject), std::move(candidates)}};
    }
    static ScanEvent evidence(EvidenceItem item) { return {Evidence{std::move(item)}}; }
    static ScanEvent hardScore(HardScoreResult result, Headline headline) {
        return {HardScore{std::move(result), std::move(headline)}};
    }
    static ScanEvent cached(ScanRecord record) { return {Cached{std::move(record)}}; }
    static ScanEvent analysis(AnalysisEvent event) { return {Analysis{std::move(event)}}; }
    static ScanEvent verdict(veyra::Verdict verdict) { return {Verdict{std::move(verdict)}}; }
    static ScanEvent verdictRejected(std::string reason) { return {VerdictRejected{std::move(reason)}}; }
    static ScanEvent analysisSkipped(std::string reason) { return {AnalysisSkipped{std::move(reason)}}; }
    static ScanEvent analysisFailed(std::string message) { return {AnalysisFailed{std::move(message)}}; }
    static ScanEvent finished(ScanRecord record) { return {Finished{std::move(record)}}; }

    Kind kind() const { return static_cast<Kind>(value.index()); }

    // The payload when the event is of that case, else nullptr: `if (auto* done = event.as<Finished>()) ...`.
    template <class Case>
    const Case* as() const {
        return std::get_if<Case>(&value);
    }

    friend bool operator==(const ScanEvent&, const ScanEvent&) = default;
};

// The case's name: "resolved", "evidence", "hardScore", ... "finished".
std::string rawValue(ScanEvent::Kind kind);
std::optional<ScanEvent::Kind> parseScanEventKind(std::string_view text);

// Receives a scan's events; may be called from several threads at once.
using ScanEventHandler = std::function<void(const ScanEvent&)>;

}  // namespace veyra
