#pragma once

// Shared by the scan tests: a scan environment made of fakes around a real store in a temporary folder, the events
// a scan reported, and the log lines of one scan.

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "VeyraCore/Scan/ScanPipeline.hpp"
#include "VeyraCore/Settings/DefaultPaths.hpp"
#include "VeyraCore/Store/JSONFileScanStore.hpp"
#include "support/FakePlatform.hpp"
#include "support/ScanStoreFakes.hpp"
#include "support/ScriptedAnalyst.hpp"
#include "support/ScriptedCheck.hpp"
#include "support/TempDir.hpp"

namespace veyra::test {

Date isoDate(const char* text);

// An evidence item as a check reports it.
EvidenceItem item(std::string key, std::map<std::string, std::string> facts = {},
                  EvidenceStatus status = EvidenceStatus::pass, int64_t durationMs = 0, std::string summary = "ok",
                  EvidenceWeight weight = EvidenceWeight::high);

// The events of one scan, recorded from any thread; every evidence event is a turn for waiting checks.
class EventRecorder {
public:
    std::shared_ptr<ItemTurns> turns = std::make_shared<ItemTurns>();

    ScanEventHandler handler();
    std::vector<ScanEvent> events() const;
    // The case names in order ("resolved", "evidence", ...).
    std::vector<std::string> kinds() const;
    // The keys of the evidence events in order.
    std::vector<std::string> evidenceKeys() const;
    // The events of one case, in order.
    template <class Case>
    std::vector<Case> all() const {
        std::vector<Case> found;
        for (const auto& event : events())
            if (const auto* payload = event.as<Case>()) found.push_back(*payload);
        return found;
    }

private:
    mutable std::mutex mutex_;
    std::vector<ScanEvent> events_;
};

// "LEVEL [category] message" for every line of the shared log that is about the scan, oldest first.
std::vector<std::string> scanLogLines(const std::string& scanID);
std::vector<std::string> scanLogLines(const ScanRecord& record);

// The parts of a scan environment a test changes, and the pipeline built from them.
class ScanBench {
public:
    ScanBench();

    TempDir dir;
    Date now = isoDate("2026-12-14T12:00:00Z");
    std::atomic<int64_t> elapsedMs{0};  // the monotonic clock, advanced by the test

    FakePlatform platform;  // the resolver's processes and installed applications
    std::vector<Collector::Check> checks;
    std::shared_ptr<Analyst> analyst;
    std::shared_ptr<ScanStore> store;
    std::shared_ptr<JSONFileScanStore> fileStore;
    Settings settings;
    std::vector<Publisher> publishers;
    std::vector<ToolHandler> handlers;

    // What the tool-handler function was last called with.
    std::optional<Subject> toolSubject;
    std::vector<EvidenceItem> toolEvidence;
    int toolHandlerCalls = 0;

    ScanPipeline pipeline();

    // A check of the scan's batch.
    std::shared_ptr<ScriptedCheck> addCheck(EvidenceItem item, bool slow = false);
    // A green, notarised developer's program: signer, intact signature, Gatekeeper and file hash.
    void addNotarizedChecks();
    std::shared_ptr<ScriptedAnalyst> scriptedAnalyst(std::string id);
};

// "/Users/ann/Applications/Zoom.app/Contents/MacOS/zoom.us", chosen by the user.
Subject presetSubject();
// A camera prompt for the requester.
PermissionPrompt cameraPrompt(std::string requester = "zoom.us");
// A verdict of the kind and recommendation, with one reason citing the signer and one citing VirusTotal.
Verdict verdictOf(VerdictKind kind, Recommendation recommendation, int64_t confidence = 80);

inline const std::string kFileHash = "3f2a9c0d5e7b41f8a6c2d9e0b1f4a7c3d8e5b2a9f6c1d4e7a0b3c6d9e2f5a8b1";
inline const std::string kTeamID = "BJ4HAAB9B3";

}  // namespace veyra::test
