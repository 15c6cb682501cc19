#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VeyraCore/Analyst/AnalysisEvent.hpp"
#include "VeyraCore/Analyst/Analyst.hpp"
#include "VeyraCore/Analyst/ToolRegistry.hpp"
#include "VeyraCore/Models/EvidenceItem.hpp"
#include "VeyraCore/Models/HistorySummary.hpp"
#include "VeyraCore/Models/PermissionPrompt.hpp"
#include "VeyraCore/Models/Subject.hpp"
#include "VeyraCore/Platform/BundleInfo.hpp"
#include "VeyraCore/Scan/ScanEnvironment.hpp"
#include "VeyraCore/Scan/ScanEvent.hpp"
#include "VeyraCore/Store/ScanRecord.hpp"
#include "VeyraCore/Support/Date.hpp"
#include "VeyraCore/Support/UUID.hpp"

namespace veyra {

// The clocks of a scan: the wall clock for stored times and "now", the monotonic clock for elapsed times in log
// lines. Empty functions mean the system's clocks; tests pass their own.
struct ScanClock {
    std::function<Date()> now{};
    std::function<std::chrono::steady_clock::time_point()> monotonic{};
};

// Drives one scan from a parsed permission prompt to a finished, stored record, reporting each step as a
// ScanEvent; also the analysis an embedding application asks for later, the slow checks on request, and
// follow-up questions about a scanned program. The pipeline holds its environment and its clocks, and remembers
// the file digests and the subject's bundle facts of its latest scans, so that the slow checks asked for after a
// scan hash no file its fast checks already hashed, and go by the same facts; two scans never meet inside it
// otherwise. Every operation blocks until it is done and may be called from any thread; the event handlers may be
// called from several threads at once.
class ScanPipeline {
public:
    explicit ScanPipeline(ScanEnvironment environment, ScanClock clock = {});

    const ScanEnvironment& environment() const { return environment_; }

    // The whole scan: resolve (or take the preset subject), collect, re-derive the history item, score, compose
    // the headline, save, then a cached verdict, a skip rule or the analyst, and finish. Never fails: every path
    // ends with a finished, saved record, which is returned and is the payload of the last event.
    // `presetBundle`: the facts of the preset subject's bundle as they were read to make it, which every check then
    // goes by; without them the subject's bundle is read once before the checks.
    ScanRecord run(const PermissionPrompt& prompt, const std::optional<Subject>& presetSubject,
                   const ScanEventHandler& onEvent, const std::optional<BundleInfo>& presetBundle = std::nullopt) const;

    // Asks the analyst about a record on request (the automatic-asking, system-component and trusted-publisher
    // rules do not apply, local-only mode and the budget do). Never fails: an analysis that cannot start reports
    // `analysisFailed` or `analysisSkipped` and returns the record unchanged and unsaved.
    ScanRecord analyze(const ScanRecord& record, const ScanEventHandler& onEvent) const;

    // Runs the slow checks (8 seconds each) and appends their items, without scoring again. Emits only `evidence`
    // events. Never fails.
    ScanRecord runSlowChecks(const ScanRecord& record, const ScanEventHandler& onEvent) const;

    // Asks a follow-up question in the record's analyst session and returns the record with the question and the
    // answer appended. Throws AnalystError::notConfigured("no conversation to continue") without an analyst, a
    // session or a hard score, and passes on the analyst's own failure (nothing is saved then).
    ScanRecord chat(const ScanRecord& record, const std::string& question, const AnalysisEventHandler& onEvent) const;

    // The short identifier every log line about a scan begins with: the first eight characters of the
    // identifier's canonical text, lower-cased.
    static std::string scanID(const UUID& id);

private:
    // Sets the finish time, saves (a failure is ignored), emits `finished` and returns the finished copy.
    ScanRecord finish(ScanRecord record, const ScanEventHandler& onEvent) const;
    // "monthly budget reached" when the Claude API analyst would pass the month's budget; nothing otherwise.
    std::optional<std::string> budgetReasonToSkip(const Analyst& analyst) const;
    // The store's history of the evidence's signing team and file; nothing without a store or when it fails.
    std::optional<HistorySummary> historySummary(const std::vector<EvidenceItem>& evidence) const;
    // The analysis of one record by one analyst, updating the record in place. Never fails.
    void analyze(ScanRecord& record, Analyst& analyst, const std::optional<HistorySummary>& history,
                 const std::string& scanID, const ScanEventHandler& onEvent) const;

    // The first skip rule of a scan that applies, in order; nothing when the analyst is to be asked.
    std::optional<std::string> skipReason(const HardScoreResult& result) const;
    // The verdict of the cache that still fits this scan, with the earlier record; nothing on a miss.
    bool adoptCachedVerdict(ScanRecord& record, const std::string& scanID, const ScanEventHandler& onEvent) const;
    // The redacted evidence bundle an analyst is shown.
    EvidenceBundle bundle(const ScanRecord& record, const std::optional<HistorySummary>& history) const;
    // The tool runner of one analysis or question.
    ToolRegistry tools(const ScanRecord& record) const;
    void saveQuietly(const ScanRecord& record) const;

    Date now() const;
    std::chrono::steady_clock::time_point monotonic() const;
    int64_t elapsedSince(std::chrono::steady_clock::time_point start) const;

    // What a scan's checks share, remembered under the record's id for its slow checks.
    struct Shared {
        std::shared_ptr<ScanDigests> digests;
        std::optional<BundleInfo> bundle;  // the facts of the subject's bundle
    };
    class RecentScans;
    Shared sharedOf(const ScanRecord& record) const;

    ScanEnvironment environment_;
    ScanClock clock_;
    std::shared_ptr<RecentScans> recentScans_;  // shared by copies of the pipeline
};

}  // namespace veyra
