/*
 * Runs the scan of one permission prompt. It resolves the requester to a program, collects fast
 * evidence (rebuilding the history item once the store's history is known), computes the hard
 * score and headline, and saves the record. It then takes a verdict from the cache, stops at a
 * skip rule, or asks the analyst, and saves again when finishing. Later calls on a finished record
 * request an analysis, run the slow checks with the digest holder and bundle facts kept for recent
 * scans, or continue the analyst's conversation. Each step emits ScanEvents and logs under a short
 * scan ID; store failures are logged or swallowed, never fatal to a scan.
 */
#include "VeyraCore/Scan/ScanPipeline.hpp"

#include <algorithm>
#include <cctype>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "VeyraCore/Analyst/AnalystError.hpp"
#include "VeyraCore/Analyst/VerdictValidator.hpp"
#include "VeyraCore/Evidence/CheckContext.hpp"
#include "VeyraCore/Evidence/HistoryDerivation.hpp"
#include "VeyraCore/Models/EvidenceBundle.hpp"
#include "VeyraCore/Models/Fact.hpp"
#include "VeyraCore/Scoring/HardScoreEngine.hpp"
#include "VeyraCore/Scoring/HeadlineComposer.hpp"
#include "VeyraCore/Settings/AnalysisDepth.hpp"
#include "VeyraCore/Settings/EngineChoice.hpp"
#include "VeyraCore/Settings/Strictness.hpp"
#include "VeyraCore/Support/AppLog.hpp"
#include "VeyraCore/Support/AsciiCase.hpp"
#include "VeyraCore/Support/Error.hpp"
#include "VeyraCore/Support/NumberText.hpp"
#include "VeyraCore/Support/PrintableText.hpp"

namespace veyra {

namespace {

using namespace std::chrono_literals;

// Time limit per check, set in CheckContext.timeout: the fast limit for the checks of run, the
// slow limit for runSlowChecks.
constexpr auto kFastCheckLimit = std::chrono::seconds(4);
constexpr auto kSlowCheckLimit = std::chrono::seconds(8);
// A chat follow-up is capped at this many tool calls instead of settings.maxToolCalls.
constexpr int64_t kChatToolCalls = 4;

void log(LogLevel level, std::string_view category, const std::string& message) {
    AppLog::shared().log(level, category, message);
}

// A null handler is allowed: the event is then built and dropped.
void emit(const ScanEventHandler& onEvent, ScanEvent event) {
    if (onEvent) onEvent(event);
}

// Adds b to a, stopping at the ends of the 64-bit range instead of overflowing.
int64_t saturatingAdd(int64_t a, int64_t b) {
    // On overflow, the sign of b gives the direction, since only same-signed operands can
    // overflow; e.g. a = INT64_MAX - 1 and b = 5 returns INT64_MAX instead of wrapping. Used for
    // the running token totals.
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return sum;
}

// Keys by raw value for the verdict validator; repeated keys collapse into one entry.
std::set<std::string> evidenceKeys(const std::vector<EvidenceItem>& evidence) {
    std::set<std::string> keys;
    for (const auto& item : evidence) keys.insert(item.key.rawValue);
    return keys;
}

// Log line of one evidence item: the summary only for the items that went wrong.
void logEvidence(const std::string& scanID, const EvidenceItem& item) {
    const auto head = scanID + " " + item.key.rawValue + " " + rawValue(item.status) + " in " +
                      std::to_string(item.durationMs) + " ms";
    // Failed and errored items are logged at warn with their summary made printable; every other
    // status is logged at debug with the head alone.
    if (item.status == EvidenceStatus::fail || item.status == EvidenceStatus::error) {
        log(LogLevel::warn, "evidence", head + ": " + printable(item.summary));
    } else {
        log(LogLevel::debug, "evidence", head);
    }
}

// The reason codes joined with ", ", e.g. two reasons give "A, B"; no reasons give an empty
// string.
std::string joinedCodes(const HardScoreResult& result) {
    std::string codes;
    for (const auto& reason : result.reasons) {
        if (!codes.empty()) codes += ", ";
        codes += reason.code;
    }
    return codes;
}

}  // namespace

// What the checks of the latest scans share, newest last: the digest holder and the facts of the subject's bundle,
// for the slow checks asked for after a scan. A holder keeps only the digests of finished readings (every reading
// ends before the check that started it), so a few of them cost next to nothing.
class ScanPipeline::RecentScans {
public:
    // Registers a new empty digest holder for the scan and returns it, so that the fast checks of
    // run and a later runSlowChecks for the same ID share one holder.
    std::shared_ptr<ScanDigests> make(const UUID& id, std::optional<BundleInfo> bundle) {
        auto digests = std::make_shared<ScanDigests>();
        std::lock_guard lock(mutex_);
        // Keeps at most kKept scans: the ninth scan pushes out the oldest, whose slow checks then
        // get a fresh holder from sharedOf.
        if (recent_.size() == kKept) recent_.pop_front();
        recent_.push_back({id, {digests, std::move(bundle)}});
        return digests;
    }

