/*
 * Tests the scan pipeline end to end on a ScanBench. Each test sets up checks, a store, settings
 * and an analyst on the bench, then runs a scan, a slow-check pass, a requested analysis or a chat
 * question. It then compares the EventRecorder's events, the returned ScanRecord, what the store
 * was asked and the log lines tagged with the scan's short ID. Two local helpers serve the
 * concurrency test: WatchingStore forwards to another store and notes each call and its thread,
 * and WarmUpWaitingCheck blocks inside a check until that store's warm-up has ended. The fixture
 * raises the shared log to debug for every test and restores the earlier level afterwards, because
 * several tests assert on DEBUG evidence lines.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

#include "ScanTestSupport.hpp"
#include "VeyraCore/Analyst/AnalystError.hpp"
#include "VeyraCore/Analyst/ClaudeCodeAnalyst.hpp"
#include "VeyraCore/Analyst/CodexAnalyst.hpp"
#include "VeyraCore/Analyst/GeminiAnalyst.hpp"
#include "VeyraCore/Platform/BundleInfo.hpp"
#include "support/AgentMachine.hpp"
#include "support/AppBundle.hpp"
#include "support/TempDir.hpp"
#include "support/FakeAgent.hpp"
#include "VeyraCore/Support/AppLog.hpp"

using namespace veyra;
using namespace veyra::test;
using Strings = std::vector<std::string>;

namespace {

// The keys of the last evidence events.
Strings lastKeys(const EventRecorder& recorder, size_t count) {
    const auto keys = recorder.evidenceKeys();
    // Builds a vector from the last count keys; std::min keeps the start iterator inside the
    // vector, so asking for 5 keys when only 3 were recorded returns all 3 rather than reading
    // past the front.
    return Strings(keys.end() - static_cast<std::ptrdiff_t>(std::min(count, keys.size())), keys.end());
}

// Passes every operation to another store and notes, in order, what was asked and on which thread.
class WatchingStore final : public ScanStore {
public:
    // The inner store is shared, so the test can still reach the same underlying file store
    // through the bench after wrapping it.
    explicit WatchingStore(std::shared_ptr<ScanStore> inner) : inner_(std::move(inner)) {}

    // The comma operator runs note before forwarding, so a call is recorded even when the inner
    // store throws; every forwarding method below follows the same pattern.
    void save(const ScanRecord& record) override { note("save"), inner_->save(record); }
    std::optional<ScanRecord> load(const UUID& id) override { return note("load"), inner_->load(id); }
    std::vector<ScanRecord> all() override { return note("all"), inner_->all(); }
    void deleteRecord(const UUID& id) override { note("delete"), inner_->deleteRecord(id); }
    void purge(int64_t days) override { note("purge"), inner_->purge(days); }
    std::optional<ScanRecord> cachedVerdict(const std::string& sha256, PermissionService service,
                                            int64_t days) override {
        return note("cachedVerdict"), inner_->cachedVerdict(sha256, service, days);
    }
    HistorySummary history(const std::optional<std::string>& teamID,
                           const std::optional<std::string>& sha256) override {
        return note("history"), inner_->history(teamID, sha256);
    }
    double monthlySpend() override { return note("monthlySpend"), inner_->monthlySpend(); }
    // The inner warm-up runs without holding mutex_, so calls noted from other threads during a
    // slow warm-up are not blocked by it.
    void warmUp() override {
        note("warmUp");
        inner_->warmUp();
        // warmed_ is set only after the inner warm-up has returned, so a waiter sees true once the
        // warm-up has ended, not merely begun; if the inner call throws, warmed_ stays false and
        // waiters run into their limit.
        std::lock_guard lock(mutex_);
        warmed_ = true;
        changed_.notify_all();
    }

    // Returns a copy taken under the lock, so the caller gets a consistent snapshot while scan
    // threads may still be appending.
    Strings calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Indexed in step with calls(): threads()[i] is the thread on which calls()[i] was made.
    std::vector<std::thread::id> threads() const {
        std::lock_guard lock(mutex_);
        return threads_;
    }
    // Waits until a warm-up has ended, or the limit passes; true when one has.
    bool waitForWarmUp(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        // The predicate form handles spurious wake-ups and also returns at once when the warm-up
        // ended before the wait began; at the limit it returns the predicate's current value,
        // false if no warm-up has finished.
        return changed_.wait_for(lock, limit, [&] { return warmed_; });
    }

private:
    // Both vectors are appended under one lock, which keeps them the same length and pairs each
    // call name with its thread.
    void note(const char* call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
        threads_.push_back(std::this_thread::get_id());
    }

    std::shared_ptr<ScanStore> inner_;
    // Mutable so the const accessors can lock it.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    // Never reset, so once any warm-up has ended every later wait returns true immediately, as in
    // the second scan of the warm-up test.
    bool warmed_ = false;
    Strings calls_;
    std::vector<std::thread::id> threads_;
};

// A check that, while the scan checks, waits for the store's warm-up to end, and reports whether it did.
class WarmUpWaitingCheck final : public EvidenceCheck {
public:
    explicit WarmUpWaitingCheck(std::shared_ptr<WatchingStore> store) : store_(std::move(store)) {}
    // The key lets the warm-up test find this check's item among the record's evidence.
    EvidenceKey key() const override { return "warm_up"; }
    EvidenceWeight weight() const override { return EvidenceWeight::low; }
    EvidenceItem run(const Subject&, const CheckContext&, std::stop_token) const override {
        // The three-second limit bounds the wait: a pipeline that warmed the store only after the
        // checks, or not at all, produces "store still cold" instead of hanging the test.
        const bool warmed = store_->waitForWarmUp(std::chrono::seconds(3));
        return item("warm_up", {}, EvidenceStatus::info, 0, warmed ? "store warmed up" : "store still cold",
                    EvidenceWeight::low);
    }

private:
    std::shared_ptr<WatchingStore> store_;
};

// gtest builds a new fixture for every test, so each test starts with a fresh bench, recorder and
// log level.
class ScanPipelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Keeps the shared logger's level so TearDown can put it back for tests outside this
        // fixture.
        previousLevel_ = AppLog::shared().minimumLevel();
        // Debug is needed because per-item evidence lines are logged at DEBUG and the log
        // assertions below expect them.
        AppLog::shared().setMinimumLevel(LogLevel::debug);
    }
    void TearDown() override { AppLog::shared().setMinimumLevel(previousLevel_); }

    // The bench supplies the clock, settings, checks, store and analyst from which pipeline()
    // builds each pipeline.
    ScanBench bench;
    EventRecorder recorder;

    // Defaults to the preset subject and camera prompt, and routes every event into the fixture's
    // recorder, so most tests call scan() with no arguments.
    ScanRecord scan(const std::optional<Subject>& preset = presetSubject(), PermissionPrompt prompt = cameraPrompt()) {
        return bench.pipeline().run(prompt, preset, recorder.handler());
    }

    // An earlier scan of the same file, stored before this one, whose verdict the cache may serve.
    ScanRecord storeEarlierScan(Verdict verdict, const char* startedAt = "2026-12-12T12:00:00Z") {
        // A random ID makes the stored record distinct from any record the scan creates.
        ScanRecord earlier{.id = UUID::random(), .startedAt = isoDate(startedAt), .prompt = cameraPrompt()};
        earlier.finishedAt = earlier.startedAt;
        earlier.subject = presetSubject();
        // The only evidence is a sha256 item holding kFileHash, the same hash the tests' checks
        // report; cachedVerdict is looked up by sha256, which links this record to later scans of
        // the file.
        earlier.evidence = {item("sha256", {{"sha256", kFileHash}})};
        earlier.verdict = std::move(verdict);
        earlier.engine = "claude-code";
        earlier.model = "claude-opus-5";
        // Tokens and cost are filled in so the cache test can show that a scan served from this
        // record reports zero of each rather than copying these.
        earlier.inputTokens = 900;
        earlier.outputTokens = 200;
        earlier.costUSD = 0.5;
        earlier.analystSession = AnalystSession{.engine = "claude-code", .model = "claude-opus-5",
                                                .payload = JSONValue::object({{"conversation", "c-17"}})};
        // Saved straight to the file store, not to bench.store, so a wrapping store installed
        // afterwards does not see this save among its calls.
        bench.fileStore->save(earlier);
        return earlier;
    }

private:
    // Only a placeholder; SetUp overwrites it before any test body runs.
    LogLevel previousLevel_ = LogLevel::info;
};

}  // namespace

TEST_F(ScanPipelineTest, AnUnresolvedRequesterIsScoredOnNoEvidenceAndStored) {
    // No preset subject and a requester name that matches no running process or application on the
    // bench, so resolution finds nothing.
    const auto record = scan(std::nullopt, cameraPrompt("Zoom Helper"));
    const auto id = ScanPipeline::scanID(record.id);

    // With no checks and no analyst on the bench there are no evidence events at all, only these
    // four.
    EXPECT_EQ(recorder.kinds(), (Strings{"resolved", "hardScore", "analysisSkipped", "finished"}));
    const auto resolved = recorder.all<ScanEvent::Resolved>().at(0);
    EXPECT_EQ(resolved.subject, std::nullopt);
    EXPECT_TRUE(resolved.candidates.empty());
    const auto scored = recorder.all<ScanEvent::HardScore>().at(0);
    EXPECT_EQ(scored.result.score, HardScore::amber);
    EXPECT_EQ(scored.headline, (Headline{.title = "Not identified",
                                         .sentence = "No file with this name was found. You can pick it manually.",
                                         .source = "deterministic"}));
    // Skipped because the bench has no analyst configured.
    EXPECT_EQ(recorder.all<ScanEvent::AnalysisSkipped>().at(0).reason, "no AI agent found");
    EXPECT_EQ(recorder.all<ScanEvent::Finished>().at(0).record, record);

    // scanID shortens the record's UUID to eight characters, the tag every log line of this scan
    // carries.
    EXPECT_EQ(id.size(), 8u);
    // Every duration reads 0 ms because the bench's clock advances only when a test adds to
    // elapsedMs.
    EXPECT_EQ(scanLogLines(id), (Strings{
                                    "INFO  [scan] " + id + " start: \u201CZoom Helper\u201D \u00B7 camera \u00B7 engine none \u00B7 strictness standard",
                                    "WARN  [scan] " + id + " not resolved in 0 ms",
                                    "INFO  [scan] " + id + " AMBER in 0 ms: Not identified \u2014 unresolved, signer.unknown",
                                    "INFO  [scan] " + id + " model skipped: no AI agent found",
                                }));

    // No publisher or history item is derived for an unresolved subject, unlike resolved scans,
    // which always end with those two.
    EXPECT_TRUE(record.evidence.empty());
    EXPECT_EQ(record.hardScore, scored.result);
    EXPECT_EQ(record.deterministicHeadline, scored.headline);
    EXPECT_EQ(record.startedAt, bench.now);
    EXPECT_EQ(record.finishedAt, bench.now);
    EXPECT_EQ(record.prompt, cameraPrompt("Zoom Helper"));
    EXPECT_EQ(record.userDecision, UserDecision::unknown);
    // The store wrote one file per record, named by fileName(id), under the bench's scans
    // directory.
    EXPECT_TRUE(std::filesystem::exists(bench.dir.path() / "scans" / JSONFileScanStore::fileName(record.id)));
    // A second store over the same directory reads the record back equal, which shows it was
    // written to disk and is not only held in memory.
    JSONFileScanStore reread(bench.dir.path() / "scans");
    EXPECT_EQ(reread.load(record.id), record);
}

TEST_F(ScanPipelineTest, AnUnresolvedScanStillReachesTheAnalystWithEmptyEvidence) {
    // Checks are configured, but they need a subject; the loop below proves none of them ran.
    bench.addNotarizedChecks();
    auto analyst = bench.scriptedAnalyst("claude-code");
    // The analyst answers an unknown verdict with investigate and confidence 40, whatever it is
    // asked.
    analyst->onAnalyze = [](auto&&...) { return analysisResult(verdictOf(VerdictKind::unknown, Recommendation::investigate, 40)); };

    const auto record = scan(std::nullopt);
    // The analyst is still asked even though nothing was resolved, so a verdict event follows the
    // score.
    EXPECT_EQ(recorder.kinds(), (Strings{"resolved", "hardScore", "verdict", "finished"}));
    ASSERT_EQ(analyst->requests.size(), 1u);
    EXPECT_EQ(analyst->requests[0].bundle.subject, std::nullopt);
    EXPECT_TRUE(analyst->requests[0].bundle.evidence.empty());
    // History is absent here, while a resolved first scan sends a present but empty history.
    EXPECT_EQ(analyst->requests[0].bundle.history, std::nullopt);
    // runs() counts executions of each scripted check; every count stays at zero.
    for (const auto& check : bench.checks) EXPECT_EQ(std::static_pointer_cast<const ScriptedCheck>(check)->runs(), 0);
    EXPECT_EQ(record.verdict->verdict, VerdictKind::unknown);
}

TEST_F(ScanPipelineTest, APresetSubjectIsTakenAsItIsWithoutListingOrSearching) {
    // Fakes that count calls and return nothing, so any listing or search done for a preset
    // subject would show up as a non-zero count.
    class CountingInspector final : public FixedProcessInspector {
    public:
        std::vector<RunningProcess> runningProcesses() override {
            ++calls;
            return {};
        }
        int calls = 0;
    };
    class CountingFinder final : public FixedApplicationFinder {
    public:
        std::vector<std::string> applications(const std::string&) override {
            ++calls;
            return {};
        }
        int calls = 0;
    };
    auto processes = std::make_shared<CountingInspector>();
    auto finder = std::make_shared<CountingFinder>();
    // Installed on the bench's platform so the pipeline built in scan() uses them.
    bench.platform.processes = processes;
    bench.platform.applications = finder;

    const auto record = scan(presetSubject());
    const auto id = ScanPipeline::scanID(record.id);
    // Both counts at zero show a preset subject skips listing processes and searching applications
    // entirely.
    EXPECT_EQ(processes->calls, 0);
    EXPECT_EQ(finder->calls, 0);
    EXPECT_EQ(record.subject, presetSubject());
    // A preset subject has no candidates; the resolved event carries the same empty list.
    EXPECT_TRUE(record.candidates.empty());
    EXPECT_EQ(recorder.all<ScanEvent::Resolved>().at(0), (ScanEvent::Resolved{presetSubject(), {}}));
    EXPECT_EQ(scanLogLines(id).at(1), "INFO  [scan] " + id +
                                          " resolved in 0 ms: /Users/ann/Applications/Zoom.app/Contents/MacOS/zoom.us "
                                          "[manual_path, high]");
}

TEST_F(ScanPipelineTest, TheResolvedLineCountsCandidatesOnlyWhenThereAreTwoOrMore) {
    struct Case {
        std::vector<std::string> paths;
        std::string expected;
    };
    // One matching process resolves with high confidence and no count; two drop the confidence to
    // medium and append the candidate count, while the first path is still chosen.
    const Case cases[] = {
        {{"/opt/zoom/zoom.us"}, " resolved in 0 ms: /opt/zoom/zoom.us [running_process_basename, high]"},
        {{"/opt/zoom/zoom.us", "/tmp/x/zoom.us"},
         " resolved in 0 ms: /opt/zoom/zoom.us [running_process_basename, medium] \u00B7 2 candidates"},
    };
    for (const auto& c : cases) {
        // A fresh bench per case, so processes added in one case do not leak into the next.
        ScanBench local;
        // PIDs count up from 100, giving each fake process a distinct ID.
        int32_t pid = 100;
        for (const auto& path : c.paths)
            local.platform.processes->processes.push_back(RunningProcess({.pid = pid++, .ppid = 1, .path = path}));
        EventRecorder events;
        // No preset subject, so the requester is resolved from the running processes added above.
        const auto record = local.pipeline().run(cameraPrompt(), std::nullopt, events.handler());
        const auto id = ScanPipeline::scanID(record.id);
        EXPECT_EQ(scanLogLines(id).at(1), "INFO  [scan] " + id + c.expected);
        EXPECT_EQ(record.candidates.size(), c.paths.size());
        EXPECT_EQ(events.all<ScanEvent::Resolved>().at(0).candidates, record.candidates);
    }
}

TEST_F(ScanPipelineTest, EvidenceArrivesAsChecksFinishAndIsKeptInDeclaredOrder) {
    // Declared: signer, Gatekeeper, file hash. They finish: file hash, signer, Gatekeeper.
    bench.addCheck(item("codesign.identity", {{"signer.kind", "developerID"}, {"signer.teamID", kTeamID}},
                        EvidenceStatus::pass, 120))
        ->after(recorder.turns, 1);
    // This check waits for a later point in the recorder's turns than the signer check does, so it
    // finishes after it; the hash check below does not wait and finishes first.
    bench.addCheck(item("spctl", {{"notarized", "false"}}, EvidenceStatus::fail, 300, "rejected by Gatekeeper"))
        ->after(recorder.turns, 2);
    // Declared last but finishes first, which shows the record re-sorts items into declared order.
    bench.addCheck(item("sha256", {{"sha256", kFileHash}}, EvidenceStatus::pass, 300));

    const auto record = scan();
    const auto id = ScanPipeline::scanID(record.id);

    // Six evidence events for five record items: history is emitted twice, once as first derived
    // and once rebuilt from the store.
    EXPECT_EQ(recorder.kinds(), (Strings{"resolved", "evidence", "evidence", "evidence", "evidence", "evidence",
                                         "evidence", "hardScore", "analysisSkipped", "finished"}));
    // Events arrive in finishing order, followed by the derived publisher and the two history
    // items.
    EXPECT_EQ(recorder.evidenceKeys(),
              (Strings{"sha256", "codesign.identity", "spctl", "publisher", "history", "history"}));
    Strings keys;
    for (const auto& evidence : record.evidence) keys.push_back(evidence.key.rawValue);
    // The record keeps the declared check order, then publisher and history, with only one history
    // item.
    EXPECT_EQ(keys, (Strings{"codesign.identity", "spctl", "sha256", "publisher", "history"}));

    // Five items are counted as fast checks: the three scripted ones plus publisher and history,
    // the slowest of which took 300 ms.
    EXPECT_EQ(scanLogLines(id), (Strings{
        "INFO  [scan] " + id + " start: \u201Czoom.us\u201D \u00B7 camera \u00B7 engine none \u00B7 strictness standard",
        "INFO  [scan] " + id + " resolved in 0 ms: /Users/ann/Applications/Zoom.app/Contents/MacOS/zoom.us [manual_path, high]",
        "DEBUG [evidence] " + id + " sha256 pass in 300 ms",
        "DEBUG [evidence] " + id + " codesign.identity pass in 120 ms",
        "WARN  [evidence] " + id + " spctl fail in 300 ms: rejected by Gatekeeper",
        "DEBUG [evidence] " + id + " publisher info in 0 ms",
        "DEBUG [evidence] " + id + " history info in 0 ms",
        // The two slowest took 300 ms: the first in evidence order is named.
        "INFO  [scan] " + id + " 5 fast checks in 0 ms \u00B7 slowest spctl 300 ms",
        "INFO  [scan] " + id + " AMBER in 0 ms: Worth a look \u2014 gatekeeper.rejected, publisher.unknown",
        "INFO  [scan] " + id + " model skipped: no AI agent found",
    }));

    // The checks were given the prompt, no history and four seconds each.
    const auto context = std::static_pointer_cast<const ScriptedCheck>(bench.checks[0])->lastContext();
    // lastContext is set only once the check has run, so its presence also proves the first check
    // ran.
    ASSERT_TRUE(context.has_value());
    EXPECT_EQ(context->prompt, cameraPrompt());
    EXPECT_EQ(context->history, std::nullopt);
    // Fast checks get four seconds; the slow-check test below expects eight.
    EXPECT_EQ(context->timeout, std::chrono::seconds(4));
}

TEST_F(ScanPipelineTest, TheHistoryItemIsDerivedAgainFromTheStoreInItsOwnPlace) {
    // An earlier scan of the same file without verdict, amber, which the user denied.
    ScanRecord earlier{.id = UUID::random(), .startedAt = isoDate("2026-12-10T09:00:00Z"), .prompt = cameraPrompt()};
    // The same hash as this scan's checks, which ties the earlier record to this file.
    earlier.evidence = {item("sha256", {{"sha256", kFileHash}})};
    // Amber, denied and without a verdict, which produces the rebuilt summary's "last verdict
    // unknown, you denied it, denied 1×".
    earlier.hardScore = HardScoreResult{.score = HardScore::amber};
    earlier.userDecision = UserDecision::denied;
    // Saved directly to the file store, which is the bench's default store for this test.
    bench.fileStore->save(earlier);
    bench.addNotarizedChecks();

    const auto record = scan();
    const auto historyEvents = recorder.all<ScanEvent::Evidence>();
    ASSERT_GE(historyEvents.size(), 2u);
    // The next-to-last event is the history item derived before the store's history was read; the
    // last one is the rebuilt item.
    EXPECT_EQ(historyEvents[historyEvents.size() - 2].item.summary, "First time seen");
    const auto rebuilt = historyEvents.back().item;
    EXPECT_EQ(rebuilt.key, EvidenceKey("history"));
    // Warn because the user denied this file before.
    EXPECT_EQ(rebuilt.status, EvidenceStatus::warn);
    EXPECT_EQ(rebuilt.summary, "this file 1\u00D7, last verdict unknown, you denied it, denied 1\u00D7");

    ASSERT_EQ(record.evidence.size(), 6u);  // four checks, publisher, history
    // The rebuilt item takes the first item's place at index 5 instead of being appended after it.
    EXPECT_EQ(record.evidence[5], rebuilt);
    // The score read the same history: the user denied this file before.
    std::vector<std::string> codes;
    // The score's reason codes are collected in order, ending with history.denied.
    for (const auto& reason : record.hardScore->reasons) codes.push_back(reason.code);
    EXPECT_EQ(codes, (Strings{"signed.notarized", "publisher.unknown", "history.denied"}));
    // Only one line per item: the rebuilt item is not logged again.
    const auto lines = scanLogLines(record);
    // Counts lines containing " history "; exactly one means the rebuilt item produced no log line
    // of its own.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find(" history ") != std::string::npos; }),
              1);
}

TEST_F(ScanPipelineTest, WithoutAStoreThereIsNoHistoryNoCacheAndNoBudget) {
    // No store: history, cache and monthly spend all have nothing to read.
    bench.store = nullptr;
    // A zero budget skips an API engine in the skip-rule table; here the analyst is still asked
    // below, because without a store the budget is not applied.
    bench.settings.monthlyBudgetUSD = 0;
    bench.addNotarizedChecks();
    auto analyst = bench.scriptedAnalyst("claude-api");
    analyst->onAnalyze = [](auto&&...) { return analysisResult(verdictOf(VerdictKind::legitimate, Recommendation::allow)); };

    const auto record = scan();
    // The checks' items in finishing order, then the derivations'; the history item is not derived again.
    EXPECT_EQ(recorder.evidenceKeys().size(), 6u);
    // The last two events are publisher and history, so the first history item was not followed by
    // a rebuilt one.
    EXPECT_EQ(lastKeys(recorder, 2), (Strings{"publisher", "history"}));
    EXPECT_EQ(analyst->requests.size(), 1u);
    // Without a store, the analyst gets no history at all.
    EXPECT_EQ(analyst->requests[0].bundle.history, std::nullopt);
    EXPECT_EQ(record.verdict->verdict, VerdictKind::legitimate);
    EXPECT_TRUE(record.finishedAt.has_value());
}

TEST_F(ScanPipelineTest, AStoreThatFailsEverythingNeverStopsTheScan) {
    // FailingScanStore fails every operation and counts how often it was called.
    auto failing = std::make_shared<FailingScanStore>();
    bench.store = failing;
    bench.settings.monthlyBudgetUSD = 0;
    bench.addNotarizedChecks();
    auto analyst = bench.scriptedAnalyst("claude-api");
    analyst->onAnalyze = [](auto&&...) { return analysisResult(verdictOf(VerdictKind::legitimate, Recommendation::allow)); };

    const auto record = scan();
    // The scan still ends with a finished event despite every store call failing.
    EXPECT_EQ(recorder.kinds().back(), "finished");
    EXPECT_EQ(recorder.all<ScanEvent::Verdict>().size(), 1u);
    // Tried: the history, the save after scoring, the cache, the month's spend, the save at the end.
    EXPECT_EQ(failing->calls(), 5);
    // The history could not be read: the first history item stands and is not rebuilt.
    EXPECT_EQ(recorder.evidenceKeys().size(), 6u);
    // Publisher and history are the last two keys, so no rebuilt history item was emitted after
    // the failed read.
    EXPECT_EQ(lastKeys(recorder, 2), (Strings{"publisher", "history"}));
    EXPECT_EQ(analyst->requests.at(0).bundle.history, std::nullopt);
    // Green from the notarized checks alone, since no history could add a reason.
    EXPECT_EQ(record.hardScore->score, HardScore::green);
    // Neither save is lost without a word.
    const auto id = ScanPipeline::scanID(record.id);
    const auto lines = scanLogLines(id);
    // Exactly two ERROR lines, one for each failed save; the text after "not saved:" comes from
    // the failing store.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "ERROR [store] " + id + " record not saved: the disk is gone"),
              2);
}

TEST_F(ScanPipelineTest, AnAnswerWithAToolInputTooDeepToSaveKeepsTheScanAndItsCost) {
    bench.addNotarizedChecks();
    auto analyst = bench.scriptedAnalyst("claude-api");
    // Starts from an empty array and wraps it 511 times, giving a value 512 arrays deep that is
    // then nested further inside the session payload.
    analyst->onAnalyze = [](auto&&...) {
        JSONValue input = JSONValue::array();
        for (int level = 1; level < 512; ++level) input = JSONValue(JSONValue::Array{std::move(input)});
        // 1200 input and 340 output tokens at a cost of 0.5, which must survive the save.
        auto result = analysisResult(verdictOf(VerdictKind::legitimate, Recommendation::allow), "claude-api",
                                     "claude-opus-5", 1200, 340, 0.5);
        result.session.payload = JSONValue::array({JSONValue::object(
            {{"role", "assistant"},
             {"content", JSONValue::array({JSONValue::object({{"type", "tool_use"}, {"input", input}})})}})});
        return result;
    };

    const auto record = scan();
    EXPECT_DOUBLE_EQ(record.costUSD, 0.5);
    // Reopened with the bench's clock and UTC, so the month that monthlySpend sums over is the
    // bench's month.
    JSONFileScanStore reopened(bench.fileStore->directory(),
                               JSONFileScanStore::Options{.now = [this] { return bench.now; }, .timeZone = "UTC"});
    // The record was saved even with the deep payload in its session.
    const auto saved = reopened.load(record.id);
    ASSERT_TRUE(saved);
    EXPECT_DOUBLE_EQ(saved->costUSD, 0.5);
    EXPECT_EQ(saved->verdict, record.verdict);
    // The 0.5 is counted in the month's spend, so the answer's cost was not lost with the payload.
    EXPECT_DOUBLE_EQ(reopened.monthlySpend(), 0.5);
}

TEST_F(ScanPipelineTest, TheHistoryIsReadOnceAScanOnAThreadOfItsOwnWhileTheChecksRun) {
    // The earlier scan is stored before wrapping, so the watching store's call list starts with
    // this scan.
    storeEarlierScan(verdictOf(VerdictKind::legitimate, Recommendation::allow));
    auto watching = std::make_shared<WatchingStore>(bench.fileStore);
    bench.store = watching;
    bench.addNotarizedChecks();
    // Added after the notarized checks; it blocks until the warm-up ends, or three seconds pass.
    bench.checks.push_back(std::make_shared<WarmUpWaitingCheck>(watching));

    const auto record = scan();
    const auto calls = watching->calls();
    const auto threads = watching->threads();
    // The same operations as without a warm-up, and one warm-up, on another thread than the scan's operations.
    ASSERT_EQ(calls, (Strings{"warmUp", "history", "save", "cachedVerdict", "save"}));
    // Every call from history on ran on the same thread as history itself.
    for (std::size_t i = 2; i < threads.size(); ++i) EXPECT_EQ(threads[i], threads[1]);
    // warmUp ran on a different thread from the scan's other store calls.
    EXPECT_NE(threads[0], threads[1]);
    // Locates the item produced by WarmUpWaitingCheck among the record's evidence.
    const auto* waited = std::find_if(record.evidence.data(), record.evidence.data() + record.evidence.size(),
                                      [](const EvidenceItem& item) { return item.key == EvidenceKey("warm_up"); });
    // The check saw the warm-up end while the checks were still running.
    EXPECT_EQ(waited->summary, "store warmed up");
    EXPECT_EQ(record.fromCache, true);  // the earlier verdict came from the store that was read at the warm-up

    // The next scan warms the store up again, which has nothing left to read.
    scan();
    const auto again = watching->calls();
    // The second scan repeats the same five calls from index 5 on, including its own warm-up.
    EXPECT_EQ(Strings(again.begin() + 5, again.end()), (Strings{"warmUp", "history", "save", "cachedVerdict", "save"}));
}

TEST_F(ScanPipelineTest, TheChecksOfAScanShareOneDigestHolderInTheFastAndTheSlowPass) {
    // true as the second argument marks a slow check, which runs only through runSlowChecks.
    auto fast = bench.addCheck(item("sha256", {{"sha256", kFileHash}}));
    auto slow = bench.addCheck(item("virustotal"), true);
    // One pipeline object is used throughout, since a scan's digest holder is tied to scans this
    // pipeline ran.
    const auto pipeline = bench.pipeline();
    EventRecorder events;

    const auto first = pipeline.run(cameraPrompt(), presetSubject(), events.handler());
    pipeline.runSlowChecks(first, events.handler());
    // The holder the fast pass used for the first scan.
    const auto holder = fast->lastContext()->digests;
    ASSERT_NE(holder, nullptr);
    // The slow pass for the same record got the very same holder.
    EXPECT_EQ(slow->lastContext()->digests, holder);

    // Another scan has a holder of its own, which its slow checks get; a record this pipeline did not scan gets a
    // new one.
    const auto second = pipeline.run(cameraPrompt(), presetSubject(), events.handler());
    // A new scan gets a new holder for its fast checks.
    EXPECT_NE(fast->lastContext()->digests, holder);
    pipeline.runSlowChecks(second, events.handler());
    // The second scan's slow checks get the second scan's holder.
    EXPECT_EQ(slow->lastContext()->digests, fast->lastContext()->digests);
    auto foreign = first;
    // A copy with a fresh ID, which this pipeline never scanned.
    foreign.id = UUID::random();
    pipeline.runSlowChecks(foreign, events.handler());
    ASSERT_NE(slow->lastContext()->digests, nullptr);
    // The unknown record gets a new holder, distinct from both scans' holders.
    EXPECT_NE(slow->lastContext()->digests, holder);
    EXPECT_NE(slow->lastContext()->digests, fast->lastContext()->digests);
    // The first scan's holder is still there for its own slow checks.
    pipeline.runSlowChecks(first, events.handler());
    // The first scan's holder is still kept after other scans and an unknown record.
    EXPECT_EQ(slow->lastContext()->digests, holder);
}

// The subject's bundle is read once, before the checks: every check of the scan, fast and slow, goes by the same facts
// and reads no Info.plist, whatever is put in its place meanwhile; a preset subject's facts are taken as given.
TEST_F(ScanPipelineTest, TheChecksOfAScanGoByTheSubjectsBundleFactsReadOnce) {
    // A fast and a slow check, whose contexts show the bundle facts each one was given.
    auto fast = bench.addCheck(item("sha256", {{"sha256", kFileHash}}));
    auto slow = bench.addCheck(item("virustotal"), true);
    const auto pipeline = bench.pipeline();
    EventRecorder events;
    TempDir dir;
    // Writes a bundle whose Info.plist has the first identifier.
    AppBundle{.identifier = "com.example.first", .executable = "Tool"}.writeTo(dir, "Tool.app");
    const auto bundle = dir.str() + "/Tool.app";
    auto subject = presetSubject();
    // The preset subject is moved into that bundle.
    subject.path = bundle + "/Contents/MacOS/Tool";
    subject.bundlePath = bundle;
    // Read directly, to compare with what the checks are given.
    const auto first = BundleInfo::read(bundle);
    ASSERT_TRUE(first);

    const auto record = pipeline.run(cameraPrompt(), subject, events.handler());
    // Rewritten after the scan with a second identifier; the slow pass must not see this change.
    AppBundle{.identifier = "com.example.second", .executable = "Tool"}.writeTo(dir, "Tool.app");
    pipeline.runSlowChecks(record, events.handler());
    EXPECT_EQ(fast->lastContext()->subjectBundle, first);
    // Both passes got the facts read before the fast checks, not the rewritten bundle.
    EXPECT_EQ(slow->lastContext()->subjectBundle, first);

    auto given = *first;
    given.identifier = "com.example.given";
    // Bundle facts passed as the fourth argument are used as given, without reading the bundle.
    pipeline.run(cameraPrompt(), subject, events.handler(), given);
    EXPECT_EQ(fast->lastContext()->subjectBundle, given);
    // A record this pipeline did not scan: its bundle as it stands now.
    auto foreign = record;
    foreign.id = UUID::random();
    // A record this pipeline did not scan has its bundle read now, so the second identifier shows.
    pipeline.runSlowChecks(foreign, events.handler());
    ASSERT_TRUE(slow->lastContext()->subjectBundle);
    EXPECT_EQ(slow->lastContext()->subjectBundle->identifier, "com.example.second");
}

TEST_F(ScanPipelineTest, TheRecordIsSavedAfterScoringAndWhenFinished) {
    // RecordingScanStore forwards to the file store and keeps a copy of each saved record.
    auto recording = std::make_shared<RecordingScanStore>(bench.fileStore);
    bench.store = recording;
    bench.addNotarizedChecks();

    const auto record = scan();
    const auto saved = recording->saved();
    // Exactly two saves: one after scoring and one at the finish.
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].id, record.id);
    EXPECT_TRUE(saved[0].hardScore.has_value());
    // The first save carries the score but no finish time yet.
    EXPECT_EQ(saved[0].finishedAt, std::nullopt);
    // The last save is the record the scan returned.
    EXPECT_EQ(saved[1], record);
}

TEST_F(ScanPipelineTest, ACachedVerdictForTheSameFileEndsTheScanEarly) {
    // Legitimate, allow, confidence 95, stored for the same file.
    const auto earlier = storeEarlierScan(verdictOf(VerdictKind::legitimate, Recommendation::allow, 95));
    bench.addNotarizedChecks();
    // An analyst is configured, yet must not be asked when the cache answers.
    auto analyst = bench.scriptedAnalyst("claude-api");

    const auto record = scan();
    const auto id = ScanPipeline::scanID(record.id);
    const auto kinds = recorder.kinds();
    // The scan ends with cached, then verdict, then finished.
    EXPECT_EQ(Strings(kinds.end() - 4, kinds.end()), (Strings{"hardScore", "cached", "verdict", "finished"}));
    // The cached event carries the earlier record as stored.
    EXPECT_EQ(recorder.all<ScanEvent::Cached>().at(0).record, earlier);
    // Green and legitimate: the validator leaves it as it was, apart from citing only evidence this scan has.
    auto expected = *earlier.verdict;
    // Only the reason at index 1 changes: it becomes an inference without a reference, with the
    // text given here.
    expected.reasons[1] = VerdictReason{.kind = ReasonKind::inference, .ref = std::nullopt, .text = "No engine flags it."};
    EXPECT_EQ(recorder.all<ScanEvent::Verdict>().at(0).verdict, expected);
    EXPECT_TRUE(analyst->requests.empty());

    EXPECT_EQ(record.verdict, expected);
    // Engine, model and session are taken from the earlier record.
    EXPECT_EQ(record.engine, "claude-code");
    EXPECT_EQ(record.model, "claude-opus-5");
    EXPECT_EQ(record.analystSession, earlier.analystSession);
    EXPECT_TRUE(record.fromCache);
    // Tokens and cost are zero, since serving from the cache costs this scan nothing.
    EXPECT_EQ(record.inputTokens, 0);
    EXPECT_EQ(record.outputTokens, 0);
    EXPECT_EQ(record.costUSD, 0);
    EXPECT_EQ(record.verdictRejected, std::nullopt);
    // The scan keeps its own ID rather than the earlier record's.
    EXPECT_NE(record.id, earlier.id);

    const auto lines = scanLogLines(id);
    // The cache line names when the earlier scan started.
    EXPECT_EQ(lines.at(lines.size() - 1), "INFO  [scan] " + id + " verdict from cache (2026-12-12T12:00:00Z)");
}

TEST_F(ScanPipelineTest, ACachedVerdictIsTonedDownLikeAFreshOneOnAnAmberScore) {
    storeEarlierScan(verdictOf(VerdictKind::legitimate, Recommendation::allow, 95));
    // Developer-signed but neither notarised nor a known publisher: amber.
    bench.addCheck(item("codesign.identity", {{"signer.kind", "developerID"}, {"signer.teamID", kTeamID}}));
    // A valid signature but neither notarized nor a known publisher, which scores amber.
    bench.addCheck(item("codesign.verify", {{"signature.valid", "true"}}));
    bench.addCheck(item("sha256", {{"sha256", kFileHash}}));

    const auto record = scan();
    EXPECT_EQ(record.hardScore->score, HardScore::amber);
    // On amber the cached legitimate, allow and 95 become probably legitimate, investigate and 75.
    const auto adopted = recorder.all<ScanEvent::Verdict>().at(0).verdict;
    EXPECT_EQ(adopted.verdict, VerdictKind::probablyLegitimate);
    EXPECT_EQ(adopted.confidence, 75);
    EXPECT_EQ(adopted.recommendation, Recommendation::investigate);
    // The toned-down verdict is what the record keeps, still marked as from the cache.
    EXPECT_EQ(record.verdict, adopted);
    EXPECT_TRUE(record.fromCache);
}

TEST_F(ScanPipelineTest, ACachedVerdictThatNoLongerFitsTheScoreIsPassedOver) {
    storeEarlierScan(verdictOf(VerdictKind::legitimate, Recommendation::allow, 95));
    // The same file, but its signature is broken now: red.
    bench.addCheck(item("codesign.identity", {{"signer.kind", "developerID"}, {"signer.teamID", kTeamID}}));
    // A failed signature check makes the same file red.
    bench.addCheck(item("codesign.verify", {{"signature.valid", "false"}}, EvidenceStatus::fail));
    bench.addCheck(item("sha256", {{"sha256", kFileHash}}));

    const auto record = scan();
    const auto id = ScanPipeline::scanID(record.id);
    EXPECT_EQ(record.hardScore->score, HardScore::red);
    const auto kinds = recorder.kinds();
    // No cached event: the scan goes straight from the score to the skip.
    EXPECT_EQ(Strings(kinds.end() - 3, kinds.end()), (Strings{"hardScore", "analysisSkipped", "finished"}));
    EXPECT_TRUE(recorder.all<ScanEvent::Cached>().empty());
    // Nothing from the passed-over cached record is kept, not even a rejection reason.
    EXPECT_EQ(record.verdict, std::nullopt);
    EXPECT_EQ(record.verdictRejected, std::nullopt);
    EXPECT_FALSE(record.fromCache);
    EXPECT_EQ(record.engine, std::nullopt);

    const auto lines = scanLogLines(id);
    ASSERT_GE(lines.size(), 2u);
    // The passed-over verdict is logged with the same reason used when a fresh verdict is
    // rejected.
    EXPECT_EQ(lines[lines.size() - 2], "INFO  [scan] " + id +
                                           " cached verdict from 2026-12-12T12:00:00Z no longer fits: the model "
                                           "called a hard-red subject legitimate");
    // The bench has no analyst, so after passing over the cache the model is skipped.
    EXPECT_EQ(lines[lines.size() - 1], "INFO  [scan] " + id + " model skipped: no AI agent found");
}

TEST_F(ScanPipelineTest, SkipRulesApplyInOrderAndTheFirstWins) {
    // Four signer setups: notarized, signed by the platform vendor, the same plus a trusted
    // publisher field, and a notarized check with a trusted publisher entry.
    enum Signer { notarized, apple, appleAndTrusted, trustedPublisher };
    struct Case {
        const char* name;
        std::optional<std::string> analyst;
        // Defaults: automatic engine, remote allowed, automatic asking on, a budget of 5,
        // notarized checks.
        EngineChoice engine = EngineChoice::auto_;
        bool localOnly = false;
        bool askAutomatically = true;
        double budget = 5;
        Signer signer = notarized;
        // Empty means the analyst must be asked; a value is the exact skip reason expected.
        std::optional<std::string> reason;
    };
    // Each case matches several rules where order matters; for example, asking off beats the
    // system-component rule, and system component beats trusted publisher.
    const Case cases[] = {
        {"AI switched off", std::nullopt, EngineChoice::none, false, true, 5, notarized, "AI off \u00B7 evidence only"},
        {"no analyst", std::nullopt, EngineChoice::claudeCode, false, true, 5, notarized, "no AI agent found"},
        {"remote in local-only mode", "claude-code", EngineChoice::auto_, true, true, 5, notarized, "local-only mode"},
        {"local model in local-only mode", "local", EngineChoice::auto_, true, true, 5, notarized, std::nullopt},
        {"on-device model in local-only mode", "apple", EngineChoice::auto_, true, false, 5, notarized,
         "AI on request only"},
        {"asking off before a system component", "claude-code", EngineChoice::auto_, false, false, 5, apple,
         "AI on request only"},
        {"system component", "claude-code", EngineChoice::auto_, false, true, 5, apple,
         "system component signed by Apple"},
        {"system component and trusted publisher", "claude-code", EngineChoice::auto_, false, true, 5,
         appleAndTrusted, "system component signed by Apple"},
        {"trusted publisher", "claude-code", EngineChoice::auto_, false, true, 5, trustedPublisher,
         "trusted publisher"},
        {"budget of zero", "claude-api", EngineChoice::auto_, false, true, 0, notarized, "monthly budget reached"},
        {"budget binds only the Claude API", "codex", EngineChoice::auto_, false, true, 0, notarized, std::nullopt},
        {"budget not reached", "claude-api", EngineChoice::auto_, false, true, 5, notarized, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh bench per case, so settings and checks do not carry over.
        ScanBench local;
        local.settings.engine = c.engine;
        local.settings.localOnly = c.localOnly;
        local.settings.askModelAutomatically = c.askAutomatically;
        local.settings.monthlyBudgetUSD = c.budget;
        switch (c.signer) {
        case notarized:
            local.addNotarizedChecks();
            break;
        case apple:
            local.addCheck(item("codesign.identity", {{"signer.kind", "apple"}}));
            break;
        case appleAndTrusted:
            // Signed by the platform vendor and also marked trusted, to show the system-component
            // reason wins.
            local.addCheck(item("codesign.identity", {{"signer.kind", "apple"}, {"publisher.trust", "trusted"}}));
            local.addCheck(item("codesign.verify", {{"signature.valid", "true"}}));
            break;
        case trustedPublisher:
            local.addNotarizedChecks();
            // A user-added publisher entry with kTeamID marked trusted.
            local.publishers.push_back(Publisher{.teamID = kTeamID, .name = "Zoom", .source = PublisherSource::user,
                                                 .trust = PublisherTrust::trusted});
            break;
        }
        std::shared_ptr<ScriptedAnalyst> analyst;
        // Without an analyst, the case checks the reason given when none is configured.
        if (c.analyst) {
            analyst = local.scriptedAnalyst(*c.analyst);
            analyst->onAnalyze = [](auto&&...) {
                return analysisResult(verdictOf(VerdictKind::probablyLegitimate, Recommendation::allow));
            };
        }
        EventRecorder events;
        const auto record = local.pipeline().run(cameraPrompt(), presetSubject(), events.handler());
        const auto skipped = events.all<ScanEvent::AnalysisSkipped>();
        if (c.reason) {
            EXPECT_EQ(skipped.size(), 1u);
            // Stops this case after a failed count check instead of indexing an empty vector.
            if (skipped.empty()) continue;
            EXPECT_EQ(skipped[0].reason, *c.reason);
            EXPECT_EQ(scanLogLines(record).back(),
                      "INFO  [scan] " + ScanPipeline::scanID(record.id) + " model skipped: " + *c.reason);
            if (analyst) {
                EXPECT_TRUE(analyst->requests.empty());
            }
            EXPECT_EQ(record.verdict, std::nullopt);
        } else {
            EXPECT_TRUE(skipped.empty());
            // Guards the table: a case that expects no skip must configure an analyst.
            EXPECT_TRUE(analyst);
            if (analyst) {
                EXPECT_EQ(analyst->requests.size(), 1u);
            }
        }
        // Every case, skipped or not, ends with a finished event.
        EXPECT_EQ(events.kinds().back(), "finished");
    }
}

TEST_F(ScanPipelineTest, AnAcceptedVerdictIsKeptWithItsCostAndTheAnalystsEventsAreRelayed) {
    bench.addNotarizedChecks();
    // Two handlers share the name lookup_publisher; only two tools are offered and the call is
    // answered by the one described as second, so the later handler replaces the earlier.
    bench.handlers = {
        ToolHandler{.tool = AnalystTool{.name = "lookup_publisher", .description = "first"},
                    .run = [](const JSONValue&, const std::optional<Subject>&) { return JSONValue::object(); }},
        ToolHandler{.tool = AnalystTool{.name = "virustotal_hash", .description = "hash"},
                    .run = [](const JSONValue&, const std::optional<Subject>&) { return JSONValue::object(); }},
        ToolHandler{.tool = AnalystTool{.name = "lookup_publisher", .description = "second"},
                    .run = [](const JSONValue& input, const std::optional<Subject>& subject) {
                        // The answer echoes the team_id input and the subject's display name,
                        // showing what the handler received.
                        return JSONValue::object({{"summary", *input["team_id"]->ifString() + " is Zoom"},
                                                  {"subject", subject ? subject->displayName : "none"}});
                    }},
    };
    auto analyst = bench.scriptedAnalyst("claude-code");
    JSONValue toolAnswer;
    // Acts as an agent: it reports a start, a tool call with its result, and usage, then returns a
    // verdict.
    analyst->onAnalyze = [&](const AnalysisRequest&, const AnalystToolRunner& tools, const AnalysisEventHandler& onEvent) {
        onEvent(AnalysisEvent::started("claude-opus-5"));
        const auto input = JSONValue::object({{"team_id", kTeamID}});
        onEvent(AnalysisEvent::toolCall("lookup_publisher", input));
        // tools.run dispatches to the handler registered under this name.
        toolAnswer = tools.run("lookup_publisher", input);
        onEvent(AnalysisEvent::toolResult("lookup_publisher", tools.summary(toolAnswer, "lookup_publisher")));
        onEvent(AnalysisEvent::usage(1200, 340));
        // Moves the bench clock on by 1500 ms, the duration the verdict log line reports.
        bench.elapsedMs += 1500;
        // The returned model differs from the one requested, and the record keeps the returned
        // one.
        return analysisResult(verdictOf(VerdictKind::probablyLegitimate, Recommendation::allow), "claude-code",
                              "claude-opus-5-20261101");
    };

    const auto record = scan();
    const auto id = ScanPipeline::scanID(record.id);

    const auto kinds = recorder.kinds();
    // Four analysis events are relayed in order: started, tool call, tool result, usage.
    EXPECT_EQ(Strings(kinds.end() - 7, kinds.end()),
              (Strings{"hardScore", "analysis", "analysis", "analysis", "analysis", "verdict", "finished"}));
    const auto relayed = recorder.all<ScanEvent::Analysis>();
    EXPECT_EQ(relayed[1].event, AnalysisEvent::toolCall("lookup_publisher", JSONValue::object({{"team_id", kTeamID}})));
    EXPECT_EQ(relayed[2].event, AnalysisEvent::toolResult("lookup_publisher", kTeamID + " is Zoom"));
    // The raw tool answer shows the second handler ran and saw the preset subject.
    EXPECT_EQ(toolAnswer, JSONValue::object({{"summary", kTeamID + " is Zoom"}, {"subject", "zoom.us"}}));

    // The validator turned the citation of evidence the scan lacks into an inference.
    auto expected = verdictOf(VerdictKind::probablyLegitimate, Recommendation::allow);
    expected.reasons[1] = VerdictReason{.kind = ReasonKind::inference, .ref = std::nullopt, .text = "No engine flags it."};
    EXPECT_EQ(recorder.all<ScanEvent::Verdict>().at(0).verdict, expected);
    EXPECT_EQ(record.verdict, expected);
    EXPECT_EQ(record.engine, "claude-code");
    EXPECT_EQ(record.model, "claude-opus-5-20261101");
    EXPECT_EQ(record.inputTokens, 1200);
    EXPECT_EQ(record.outputTokens, 340);
    EXPECT_DOUBLE_EQ(record.costUSD, 0.0123);
    EXPECT_EQ(record.analystSession->engine, "claude-code");
    EXPECT_FALSE(record.fromCache);

    const auto lines = scanLogLines(id);
    // Only the tool call gets a log line; the tool result and usage do not. The start line counts
    // the two tools offered.
    EXPECT_EQ(Strings(lines.end() - 3, lines.end()),
              (Strings{
                  "INFO  [analyst] " + id + " claude-code start \u00B7 model claude-opus-5 \u00B7 2 tools",
                  "INFO  [analyst] " + id + " tool lookup_publisher",
                  "INFO  [analyst] " + id + " claude-code verdict in 1500 ms: probably_legitimate 80% allow \u00B7 "
                                            "1200 in / 340 out \u00B7 $0.0123",
              }));

    // What the analyst was given: the depth's model and effort, the settings' budget, the redacted bundle.
    ASSERT_EQ(analyst->requests.size(), 1u);
    const auto& request = analyst->requests[0];
    // With the default depth, the request carries that depth's model and medium effort, plus the
    // bench's limit of 8 tool calls.
    EXPECT_EQ(request.model, "claude-opus-5");
    EXPECT_EQ(request.effort, "medium");
    EXPECT_EQ(request.maxToolCalls, 8);
    EXPECT_FALSE(request.allowWebSearch);
    EXPECT_EQ(request.locale, "en");
    EXPECT_EQ(request.bundle.answerLanguage, "en");
    // The path sent to the analyst is redacted, with the home directory replaced by ~.
    EXPECT_EQ(request.bundle.subject->path, "~/Applications/Zoom.app/Contents/MacOS/zoom.us");
    EXPECT_EQ(request.bundle.hardScore, *record.hardScore);
    EXPECT_EQ(request.bundle.evidence.size(), record.evidence.size());
    EXPECT_EQ(request.bundle.history, HistorySummary{});  // a first scan: present and empty
    EXPECT_EQ(request.bundle.hostileFields, EvidenceBundle::defaultHostileFields());
    EXPECT_EQ(request.bundle.claims.at("requester_name"), "zoom.us");
    // Two tools offered on the first request, after the duplicate name was resolved.
    EXPECT_EQ(analyst->offeredTools[0].size(), 2u);
    // The bench recorded the subject and evidence its tool handlers were run with.
    EXPECT_EQ(bench.toolSubject, presetSubject());
    EXPECT_EQ(bench.toolEvidence, record.evidence);
}

TEST_F(ScanPipelineTest, DeepAnalysisAsksForTheDeepModelWhicheverAnalystAnswers) {
    bench.addNotarizedChecks();
    // Deep depth chooses the model and high effort, even for an engine of a different kind.
    bench.settings.depth = AnalysisDepth::deep;
    // The tool-call limit and web search flag are passed through from the settings.
    bench.settings.maxToolCalls = 3;
    bench.settings.allowWebSearch = true;
    auto analyst = bench.scriptedAnalyst("local");
    analyst->onAnalyze = [](auto&&...) { return analysisResult(verdictOf(VerdictKind::legitimate, Recommendation::allow)); };
    scan();
    ASSERT_EQ(analyst->requests.size(), 1u);
    EXPECT_EQ(analyst->requests[0].model, "claude-fable-5-1");
    EXPECT_EQ(analyst->requests[0].effort, "high");
    EXPECT_EQ(analyst->requests[0].maxToolCalls, 3);
    EXPECT_TRUE(analyst->requests[0].allowWebSearch);
}

TEST_F(ScanPipelineTest, ARejectedVerdictIsNotKeptButTheAnswerIsAccountedFor) {
    bench.addCheck(item("codesign.identity", {{"signer.kind", "developerID"}, {"signer.teamID", kTeamID}}));
    // A failed signature check with a 15 ms duration, which scores red.
    bench.addCheck(item("codesign.verify", {{"signature.valid", "false"}}, EvidenceStatus::fail, 15, "modified"));
    auto analyst = bench.scriptedAnalyst("codex");
    analyst->onAnalyze = [&](auto&&...) {
        // The analyst takes 2750 ms on the bench clock, which the rejection line reports.
        bench.elapsedMs += 2750;
        return analysisResult(verdictOf(VerdictKind::legitimate, Recommendation::allow), "codex", "gpt-5-codex", 10,
                              20, 0.25);
    };

    const auto record = scan();
    const auto id = ScanPipeline::scanID(record.id);
    const auto kinds = recorder.kinds();
    // The verdict is rejected instead of accepted, and the scan still finishes.
    EXPECT_EQ(Strings(kinds.end() - 3, kinds.end()), (Strings{"hardScore", "verdictRejected", "finished"}));
    EXPECT_EQ(recorder.all<ScanEvent::VerdictRejected>().at(0).reason,
              "the model called a hard-red subject legitimate");
    EXPECT_EQ(record.verdict, std::nullopt);
    // The rejection reason is kept on the record in place of a verdict.
    EXPECT_EQ(record.verdictRejected, "the model called a hard-red subject legitimate");
    // The answer is still accounted for: engine, model, tokens, cost and session are kept.
    EXPECT_EQ(record.engine, "codex");
    EXPECT_EQ(record.model, "gpt-5-codex");
    EXPECT_EQ(record.inputTokens, 10);
    EXPECT_EQ(record.outputTokens, 20);
    EXPECT_DOUBLE_EQ(record.costUSD, 0.25);
    EXPECT_TRUE(record.analystSession.has_value());
    EXPECT_EQ(scanLogLines(id).back(), "ERROR [analyst] " + id +
                                           " codex verdict REJECTED after 2750 ms: the model called a hard-red "
                                           "subject legitimate");
}

TEST_F(ScanPipelineTest, AFailedAnalystLeavesTheRecordAsItWasAndTheScanFinishes) {
    bench.addNotarizedChecks();
    auto analyst = bench.scriptedAnalyst("claude-api");
    // An explicit return type, because the body only throws and could not deduce one.
    analyst->onAnalyze = [&](const AnalysisRequest&, const AnalystToolRunner&, const AnalysisEventHandler& onEvent) -> AnalysisResult {
        onEvent(AnalysisEvent::started("claude-opus-5"));
        bench.elapsedMs += 30000;
        // AnalystError::http produces the message "HTTP 503: overloaded".
        throw AnalystError::http(503, "overloaded");
    };

    const auto record = scan();
    const auto id = ScanPipeline::scanID(record.id);
    const auto kinds = recorder.kinds();
    // The started event is still relayed before the failure is reported.
    EXPECT_EQ(Strings(kinds.end() - 4, kinds.end()), (Strings{"hardScore", "analysis", "analysisFailed", "finished"}));
    EXPECT_EQ(recorder.all<ScanEvent::AnalysisFailed>().at(0).message, "HTTP 503: overloaded");
    EXPECT_EQ(record.verdict, std::nullopt);
    // Nothing from the failed call is kept on the record.
    EXPECT_EQ(record.engine, std::nullopt);
    EXPECT_EQ(record.model, std::nullopt);
    EXPECT_EQ(record.analystSession, std::nullopt);
    EXPECT_EQ(record.inputTokens, 0);
    EXPECT_EQ(record.costUSD, 0);
    // The failure line reports the 30000 ms the bench clock moved on.
    EXPECT_EQ(scanLogLines(id).back(),
              "ERROR [analyst] " + id + " claude-api failed after 30000 ms: HTTP 503: overloaded");
}

TEST_F(ScanPipelineTest, OutsideTextIsLoggedWithItsControlAndDirectionCharactersVisible) {
    // A requester name with a line feed would otherwise forge a log line of its own.
    const std::string name = "zoom\x1B[1A\r\n2026-12-14 12:00:00.000 INFO  [scan] fine \xE2\x80\xAEsu.";
    const std::string shown = "zoom\\u{1B}[1A\\u{D}\\u{A}2026-12-14 12:00:00.000 INFO  [scan] fine \\u{202E}su.";
    auto subject = presetSubject();
    // The same text placed in the subject's path.
    subject.path = "/tmp/" + name;
    // And in a check's summary.
    bench.addCheck(item("spctl", {}, EvidenceStatus::fail, 0, "rejected: /tmp/" + name));
    auto analyst = bench.scriptedAnalyst("claude-api");
    analyst->onAnalyze = [&](const AnalysisRequest&, const AnalystToolRunner&, const AnalysisEventHandler& onEvent)
        -> AnalysisResult {
        // A tool name containing a line feed.
        onEvent(AnalysisEvent::toolCall("look\nup", JSONValue::object()));
        // An error message with a line feed and an escape character.
        throw AnalystError::http(503, "over\nloaded\x1B[2K");
    };

    const auto record = scan(subject, cameraPrompt(name));
    const auto id = ScanPipeline::scanID(record.id);
    const auto lines = scanLogLines(id);
    // True when any of the scan's log lines matches exactly.
    const auto has = [&lines](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has("INFO  [scan] " + id + " start: \u201C" + shown +
                    "\u201D \u00B7 camera \u00B7 engine claude-api \u00B7 strictness standard"));
    EXPECT_TRUE(has("INFO  [scan] " + id + " resolved in 0 ms: /tmp/" + shown + " [manual_path, high]"));
    EXPECT_TRUE(has("WARN  [evidence] " + id + " spctl fail in 0 ms: rejected: /tmp/" + shown));
    EXPECT_TRUE(has("INFO  [analyst] " + id + " tool look\\u{A}up"));
    EXPECT_TRUE(has("ERROR [analyst] " + id + " claude-api failed after 0 ms: HTTP 503: over\\u{A}loaded\\u{1B}[2K"));
    // No line may contain a raw carriage return, line feed or escape character.
    for (const auto& line : lines) EXPECT_EQ(line.find_first_of("\r\n\x1B"), std::string::npos) << line;

    // The record and the events keep the exact text.
    EXPECT_EQ(record.prompt.requesterName, name);
    // The subject path, evidence summary and failure message keep their raw characters.
    EXPECT_EQ(record.subject->path, "/tmp/" + name);
    EXPECT_EQ(record.evidence.at(0).summary, "rejected: /tmp/" + name);
    EXPECT_EQ(recorder.all<ScanEvent::AnalysisFailed>().at(0).message, "HTTP 503: over\nloaded\x1B[2K");
}

TEST_F(ScanPipelineTest, SlowChecksRunOnlyOnRequestAndAddEvidenceWithoutScoringAgain) {
    bench.addNotarizedChecks();
    // Slow checks, marked by true, which the scan itself must not run.
    auto network = bench.addCheck(item("network", {}, EvidenceStatus::info, 800, "no connections"), true);
    auto virusTotal = bench.addCheck(
        item("virustotal", {{"virustotal.detections", "41"}}, EvidenceStatus::fail, 900, "41 engines flag it"), true);

    const auto scanned = scan();
    // Neither slow check ran during the scan.
    EXPECT_EQ(network->runs(), 0);
    EXPECT_EQ(virusTotal->runs(), 0);
    // Four notarized checks plus publisher and history.
    EXPECT_EQ(scanned.evidence.size(), 6u);

    EventRecorder slowEvents;
    // Makes network finish after virustotal in this pass.
    network->after(slowEvents.turns, 1);  // finishes after the VirusTotal check
    auto recording = std::make_shared<RecordingScanStore>(bench.fileStore);
    // Installed after the scan, so it records only the slow pass's save.
    bench.store = recording;
    const auto record = bench.pipeline().runSlowChecks(scanned, slowEvents.handler());

    // The slow pass emits only evidence events: no score, verdict or finished event.
    EXPECT_EQ(slowEvents.kinds(), (Strings{"evidence", "evidence"}));
    // Events arrive in finishing order.
    EXPECT_EQ(slowEvents.evidenceKeys(), (Strings{"virustotal", "network"}));
    ASSERT_EQ(record.evidence.size(), 8u);
    // The record appends the slow items after the six in declared order.
    EXPECT_EQ(record.evidence[6].key, EvidenceKey("network"));
    EXPECT_EQ(record.evidence[7].key, EvidenceKey("virustotal"));
    // Flagged by VirusTotal, yet the score, the headline, the verdict and the finish time stay.
    EXPECT_EQ(record.hardScore, scanned.hardScore);
    EXPECT_EQ(record.deterministicHeadline, scanned.deterministicHeadline);
    EXPECT_EQ(record.finishedAt, scanned.finishedAt);
    // The slow pass saves the record exactly once.
    EXPECT_EQ(recording->saved(), (std::vector<ScanRecord>{record}));
    // Slow checks get eight seconds and, like fast checks, no history.
    EXPECT_EQ(network->lastContext()->timeout, std::chrono::seconds(8));
    EXPECT_EQ(network->lastContext()->history, std::nullopt);
}

TEST_F(ScanPipelineTest, SlowChecksWithNothingToDoChangeNothing) {
    auto recording = std::make_shared<RecordingScanStore>(bench.fileStore);
    bench.store = recording;
    bench.addNotarizedChecks();
    const auto scanned = scan();
    // The number of saves the scan made, to show the calls below add none.
    const auto saves = recording->saved().size();

    EventRecorder events;
    EXPECT_EQ(bench.pipeline().runSlowChecks(scanned, events.handler()), scanned);  // no slow check configured
    // A slow check now exists, but the next record has no subject.
    bench.addCheck(item("network"), true);
    auto unresolved = scanned;
    unresolved.subject.reset();
    EXPECT_EQ(bench.pipeline().runSlowChecks(unresolved, events.handler()), unresolved);  // no subject
    // Neither call emitted an event.
    EXPECT_TRUE(events.events().empty());
    // Nor saved anything.
    EXPECT_EQ(recording->saved().size(), saves);
}

TEST_F(ScanPipelineTest, ARequestedAnalysisThatCannotStartReportsWhyAndChangesNothing) {
    bench.addNotarizedChecks();
    const auto scanned = scan();
    // A copy with its score removed, which a requested analysis must refuse.
    auto unscored = scanned;
    unscored.hardScore.reset();

    struct Case {
        const char* name;
        ScanRecord record;
        std::optional<std::string> analyst;
        bool localOnly;
        double budget;
        std::string kind;
        std::string text;
    };
    // Cases that cannot start report analysisFailed; those stopped by a setting report
    // analysisSkipped.
    const Case cases[] = {
        {"not scored", unscored, "claude-api", false, 5, "analysisFailed", "the scan has not finished"},
        {"no analyst", scanned, std::nullopt, false, 5, "analysisFailed", "no AI agent available"},
        {"local-only", scanned, "claude-api", true, 5, "analysisSkipped", "local-only mode"},
        {"budget", scanned, "claude-api", false, 0, "analysisSkipped", "monthly budget reached"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto recording = std::make_shared<RecordingScanStore>(bench.fileStore);
        bench.store = recording;
        // Cleared on every case, so the no-analyst case really has none.
        bench.analyst = nullptr;
        std::shared_ptr<ScriptedAnalyst> analyst;
        if (c.analyst) analyst = bench.scriptedAnalyst(*c.analyst);
        bench.settings.localOnly = c.localOnly;
        bench.settings.monthlyBudgetUSD = c.budget;
        EventRecorder events;
        // The record comes back unchanged in every case.
        EXPECT_EQ(bench.pipeline().analyze(c.record, events.handler()), c.record);
        EXPECT_EQ(events.kinds(), (Strings{c.kind}));
        if (c.kind == "analysisFailed") {
            EXPECT_EQ(events.all<ScanEvent::AnalysisFailed>().at(0).message, c.text);
        } else {
            EXPECT_EQ(events.all<ScanEvent::AnalysisSkipped>().at(0).reason, c.text);
            const auto id = ScanPipeline::scanID(c.record.id);
            // Requested skips are logged with "on request", unlike automatic skips.
            EXPECT_EQ(scanLogLines(id).back(), "INFO  [scan] " + id + " model skipped on request: " + c.text);
        }
        // Nothing was saved and no analyst was asked.
        EXPECT_TRUE(recording->saved().empty());
        if (analyst) {
            EXPECT_TRUE(analyst->requests.empty());
        }
    }
}

TEST_F(ScanPipelineTest, ARequestedAnalysisReplacesACachedVerdictAndClearsAnOldRejection) {
    bench.addNotarizedChecks();
    auto cached = scan();
    cached.verdict = verdictOf(VerdictKind::suspicious, Recommendation::investigate);
    cached.fromCache = true;
    cached.verdictRejected = "an earlier rejection";
    // Ten below the maximum, so adding the answer's 1200 input tokens would overflow.
    cached.inputTokens = std::numeric_limits<int64_t>::max() - 10;
    // 1.5 plus the answer's 0.5 makes the expected 2.0.
    cached.costUSD = 1.5;
    // A user who asks is answered even with automatic asking off.
    bench.settings.askModelAutomatically = false;
    // Moves the clock on, so the record's finish time becomes the new time.
    bench.now = isoDate("2026-12-14T12:05:00Z");
    auto analyst = bench.scriptedAnalyst("claude-api");
    analyst->onAnalyze = [&](auto&&...) {
        return analysisResult(verdictOf(VerdictKind::legitimate, Recommendation::allow), "claude-api",
                              "claude-opus-5", 1200, 340, 0.5);
    };

    EventRecorder events;
    const auto record = bench.pipeline().analyze(cached, events.handler());
    const auto id = ScanPipeline::scanID(record.id);
    // Only verdict and finished: a requested analysis emits no scoring events.
    EXPECT_EQ(events.kinds(), (Strings{"verdict", "finished"}));
    EXPECT_EQ(record.verdict->verdict, VerdictKind::legitimate);
    // The fresh verdict clears the cache flag and the old rejection.
    EXPECT_FALSE(record.fromCache);
    EXPECT_EQ(record.verdictRejected, std::nullopt);
    // Input tokens stop at the maximum rather than wrapping around.
    EXPECT_EQ(record.inputTokens, std::numeric_limits<int64_t>::max());
    EXPECT_EQ(record.outputTokens, 340);
    EXPECT_DOUBLE_EQ(record.costUSD, 2.0);
    EXPECT_EQ(record.finishedAt, bench.now);
    // The updated record was saved to the file store.
    EXPECT_EQ(bench.fileStore->load(record.id), record);
    // The store's history of the same file went to the analyst.
    EXPECT_TRUE(analyst->requests.at(0).bundle.history.has_value());
    const auto lines = scanLogLines(id);
    // "0 tools" because this bench has no tool handlers.
    EXPECT_EQ(Strings(lines.end() - 3, lines.end() - 1),
              (Strings{"INFO  [scan] " + id + " model requested by the user \u00B7 engine claude-api",
                       "INFO  [analyst] " + id + " claude-api start \u00B7 model claude-opus-5 \u00B7 0 tools"}));
}

// The start line names the model the analyst gives the analysis to, which for an agent with a model of its own is
// not the depth's.
TEST_F(ScanPipelineTest, TheStartLineNamesTheModelTheAnalystWasGiven) {
    using namespace std::chrono_literals;
    // A machine root holding fake agent executables, plus a system for running them.
    test::AgentMachine machine;
    const test::FakeAgent codex(machine.root.path() / "codex", "codex");
    const test::FakeAgent gemini(machine.root.path() / "gemini", "gemini");
    const test::FakeAgent claude(machine.root.path() / "claude", "claude");
    struct Case {
        std::shared_ptr<Analyst> analyst;
        std::string line;
    };
    // Gemini with an empty model logs "gemini default"; a claude-code analyst built with "custom"
    // is expected to log the depth's model.
    const std::vector<Case> cases = {
        {std::make_shared<CodexAnalyst>(codex.path(), "gpt-5-codex", 5s, machine.system()),
         "codex start \u00B7 model gpt-5-codex"},
        {std::make_shared<GeminiAnalyst>(gemini.path(), "", 5s, machine.system()),
         "gemini start \u00B7 model gemini default"},
        {std::make_shared<ClaudeCodeAnalyst>(claude.path(), "claude-sonnet-5", 5s, machine.system()),
         "claude-code start \u00B7 model claude-sonnet-5"},
        {std::make_shared<ClaudeCodeAnalyst>(claude.path(), "custom", 5s, machine.system()),
         "claude-code start \u00B7 model claude-opus-5"},
    };
    for (const auto& c : cases) {
        // Each case swaps the bench's analyst and runs a fresh scan.
        bench.analyst = c.analyst;
        const auto record = scan();
        const auto id = ScanPipeline::scanID(record.id);
        const auto lines = scanLogLines(id);
        // The prefix ends with the separator, because the start line continues after the model.
        const auto prefix = "INFO  [analyst] " + id + " " + c.line + " \u00B7 ";
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const auto& line) { return line.starts_with(prefix); }))
            << c.line;
    }
}

TEST_F(ScanPipelineTest, AFailedRequestedAnalysisStillClearsTheOldRejection) {
    // A failed signature check scores red.
    bench.addCheck(item("codesign.verify", {{"signature.valid", "false"}}, EvidenceStatus::fail));
    auto scanned = scan();
    // A rejection from an earlier analysis, which the requested analysis must clear.
    scanned.verdictRejected = "an earlier rejection";
    auto analyst = bench.scriptedAnalyst("claude-api");
    // AnalystError::timeout produces "the model did not answer in time".
    analyst->onAnalyze = [](auto&&...) -> AnalysisResult { throw AnalystError::timeout(); };

    EventRecorder events;
    const auto record = bench.pipeline().analyze(scanned, events.handler());
    // A failed requested analysis still ends with finished.
    EXPECT_EQ(events.kinds(), (Strings{"analysisFailed", "finished"}));
    EXPECT_EQ(events.all<ScanEvent::AnalysisFailed>().at(0).message, "the model did not answer in time");
    EXPECT_EQ(record.verdictRejected, std::nullopt);  // cleared before the analyst was called
}

TEST_F(ScanPipelineTest, FollowUpQuestionsContinueTheStoredSessionAndGrowTheConversation) {
    bench.addNotarizedChecks();
    auto scanned = scan();
    // The session came from another analyst; the current one receives it and its model unchanged.
    scanned.analystSession = AnalystSession{.engine = "codex", .model = "gpt-5-codex",
                                            .payload = JSONValue::object({{"transcript", JSONValue::array()}})};
    // Fast depth gives low effort and a limit of 4 tool calls.
    bench.settings.localOnly = true;  // not applied to questions
    bench.settings.depth = AnalysisDepth::fast;
    auto recording = std::make_shared<RecordingScanStore>(bench.fileStore);
    bench.store = recording;
    auto analyst = bench.scriptedAnalyst("claude-code");
    // Counts replies, so each answer and session payload can be told apart.
    int answers = 0;
    analyst->onReply = [&](const std::string& question, const AnalystSession& session, const AnalysisRequest&,
                           const AnalystToolRunner&, const AnalysisEventHandler& onEvent) {
        onEvent(AnalysisEvent::text("Because"));
        bench.elapsedMs += 250;
        ++answers;
        // The reply's session payload is the reply number, which the next question must receive.
        return ChatReply{.text = "Answer " + std::to_string(answers) + " to " + question,
                         .session = AnalystSession{.engine = "claude-code", .model = session.model,
                                                   .payload = JSONValue(answers)},
                         .inputTokens = 100,
                         .outputTokens = 10,
                         .costUSD = 0.01,
                         .toolCalls = {"lookup_publisher"}};
    };

    std::vector<AnalysisEvent> received;
    const auto onEvent = [&](const AnalysisEvent& event) { received.push_back(event); };
    // The second question continues from the record the first one returned.
    const auto first = bench.pipeline().chat(scanned, "Why does it need the camera?", onEvent);
    const auto second = bench.pipeline().chat(first, "Is it safe?", onEvent);
    const auto id = ScanPipeline::scanID(second.id);

    // Two question-and-answer pairs in user, assistant order.
    ASSERT_EQ(second.messages.size(), 4u);
    const std::vector<ChatMessage::Role> roles{ChatMessage::Role::user, ChatMessage::Role::assistant,
                                               ChatMessage::Role::user, ChatMessage::Role::assistant};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(second.messages[i].role, roles[i]);
    EXPECT_EQ(second.messages[0].text, "Why does it need the camera?");
    EXPECT_TRUE(second.messages[0].toolCalls.empty());
    EXPECT_EQ(second.messages[1].text, "Answer 1 to Why does it need the camera?");
    EXPECT_EQ(second.messages[1].toolCalls, (Strings{"lookup_publisher"}));
    EXPECT_EQ(second.messages[3].text, "Answer 2 to Is it safe?");
    // Messages are stamped with the bench's clock and get distinct IDs.
    EXPECT_EQ(second.messages[0].createdAt, bench.now);
    EXPECT_NE(second.messages[0].id, second.messages[1].id);

    ASSERT_EQ(analyst->sessions.size(), 2u);
    // The first reply got the stored session unchanged, and the second got the session from the
    // first reply.
    EXPECT_EQ(analyst->sessions[0], *scanned.analystSession);
    EXPECT_EQ(analyst->sessions[1].payload, JSONValue(1));
    EXPECT_EQ(second.analystSession->payload, JSONValue(2));
    const auto& request = analyst->requests[0];
    // The model comes from the session, not the depth, and no history is sent with a question.
    EXPECT_EQ(request.model, "gpt-5-codex");
    EXPECT_EQ(request.effort, "low");
    EXPECT_EQ(request.maxToolCalls, 4);
    EXPECT_EQ(request.bundle.history, std::nullopt);
    // Each reply adds 100 input tokens and 0.01 in cost.
    EXPECT_EQ(second.inputTokens, scanned.inputTokens + 200);
    EXPECT_DOUBLE_EQ(second.costUSD, scanned.costUSD + 0.02);
    EXPECT_EQ(received, (std::vector<AnalysisEvent>{AnalysisEvent::text("Because"), AnalysisEvent::text("Because")}));
    // Each question saves the record once.
    EXPECT_EQ(recording->saved(), (std::vector<ScanRecord>{first, second}));

    const auto lines = scanLogLines(id);
    EXPECT_EQ(Strings(lines.end() - 4, lines.end()), (Strings{
                                                          "INFO  [chat] " + id + " question via claude-code",
                                                          "INFO  [chat] " + id + " answered in 250 ms",
                                                          "INFO  [chat] " + id + " question via claude-code",
                                                          "INFO  [chat] " + id + " answered in 250 ms",
                                                      }));
}

TEST_F(ScanPipelineTest, AQuestionWithoutAConversationOrThatFailsIsPassedBackAndNotKept) {
    bench.addNotarizedChecks();
    auto scanned = scan();

    // No session (the scan had no analyst).
    auto analyst = bench.scriptedAnalyst("claude-code");
    // Without a session the question fails with this message.
    try {
        bench.pipeline().chat(scanned, "Why?", {});
        FAIL() << "a question without a session must fail";
    } catch (const AnalystError& error) {
        EXPECT_EQ(error.description(), "analyst not configured: no conversation to continue");
    }

    // A session with a null payload.
    scanned.analystSession = AnalystSession{.engine = "claude-code", .model = "claude-opus-5", .payload = JSONValue()};
    auto recording = std::make_shared<RecordingScanStore>(bench.fileStore);
    bench.store = recording;
    // The reply takes 45000 ms on the bench clock, then times out.
    analyst->onReply = [&](auto&&...) -> ChatReply {
        bench.elapsedMs += 45000;
        throw AnalystError::timeout();
    };
    EXPECT_THROW(bench.pipeline().chat(scanned, "Why?", {}), AnalystError);
    // A failed question saves nothing.
    EXPECT_TRUE(recording->saved().empty());
    const auto id = ScanPipeline::scanID(scanned.id);
    // The failure is logged with its duration and message.
    EXPECT_EQ(scanLogLines(id).back(), "ERROR [chat] " + id + " failed after 45000 ms: the model did not answer in time");

    // Without an analyst, a question also throws AnalystError.
    bench.analyst = nullptr;
    EXPECT_THROW(bench.pipeline().chat(scanned, "Why?", {}), AnalystError);
}
