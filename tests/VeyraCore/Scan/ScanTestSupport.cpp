/*
 * Builds the fixtures the scan tests share. A ScanBench assembles a ScanPipeline from fakes it
 * owns, a JSON file store in its temporary folder, and clocks that read the bench's now and
 * elapsedMs fields. An EventRecorder collects the events a scan reports, guarded by a mutex. The
 * pipeline's clock lambdas and tool-handler lambda capture the bench by pointer, so the bench must
 * outlive every pipeline it returns. Small helpers build evidence items, a preset subject, a
 * camera prompt and a verdict, and scanLogLines filters the shared log down to the lines of one
 * scan.
 */
#include "ScanTestSupport.hpp"

#include <gtest/gtest.h>

#include "VeyraCore/Support/AppLog.hpp"

namespace veyra::test {

// Text that fails to parse records a non-fatal test failure that names the text. The test then
// carries on with a default-constructed Date.
Date isoDate(const char* text) {
    const auto date = parseISO8601(text);
    EXPECT_TRUE(date.has_value()) << text;
    return date.value_or(Date{});
}

// Only the key, status, weight, summary, duration and facts come from the caller. Raw and method
// are always left empty.
EvidenceItem item(std::string key, std::map<std::string, std::string> facts, EvidenceStatus status,
                  int64_t durationMs, std::string summary, EvidenceWeight weight) {
    return EvidenceItem{.key = std::move(key),
                        .status = status,
                        .weight = weight,
                        .summary = std::move(summary),
                        .raw = std::nullopt,
                        .method = std::nullopt,
                        .durationMs = durationMs,
                        .facts = std::move(facts)};
}

// The returned function captures this recorder, so the recorder must outlive any scan that holds
// the handler. The event is appended under the mutex, but the turn for waiting checks is signalled
// only after the lock is released. This way a check woken by seen() can report its own event
// through this handler without meeting a lock that is still held.
ScanEventHandler EventRecorder::handler() {
    return [this](const ScanEvent& event) {
        {
            std::lock_guard guard(mutex_);
            events_.push_back(event);
        }
        if (event.kind() == ScanEvent::Kind::evidence) turns->seen();
    };
}

// Returns a copy taken under the lock, so callers can iterate over it while other threads keep
// recording.
std::vector<ScanEvent> EventRecorder::events() const {
    std::lock_guard guard(mutex_);
    return events_;
}

std::vector<std::string> EventRecorder::kinds() const {
    std::vector<std::string> names;
    for (const auto& event : events()) names.push_back(rawValue(event.kind()));
    return names;
}

std::vector<std::string> EventRecorder::evidenceKeys() const {
    std::vector<std::string> keys;
    // Goes through all<Evidence>, which takes its own snapshot. The keys therefore reflect the
    // events recorded at the moment of the call, in the order they arrived.
    for (const auto& evidence : all<ScanEvent::Evidence>()) keys.push_back(evidence.item.key.rawValue);
    return keys;
}

std::vector<std::string> scanLogLines(const std::string& scanID) {
    std::vector<std::string> lines;
    for (const auto& line : AppLog::shared().recentLines(AppLog::recentLimit)) {
        // "yyyy-MM-dd HH:mm:ss.SSS LEVEL [category] message"
        const auto rest = line.substr(24);
        // The 24 characters cut off are the timestamp and the space after it, so rest begins at
        // the level. The first "] " closes the category, and a line is kept only if the message
        // right after it starts with the scan ID. For example, with scanID "abc", the rest "INFO
        // [scan] abc started" has "] " at 10, and the comparison at 12 matches.
        const auto message = rest.find("] ");
        if (message != std::string::npos && rest.compare(message + 2, scanID.size(), scanID) == 0)
            lines.push_back(rest);
    }
    return lines;
}

// Filters by the scan ID that the pipeline derives from the record's id, the same ID the
// pipeline's log lines begin with.
std::vector<std::string> scanLogLines(const ScanRecord& record) {
    return scanLogLines(ScanPipeline::scanID(record.id));
}

// The store writes under a scans subfolder of the bench's temporary folder and reads the bench's
// now field through a lambda, so changing now also changes the time the store sees. store starts
// as the file store; a test may replace it with a fake before calling pipeline().
ScanBench::ScanBench() {
    fileStore = std::make_shared<JSONFileScanStore>(
        dir.path() / "scans", JSONFileScanStore::Options{.now = [this] { return now; }, .timeZone = "UTC"});
    store = fileStore;
}

// Each call builds a new environment from the fields as they stand at that moment. The clocks and
// the tool-handler lambda, however, keep reading the bench while the scan runs.
ScanPipeline ScanBench::pipeline() {
    ScanEnvironment environment{
        .resolver = RequesterResolver(platform.processes, platform.applications),
        .collector = Collector(checks, Collector::standardDerivations()),
        .analyst = analyst,
        .toolHandlers =
            [this](const std::optional<Subject>& subject, const std::vector<EvidenceItem>& evidence) {
                // Records what the pipeline passed so tests can assert on it, then returns
                // whatever handlers holds at the time of the call.
                toolSubject = subject;
                toolEvidence = evidence;
                ++toolHandlerCalls;
                return handlers;
            },
        .store = store,
        .settings = settings,
        .publishers = PublisherDirectory({}, publishers),
        .secrets = nullptr,
        .paths = std::make_shared<DefaultPaths>(dir.path(), "/Users/ann"),
        .locale = "en",
    };
    return ScanPipeline(std::move(environment),
                        ScanClock{.now = [this] { return now; },
                                  .monotonic = [this] {
                                      // Monotonic time is elapsedMs milliseconds after the steady
                                      // clock's epoch, so only the difference between readings
                                      // carries meaning. A test advances it by raising elapsedMs;
                                      // going from 0 to 1500 makes a 1.5 s span.
                                      return std::chrono::steady_clock::time_point(
                                          std::chrono::milliseconds(elapsedMs.load()));
                                  }});
}

// The check is added to checks, where pipelines built afterwards pick it up, and is also returned
// so the test can drive it.
std::shared_ptr<ScriptedCheck> ScanBench::addCheck(EvidenceItem evidence, bool slow) {
    auto check = std::make_shared<ScriptedCheck>(std::move(evidence), slow);
    checks.push_back(check);
    return check;
}

// Adds four passing, high-weight checks. Together their facts give a developer ID signer with a
// team ID and a name, a valid signature, notarization, and the shared file hash.
void ScanBench::addNotarizedChecks() {
    addCheck(item("codesign.identity", {{"signer.kind", "developerID"},
                                        {"signer.teamID", kTeamID},
                                        {"signer.name", "Zoom Video Communications, Inc."}}));
    addCheck(item("codesign.verify", {{"signature.valid", "true"}}));
    addCheck(item("spctl", {{"notarized", "true"}}));
    addCheck(item("sha256", {{"sha256", kFileHash}}));
}

// Replaces analyst. pipeline() reads this field when it builds the environment, so this must be
// called first for the scripted analyst to be used.
std::shared_ptr<ScriptedAnalyst> ScanBench::scriptedAnalyst(std::string id) {
    auto scripted = std::make_shared<ScriptedAnalyst>(std::move(id));
    analyst = scripted;
    return scripted;
}

Subject presetSubject() {
    return Subject::make({.path = "/Users/ann/Applications/Zoom.app/Contents/MacOS/zoom.us",
                          .bundleID = "us.zoom.xos",
                          .displayName = "zoom.us",
                          .version = "6.2.0",
                          .bundlePath = "/Users/ann/Applications/Zoom.app",
                          .resolver = ResolverOutcome{.strategy = "manual_path", .confidence = Confidence::high}});
}

// The title wraps the requester in curly quotes. The detection time is two seconds before the
// bench's default now.
PermissionPrompt cameraPrompt(std::string requester) {
    return PermissionPrompt{.title = "\u201C" + requester + "\u201D would like to access the camera.",
                            .body = std::nullopt,
                            .requesterName = requester,
                            .service = PermissionService::camera,
                            .requestPhrase = "access the camera",
                            .target = std::nullopt,
                            .locale = "en",
                            .detectedAt = isoDate("2026-12-14T11:59:58Z")};
}

// Only kind, recommendation and confidence vary. The texts and the two reasons that cite evidence
// are fixed, so tests can compare against these exact strings.
Verdict verdictOf(VerdictKind kind, Recommendation recommendation, int64_t confidence) {
    return Verdict{.verdict = kind,
                   .confidence = confidence,
                   .headline = "It is the video-call app it says it is.",
                   .whatItIs = "Zoom's desktop client.",
                   .whyItAsks = "Video calls need the camera.",
                   .fit = Fit::matches,
                   .recommendation = recommendation,
                   .reasons = {VerdictReason{.kind = ReasonKind::evidence, .ref = "codesign.identity",
                                             .text = "Signed by Zoom."},
                               VerdictReason{.kind = ReasonKind::evidence, .ref = "virustotal",
                                             .text = "No engine flags it."}},
                   .ifDenied = "Others will not see you in calls.",
                   .suggestedQuestions = {"Why now?"},
                   .technicalNotes = "Developer ID, notarised."};
}

}  // namespace veyra::test