    // Linear search under the lock; returns a copy of the entry, so the caller's shared pointer
    // stays valid after eviction.
    std::optional<Shared> find(const UUID& id) {
        std::lock_guard lock(mutex_);
        for (const auto& [scan, shared] : recent_)
            if (scan == id) return shared;
        return std::nullopt;
    }

private:
    static constexpr std::size_t kKept = 8;
    // Guards recent_; make and find both hold it for their whole body.
    std::mutex mutex_;
    std::deque<std::pair<UUID, Shared>> recent_;
};

// recentScans_ is held by shared pointer, so copies of a pipeline share the same list of recent
// scans.
ScanPipeline::ScanPipeline(ScanEnvironment environment, ScanClock clock)
    : environment_(std::move(environment)), clock_(std::move(clock)), recentScans_(std::make_shared<RecentScans>()) {}

// The entry recorded by run when the scan is still among the recent ones; otherwise an empty
// holder and the bundle as read now.
ScanPipeline::Shared ScanPipeline::sharedOf(const ScanRecord& record) const {
    if (auto shared = recentScans_->find(record.id)) return std::move(*shared);
    // A scan this pipeline did not run: its subject's bundle is read as the subject stands now.
    std::optional<BundleInfo> bundle;
    if (record.subject && record.subject->bundlePath) bundle = BundleInfo::readOrInferred(*record.subject->bundlePath);
    return {std::make_shared<ScanDigests>(), std::move(bundle)};
}

// First eight characters of the lowercased UUID text, used to tag every log line of one scan.
std::string ScanPipeline::scanID(const UUID& id) { return id.lowercasedString().substr(0, 8); }

// An empty clock hook falls back to the system clock; the same holds for the monotonic hook below.
Date ScanPipeline::now() const { return clock_.now ? clock_.now() : std::chrono::system_clock::now(); }

std::chrono::steady_clock::time_point ScanPipeline::monotonic() const {
    return clock_.monotonic ? clock_.monotonic() : std::chrono::steady_clock::now();
}

// Whole milliseconds on the monotonic clock, truncated toward zero.
int64_t ScanPipeline::elapsedSince(std::chrono::steady_clock::time_point start) const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(monotonic() - start).count();
}

// No store means nothing is saved and nothing is logged.
void ScanPipeline::saveQuietly(const ScanRecord& record) const {
    if (!environment_.store) return;
    try {
        environment_.store->save(record);
    } catch (...) {
        // The history is best effort: a record that cannot be saved never stops a scan, but it is never lost
        // without a word either.
        log(LogLevel::error, "store",
            scanID(record.id) + " record not saved: " + printable(describe(std::current_exception())));
    }
}

ScanRecord ScanPipeline::run(const PermissionPrompt& prompt, const std::optional<Subject>& presetSubject,
                             const ScanEventHandler& onEvent, const std::optional<BundleInfo>& presetBundle) const {
    const auto& env = environment_;

    // The history store reads what it keeps while the scan resolves and checks; the first store operation waits
    // for it. Whatever fails there shows at that first operation, as if nothing had been read before.
    std::jthread warmUp;
    // The jthread joins when run returns, so run never returns before the warm-up ends; a warm-up
    // exception is swallowed so that it resurfaces at the first store operation.
    if (env.store) {
        try {
            // The store pointer is captured by value, keeping the store alive for the thread's
            // whole run.
            warmUp = std::jthread([store = env.store] {
                try {
                    store->warmUp();
                } catch (...) {
                }
            });
        } catch (const std::system_error&) {
            // No thread to be had: the first operation reads the store as it would have anyway.
        }
    }

    // The record, the start instant and the opening line.
    ScanRecord record{.id = UUID::random(), .startedAt = now(), .prompt = prompt};
    // Start instant for every "in N ms" figure of this scan's log lines.
    const auto start = monotonic();
    const auto id = scanID(record.id);
    log(LogLevel::info, "scan",
        id + " start: \u201C" + printable(prompt.requesterName) + "\u201D \u00B7 " + shortName(prompt.service) +
            " \u00B7 engine " + (env.analyst ? env.analyst->id() : std::string("none")) + " \u00B7 strictness " +
            rawValue(env.settings.strictness));

    // Resolution: the preset subject as it is, or the resolver's choice among running and installed programs.
    ResolveResult resolution;
    // A preset subject is taken without the resolver and leaves the candidate list empty.
    if (presetSubject) {
        resolution.subject = presetSubject;
    } else {
        // A resolver exception counts as no subject: the scan still scores and finishes
        // unresolved.
        try {
            resolution = env.resolver.resolve(prompt);
        } catch (...) {
            resolution = {};
        }
    }
    record.subject = resolution.subject;
    record.candidates = resolution.candidates;
    if (record.subject) {
        auto line = id + " resolved in " + std::to_string(elapsedSince(start)) + " ms: " +
                    printable(record.subject->path) + " [" + record.subject->resolver.strategy + ", " +
                    rawValue(record.subject->resolver.confidence) + "]";
        // The candidate count is logged only when there was a real choice, two or more.
        if (record.candidates.size() >= 2) line += " \u00B7 " + std::to_string(record.candidates.size()) + " candidates";
        log(LogLevel::info, "scan", line);
    } else {
        log(LogLevel::warn, "scan", id + " not resolved in " + std::to_string(elapsedSince(start)) + " ms");
    }
    // Emitted exactly once, resolved or not, before any evidence event.
    emit(onEvent, ScanEvent::resolved(record.subject, record.candidates));

    // Evidence and history, only for a resolved program.
    std::vector<EvidenceItem> evidence;
    std::optional<HistorySummary> history;
    // Without a subject, evidence stays empty and history absent; the hard score still runs on
    // that.
    if (record.subject) {
        const Subject& subject = *record.subject;
        // The subject's bundle is read once, here, outside every check's time limit; the facts a preset subject was
        // made from are taken as they are.
        std::optional<BundleInfo> bundle;
        // The preset bundle is reused only with a preset subject and a matching bundle path;
        // otherwise the bundle is read from the subject's bundle path, if it has one.
        if (presetSubject && presetBundle && presetBundle->bundlePath == subject.bundlePath) {
            bundle = presetBundle;
        } else if (subject.bundlePath) {
            bundle = BundleInfo::readOrInferred(*subject.bundlePath);
        }
        // History starts absent because it is derived from this evidence; the digest holder is
        // registered under the record's ID for later slow checks.
        CheckContext context{.prompt = prompt,
                             .settings = env.settings,
                             .publishers = env.publishers,
                             .secrets = env.secrets,
                             .history = std::nullopt,
                             .timeout = kFastCheckLimit,
                             .digests = recentScans_->make(record.id, bundle),
                             .subjectBundle = bundle};
        // Captures id and onEvent by reference, which holds because collect returns before either
        // leaves scope.
        const auto reporter = [&id, &onEvent](const EvidenceItem& item) {
            logEvidence(id, item);
            emit(onEvent, ScanEvent::evidence(item));
        };
        evidence = env.collector.collect(subject, context, false, reporter);

        auto line = id + " " + std::to_string(evidence.size()) + " fast checks in " +
                    std::to_string(elapsedSince(start)) + " ms";
        if (!evidence.empty()) {
            // The slowest item, the first one among ties; guarded by the emptiness check because
            // max_element on an empty range returns end.
            const auto slowest = std::max_element(
                evidence.begin(), evidence.end(),
                [](const EvidenceItem& a, const EvidenceItem& b) { return a.durationMs < b.durationMs; });
            line += " \u00B7 slowest " + slowest->key.rawValue + " " + std::to_string(slowest->durationMs) + " ms";
        }
        log(LogLevel::info, "scan", line);

        // History exists only with a store and is read from the signer team and hash facts of the
        // fast evidence. The first history item is then derived again with that history in the
        // context, replaced in place and emitted a second time. If no history item was collected,
        // or the derivation gives nothing, the evidence stays as collected.
        if (env.store) {
            history = historySummary(evidence);
            if (history) {
                context.history = history;
                const auto first = std::find_if(evidence.begin(), evidence.end(), [](const EvidenceItem& item) {
                    return item.key == EvidenceKey(EvidenceKey::history);
                });
                if (first != evidence.end()) {
                    if (auto rebuilt = HistoryDerivation().derive(evidence, subject, context)) {
                        *first = *rebuilt;
                        emit(onEvent, ScanEvent::evidence(*rebuilt));
                    }
                }
            }
        }
    }

    // The hard score and the deterministic headline.
    record.evidence = evidence;
    // Scored at the configured strictness; the history and resolver candidates also count, so the
    // same evidence can score differently.
    const auto result = HardScoreEngine{.strictness = env.settings.strictness}
                            .score(evidence, record.subject, prompt, history, record.candidates);
    // The headline is stamped with the current time, not the scan's start.
    const auto headline =
        HeadlineComposer().headline(result, record.subject, prompt, env.locale, history, now());
    record.hardScore = result;
    record.deterministicHeadline = headline;
    log(LogLevel::info, "scan",
        id + " " + asciiUppercased(rawValue(result.score)) + " in " + std::to_string(elapsedSince(start)) + " ms: " +
            headline.title + " \u2014 " + joinedCodes(result));
    // Emitted once per run, after all evidence events.
    emit(onEvent, ScanEvent::hardScore(result, headline));

    // The scored record is kept even if what follows never ends.
    saveQuietly(record);

    // A verdict from the cache, a skip rule, or the analyst.
    if (!adoptCachedVerdict(record, id, onEvent)) {
        // skipReason gives a reason whenever no analyst is configured, so the dereference in the
        // else branch only happens with an analyst present.
        if (const auto reason = skipReason(result)) {
            log(LogLevel::info, "scan", id + " model skipped: " + *reason);
            emit(onEvent, ScanEvent::analysisSkipped(*reason));
        } else {
            analyze(record, *env.analyst, history, id, onEvent);
        }
    }

    // finish stamps finishedAt, saves a second time and emits the finished event.
    return finish(std::move(record), onEvent);
}

// Returns true only when an earlier verdict for the same file hash and service, within the cache
// age in days, holds against this scan's score. A missing store, a missing hash, a store exception
// and an earlier record without a verdict all return false, and the analyst path runs instead.
bool ScanPipeline::adoptCachedVerdict(ScanRecord& record, const std::string& id,
                                      const ScanEventHandler& onEvent) const {
    const auto& env = environment_;
    const auto sha256 = record.sha256();
    if (!env.store || !sha256) return false;

    std::optional<ScanRecord> earlier;
    try {
        earlier = env.store->cachedVerdict(*sha256, record.prompt.service, env.settings.verdictCacheDays);
    } catch (...) {
        return false;
    }
    if (!earlier || !earlier->verdict) return false;

    // The earlier verdict judged the same file, but this scan's hard score also rests on the requester, the
    // signature's revocation, the publisher's trust and the history: it has to hold against this score.
    const auto validation =
        VerdictValidator().validate(*earlier->verdict, *record.hardScore, evidenceKeys(record.evidence));
    const auto date = iso8601(earlier->startedAt);
    // A rejected cached verdict is only logged, not stored as verdictRejected, and the skip rules
    // or the analyst take over.
    if (const auto* reason = validation.rejectionReason()) {
        log(LogLevel::info, "scan", id + " cached verdict from " + date + " no longer fits: " + *reason);
        return false;
    }

    // The validator's accepted verdict is stored, not the earlier verdict as it stood. The earlier
    // engine, model and session are copied so that chat can continue that conversation.
    const auto& verdict = *validation.acceptedVerdict();
    record.verdict = verdict;
    record.engine = earlier->engine;
    record.model = earlier->model;
    record.analystSession = earlier->analystSession;
    record.fromCache = true;
    log(LogLevel::info, "scan", id + " verdict from cache (" + date + ")");
    // Listeners see the earlier record first, then the verdict actually adopted.
    emit(onEvent, ScanEvent::cached(*earlier));
    emit(onEvent, ScanEvent::verdict(verdict));
    return true;
}

// The first rule that matches wins. E.g. with no analyst and the engine set to none, the reason is
// "AI off · evidence only"; the system-component rule is checked before the trusted-publisher
// rule, and the budget rule comes last.
std::optional<std::string> ScanPipeline::skipReason(const HardScoreResult& result) const {
    const auto& env = environment_;
    const auto& settings = env.settings;
    if (!env.analyst) return settings.engine == EngineChoice::none ? "AI off \u00B7 evidence only" : "no AI agent found";
    if (settings.localOnly && !AnalystID::isLocalOnly(env.analyst->id())) return "local-only mode";
    if (!settings.askModelAutomatically) return "AI on request only";
    if (result.isSystemComponent) return "system component signed by Apple";
    if (result.isTrustedPublisher) return "trusted publisher";
    return budgetReasonToSkip(*env.analyst);
}

// Only the claudeAPI analyst with a store has a budget. A spend that cannot be read never blocks;
// spending exactly the budget, e.g. 10 of 10 USD, already skips.
std::optional<std::string> ScanPipeline::budgetReasonToSkip(const Analyst& analyst) const {
    const auto& env = environment_;
    if (analyst.id() != AnalystID::claudeAPI || !env.store) return std::nullopt;
    double spend = 0;
    try {
        spend = env.store->monthlySpend();
    } catch (...) {
        return std::nullopt;
    }
    if (spend >= env.settings.monthlyBudgetUSD) return "monthly budget reached";
    return std::nullopt;
}

// Looks history up by the signer team ID and SHA-256 facts, each absent when no item supplied it.
// A missing store or a store exception gives no history, so the score and headline are then made
// without it.
std::optional<HistorySummary> ScanPipeline::historySummary(const std::vector<EvidenceItem>& evidence) const {
    if (!environment_.store) return std::nullopt;
    const auto facts = HardScoreEngine::mergedFacts(evidence);
    const auto fact = [&facts](const char* name) -> std::optional<std::string> {
        const auto found = facts.find(name);
        if (found == facts.end()) return std::nullopt;
        return found->second;
    };
    try {
        return environment_.store->history(fact(Fact::signerTeamID), fact(Fact::sha256));
    } catch (...) {
        return std::nullopt;
    }
}

// Every path that ends with a finished event goes through here, so the record is saved with its
// finish time before listeners see it.
ScanRecord ScanPipeline::finish(ScanRecord record, const ScanEventHandler& onEvent) const {
    record.finishedAt = now();
    saveQuietly(record);
    emit(onEvent, ScanEvent::finished(record));
    return record;
}

// A missing hard score is replaced by a default result. Without paths, redaction gets an empty
// home directory.
EvidenceBundle ScanPipeline::bundle(const ScanRecord& record, const std::optional<HistorySummary>& history) const {
    const auto& env = environment_;
    const auto full = EvidenceBundle::make({
        .prompt = record.prompt,
        .subject = record.subject,
        .candidates = record.candidates,
        .evidence = record.evidence,
        .hardScore = record.hardScore.value_or(HardScoreResult{}),
        .claims = EvidenceBundle::claimsFor(record.prompt, record.subject, record.evidence),
        .hostileFields = EvidenceBundle::defaultHostileFields(),
        .history = history,
        .answerLanguage = env.locale,
    });
    return full.redactedForModel(env.paths ? env.paths->homeDirectory() : std::string());
}

// No provider, or a provider that throws, gives a registry without tools; the analysis still runs.
ToolRegistry ScanPipeline::tools(const ScanRecord& record) const {
    std::vector<ToolHandler> handlers;
    if (environment_.toolHandlers) {
        try {
            handlers = environment_.toolHandlers(record.subject, record.evidence);
        } catch (...) {
            handlers.clear();  // no tools rather than no analysis
        }
    }
    return ToolRegistry(record.subject, handlers);
}

void ScanPipeline::analyze(ScanRecord& record, Analyst& analyst, const std::optional<HistorySummary>& history,
                           const std::string& id, const ScanEventHandler& onEvent) const {
    const auto& env = environment_;
    // Without a hard score nothing is sent: no event, no log, and the record is unchanged.
    if (!record.hardScore) return;

    const AnalysisRequest request{
        .bundle = bundle(record, history),
        .subject = record.subject,
        .model = modelID(env.settings.depth),
        .effort = effort(env.settings.depth),
        .maxToolCalls = env.settings.maxToolCalls,
        .allowWebSearch = env.settings.allowWebSearch,
        .locale = env.locale,
    };
    const auto registry = tools(record);
    const auto analystID = analyst.id();

    const auto start = monotonic();
    log(LogLevel::info, "analyst",
        id + " " + analystID + " start \u00B7 model " + printable(analyst.modelFor(request)) + " \u00B7 " +
            std::to_string(registry.tools().size()) + " tools");
    // Cleared before the call, so a rejection from an earlier analysis never survives a new one.
    record.verdictRejected.reset();

    // Logs each tool call by name and forwards every analyst event as an analysis event.
    const AnalysisEventHandler relay = [&id, &onEvent](const AnalysisEvent& event) {
        if (const auto* call = event.as<AnalysisEvent::ToolCall>())
            log(LogLevel::info, "analyst", id + " tool " + printable(call->name));
        emit(onEvent, ScanEvent::analysis(event));
    };

    std::optional<AnalysisResult> answer;
    std::exception_ptr failure;
    try {
        answer = analyst.analyze(request, registry, relay);
    } catch (...) {
        failure = std::current_exception();
    }

    // The answer is absent only when analyze threw; the failure is described, logged and emitted,
    // and the record keeps no usage from this attempt.
    if (!answer) {
        const auto message = describe(failure);
        log(LogLevel::error, "analyst",
            id + " " + analystID + " failed after " + std::to_string(elapsedSince(start)) +
                " ms: " + printable(message));
        emit(onEvent, ScanEvent::analysisFailed(message));
        return;
    }

    const auto& result = *answer;
    // Usage and session are recorded before validation, so a rejected verdict still counts its
    // tokens and cost. Totals accumulate across analyses and chats: tokens saturate, cost simply
    // adds.
    record.engine = analystID;
    record.model = result.model;
    record.inputTokens = saturatingAdd(record.inputTokens, result.inputTokens);
    record.outputTokens = saturatingAdd(record.outputTokens, result.outputTokens);
    record.costUSD += result.costUSD;
    record.analystSession = result.session;
    record.fromCache = false;

    // The analyst's verdict is checked against the hard score and the set of evidence keys
    // actually collected.
    const auto validation = VerdictValidator().validate(result.verdict, *record.hardScore, evidenceKeys(record.evidence));
    if (const auto* reason = validation.rejectionReason()) {
        record.verdictRejected = *reason;
        log(LogLevel::error, "analyst",
            id + " " + analystID + " verdict REJECTED after " + std::to_string(elapsedSince(start)) + " ms: " + *reason);
        emit(onEvent, ScanEvent::verdictRejected(*reason));
        return;
    }

    // The stored verdict is the validator's accepted version, which the log line and the verdict
    // event both report.
    const auto& verdict = *validation.acceptedVerdict();
    record.verdict = verdict;
    log(LogLevel::info, "analyst",
        id + " " + analystID + " verdict in " + std::to_string(elapsedSince(start)) + " ms: " +
            rawValue(verdict.verdict) + " " + std::to_string(verdict.confidence) + "% " +
            rawValue(verdict.recommendation) + " \u00B7 " + std::to_string(result.inputTokens) + " in / " +
            std::to_string(result.outputTokens) + " out \u00B7 $" + fixedDecimals(result.costUSD, 4));
    emit(onEvent, ScanEvent::verdict(verdict));
}

// Works on a copy of the original. Only the local-only and budget rules apply here, so a request
// overrides the automatic-only, system-component and trusted-publisher skips. Early returns give
// back the copy unsaved and emit no finished event.
ScanRecord ScanPipeline::analyze(const ScanRecord& original, const ScanEventHandler& onEvent) const {
    const auto& env = environment_;
    ScanRecord record = original;
    const auto id = scanID(record.id);

    if (!record.hardScore) {
        emit(onEvent, ScanEvent::analysisFailed("the scan has not finished"));
        return record;
    }
    if (!env.analyst) {
        emit(onEvent, ScanEvent::analysisFailed("no AI agent available"));
        return record;
    }
    std::optional<std::string> reason;
    if (env.settings.localOnly && !AnalystID::isLocalOnly(env.analyst->id())) {
        reason = "local-only mode";
    } else {
        reason = budgetReasonToSkip(*env.analyst);
    }
    if (reason) {
        log(LogLevel::info, "scan", id + " model skipped on request: " + *reason);
        emit(onEvent, ScanEvent::analysisSkipped(*reason));
        return record;
    }

    log(LogLevel::info, "scan", id + " model requested by the user \u00B7 engine " + env.analyst->id());
    // History is read from the store again at request time, so it can differ from what the scan
    // saw.
    const auto history = historySummary(record.evidence);
    analyze(record, *env.analyst, history, id, onEvent);
    return finish(std::move(record), onEvent);
}

// Null checks are skipped, and without a subject or any slow check the original comes back
// untouched. The slow checks share the digest holder and bundle facts kept from the scan where
// available. Their items are appended after the existing evidence without scoring again, emitted
// but not logged, and the record is saved.
ScanRecord ScanPipeline::runSlowChecks(const ScanRecord& original, const ScanEventHandler& onEvent) const {
    const auto& env = environment_;
    if (!original.subject) return original;

    std::vector<Collector::Check> slow;
    for (const auto& check : env.collector.checks())
        if (check && check->isSlow()) slow.push_back(check);
    if (slow.empty()) return original;

    const auto shared = sharedOf(original);
    const CheckContext context{.prompt = original.prompt,
                               .settings = env.settings,
                               .publishers = env.publishers,
                               .secrets = env.secrets,
                               .history = std::nullopt,
                               .timeout = kSlowCheckLimit,
                               .digests = shared.digests,
                               .subjectBundle = shared.bundle};
    // A collector with only the slow checks and no derivations, so the history item is not derived
    // again here.
    const auto items = Collector(std::move(slow), {}).collect(
        *original.subject, context, true, [&onEvent](const EvidenceItem& item) { emit(onEvent, ScanEvent::evidence(item)); });

    ScanRecord record = original;
    record.evidence.insert(record.evidence.end(), items.begin(), items.end());
    saveQuietly(record);
    return record;
}

// Throws when there is no analyst, no analyst session or no hard score. The request keeps the
// session's model, no history, and the chat tool-call cap.
ScanRecord ScanPipeline::chat(const ScanRecord& original, const std::string& question,
                              const AnalysisEventHandler& onEvent) const {
    const auto& env = environment_;
    if (!env.analyst || !original.analystSession || !original.hardScore)
        throw AnalystError::notConfigured("no conversation to continue");

    const AnalysisRequest request{
        .bundle = bundle(original, std::nullopt),
        .subject = original.subject,
        .model = original.analystSession->model,
        .effort = effort(env.settings.depth),
        .maxToolCalls = kChatToolCalls,
        .allowWebSearch = env.settings.allowWebSearch,
        .locale = env.locale,
    };
    const auto registry = tools(original);

    ScanRecord record = original;
    const auto id = scanID(record.id);
    const auto analystID = env.analyst->id();
    // The question is added to a copy, so on failure the copy is discarded, the caller's record is
    // untouched, and the error is logged and rethrown.
    record.messages.push_back(ChatMessage{
        .id = UUID::random(), .role = ChatMessage::Role::user, .text = question, .createdAt = now(), .toolCalls = {}});
    const auto start = monotonic();
    log(LogLevel::info, "chat", id + " question via " + analystID);

    // Wraps the handler so that an empty handler simply drops events.
    const AnalysisEventHandler forward = [&onEvent](const AnalysisEvent& event) {
        if (onEvent) onEvent(event);
    };
    ChatReply reply;
    try {
        reply = env.analyst->reply(question, *record.analystSession, request, registry, forward);
    } catch (...) {
        log(LogLevel::error, "chat",
            id + " failed after " + std::to_string(elapsedSince(start)) + " ms: " +
                printable(describe(std::current_exception())));
        throw;
    }

    log(LogLevel::info, "chat", id + " answered in " + std::to_string(elapsedSince(start)) + " ms");
    record.messages.push_back(ChatMessage{.id = UUID::random(),
                                          .role = ChatMessage::Role::assistant,
                                          .text = reply.text,
                                          .createdAt = now(),
                                          .toolCalls = reply.toolCalls});
    // The reply's session replaces the old one so that the next question continues from it; the
    // verdict is never changed by a chat.
    record.analystSession = reply.session;
    record.inputTokens = saturatingAdd(record.inputTokens, reply.inputTokens);
    record.outputTokens = saturatingAdd(record.outputTokens, reply.outputTokens);
    record.costUSD += reply.costUSD;
    // Saved with both messages and the added usage; a save failure is only logged.
    saveQuietly(record);
    return record;
}

}  // namespace veyra
