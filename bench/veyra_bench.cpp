// Every cost figure of the system beside its goal, measured side by side in one run (bench/run-all):
//
//   - the file-hash check, run once in a new process as a scan runs it, against `openssl dgst -sha256` of the same
//     file, at 512 MiB and at 1 GiB (the best of the runs of each); and a whole fast-check batch with a matching
//     manifest served on 127.0.0.1 (so that the manifest check really hashes) against openssl of the 512 MiB file;
//   - the subprocess runner against a bare posix_spawn + waitpid of /bin/true, interleaved;
//   - `veyra-cli resolve NAME` with 1,000 extra processes running (started and ended here, by pid) against none;
//   - a cold history store of 10,000 records against one read of the same files, on one thread and on as many as
//     the store takes, with the largest resident size of the store's process;
//   - `veyra-cli scan FILE --no-ai --no-store --json` of the same 512 MiB file against openssl, and of /bin/ls
//     against `veyra-cli --help`, each run with a plain environment and an empty home folder of its own;
//   - the property-list reader of an Info.plist of 8 MiB of "&amp;", of "&#x41;", of plain text with one "&amp;"
//     every 64 bytes, of "&amp;]]>" (no well-formed XML: read or refused, as the reader takes it), of "]]&gt;", and of
//     an array of short strings, against a plain Info.plist of the same size read the same way (the short strings
//     of two "&amp;" each against the same array of plain ones), in this process and on one CPU shared with two busy
//     loops; and `veyra-cli scan APP --no-ai --no-store --json` of an application holding each against the same
//     application with the plain one, on one CPU and on one CPU shared with two busy loops, its program hashed
//     every time (found by the folder's name when the Info.plist is refused);
//   - the same scan of an application whose Info.plist is 8 MiB of plain text against one of 8 KiB, on one CPU
//     shared with two busy loops;
//   - the property-list reader against CoreFoundation's own (the oracle of tools/, where swiftc is found) on the same
//     bytes of each shape (8 MiB, but for a few binary ones), XML, the old text form, declared encodings and binary,
//     in both of its modes: a list parsed, and a launch list read in every form within the persistence check's
//     limits; the fastest reading of each (bench/run-plist-cost runs these, with the scan beside the five planted
//     launch lists of persist);
//   - the CPU time of a Claude API analysis whose answer streams in as 1 MB of text in 64-byte deltas from
//     127.0.0.1, as the analysing thread spends it (its headline read after every delta);
//   - Claude API analyses whose model server floods them, each with its time against the hard time-out and its
//     process's largest resident size: new empty content blocks (0.25 GiB under a 20 s hard time-out, 1 GiB under
//     the default one); a tool input of zeros whose stop comes again and again (2 MiB, more than the conversation
//     holds parsed, under 2 s; 0.5 MiB, which it holds, under 2 s and 20 s); 1 GiB of
//     7.9 MiB text signatures, one a block (the default); signatures that are arrays of about 1,048,000 zeros, one a
//     block (20 s and the default); and turns of three 2 MiB tool inputs, of zeros or of text, with the default
//     8 tool calls (the default);
//   - a tool input sent early whose stop comes 0.1 s before the hard time-out (an object of 690,000 keys, 7.8 MiB,
//     and an array of 1,048,000 zeros; 2 s and 20 s), with the analysis's process alone on its core and with its
//     core shared by two busy loops, and the cost of that one stop in process;
//   - hostile JSON: `veyra-cli history` over a scans folder holding a planted 63 MiB file of [0,0,…] (alone, and as
//     an unknown member of a record), and the local-model analyst given 16 MiB answers of the shapes that build the
//     most values, each with its time and its process's largest resident size;
//   - the persistence check, as a scan's collector runs it, on a program whose launch folder also holds the lists it
//     can plant against the same with the program's own list alone, on one CPU and on one CPU shared with two busy
//     loops: one of 262,143 bytes and four of 131,071, each one 60-byte text referred to as often as fits; a binary
//     list referring 128 times to one 130 KB path of many components; and lists of 262,143 bytes holding one path
//     of many components (as the argument, as a word of a command, and with "." in every other component), or one
//     word; and many small binary lists that expand to far more than their bytes: 2,000 of 4.1 KB referring 64
//     times to one 4,000-byte path (and, to compare, once), 1,000 referring 4,090 times to one 64-byte path, and 850
//     of arrays 500 deep, each level holding one 60-byte text 7 times (the check's time alone, and
//     `veyra-cli scan PROGRAM --no-ai --no-store --json` with them in the home's launch folder against the same
//     with the program's own list alone, on one CPU and on one CPU shared with two busy loops).
//
// Every figure is the median of its runs (those of the file-hash check are the best of them); baselines run
// interleaved with what they measure, so both meet the same machine. The machine's load is printed before and after.
//
//     veyra_bench --cli PATH [--quick] [--runs N] [--size MiB] [--records N] [--processes N] [--spawns N]
//                 [--only hash,runner,resolve,store,scan,plist,bundle,cost,stream,json,persist,planted] [--shape TEXT]
//
// (--only cost needs no --cli, and --shape TEXT keeps to its shapes whose name holds TEXT; --only planted runs the
// scans of persist beside the five planted lists alone.)
//
// (--only late runs the late stops alone, which stream includes.)
//
// The program also runs itself as a child for the measurements that need a new process (--child-hash, --child-store,
// --child-touch, --child-answer, --child-flood, --child-stop, --answer-server and --flood-server for the model
// servers the analysts ask, and --child-spin for the busy loops). Every file and process it makes is removed or
// ended at the end.

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <httplib.h>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "VeyraCore/Analyst/AnalystError.hpp"
#include "VeyraCore/Analyst/ClaudeAPIAnalyst.hpp"
#include "VeyraCore/Analyst/ClaudeEventStream.hpp"
#include "VeyraCore/Analyst/LocalModelAnalyst.hpp"
#include "VeyraCore/Evidence/Collector.hpp"
#include "VeyraCore/Evidence/OfficialManifestCheck.hpp"
#include "VeyraCore/Evidence/ScanDigests.hpp"
#include "VeyraCore/Evidence/Sha256Check.hpp"
#include "VeyraCore/Publishers/PublisherDirectory.hpp"
#include "VeyraCore/Settings/InMemorySecretStore.hpp"
#include "VeyraCore/Settings/Settings.hpp"
#include "VeyraCore/Store/JSONFileScanStore.hpp"
#include "VeyraCore/Support/BoundedFile.hpp"
#include "VeyraCore/Support/Command.hpp"
#include "VeyraCore/Support/HttpClient.hpp"
#include "VeyraCore/Support/JSONReader.hpp"
#include "VeyraMac/Checks/DeclarationsCheck.hpp"
#include "VeyraMac/Checks/DownloadOriginCheck.hpp"
#include "VeyraMac/Checks/EntitlementsCheck.hpp"
#include "VeyraMac/Checks/GatekeeperCheck.hpp"
#include "VeyraMac/Checks/LocationCheck.hpp"
#include "VeyraMac/Checks/NetworkConnectionsCheck.hpp"
#include "VeyraMac/Checks/ParentChainCheck.hpp"
#include "VeyraMac/Checks/PersistenceCheck.hpp"
#include "VeyraMac/Checks/RevocationCheck.hpp"
#include "VeyraMac/Checks/SignatureIntegrityCheck.hpp"
#include "VeyraMac/Checks/SignerIdentityCheck.hpp"
#include "VeyraMac/Checks/TimestampsCheck.hpp"
#include "bench/BenchSupport.hpp"
#include "bench/HashTimes.hpp"
#include "bench/LaunchListSets.hpp"
#include "bench/PlistSets.hpp"
#include "bench/RealisticRecords.hpp"

extern char** environ;

namespace veyra::bench {
namespace {

using namespace std::chrono_literals;

// The goals.
constexpr double kHashGoal = 1.10;          // × openssl dgst -sha256
constexpr double kBatchGoal = 1.10;         // × openssl dgst -sha256
constexpr double kRunnerGoal = 1.20;        // × posix_spawn + waitpid of /bin/true
constexpr double kResolveGoal = 2.00;       // × resolve with no extra processes
constexpr double kStoreOneThreadGoal = 3.00;  // × one read of each file, one thread
constexpr double kStoreParallelGoal = 1.50;   // × one read of each file, as many threads as the store takes
constexpr double kStoreResidentGoalMiB = 241;
constexpr double kScanLargeGoal = 1.10;     // × openssl dgst -sha256
constexpr double kScanSmallGoal = 3.00;     // × veyra-cli --help
constexpr double kDeltasCPUGoal = 0.5;      // seconds of CPU for 1 MB of text in 64-byte deltas
constexpr double kPlantedSecondsGoal = 2.0;   // veyra-cli history over a planted 63 MiB file
constexpr double kPlantedResidentGoalMiB = 300;
constexpr double kAnswerResidentGoalMiB = 300;  // the local-model analyst given a 16 MiB answer
constexpr double kFloodOverrunGoal = 1.0;  // seconds past the hard time-out, a Claude API analysis flooded
constexpr double kFloodResidentGoalMiB = 300;
constexpr int kFloodRuns = 3;
constexpr std::size_t kPlantedBytes = std::size_t{63} << 20;

const char* const kSleep = "/bin/sleep";
const char* const kProgramName = "bench-tool";
const char* const kAbsentName = "veyra-bench-nobody";  // a requester no process is named after: every rule runs


// A maker whose manifest for the bench program lies on a loopback server and names the file's digest.
// An HTTP server on 127.0.0.1 serving on a thread of its own from `listen` until destruction.
class LoopbackServer {
public:
    LoopbackServer() = default;
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;
    ~LoopbackServer() {
        server.stop();
        if (thread_.joinable()) thread_.join();
    }

    // Once the routes are set.
    void listen() {
        port_ = server.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("cannot listen on 127.0.0.1");
        thread_ = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(1ms);
    }
    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

    httplib::Server server;

private:
    int port_ = 0;
    std::thread thread_;
};

class ManifestServer {
public:
    explicit ManifestServer(std::string digest) : digest_(std::move(digest)) {
        loopback_.server.Get(R"(/bench-tool/([^/]+)/manifest\.json)", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content("{\"version\":\"1.0\",\"sha256\":\"" + digest_ + "\"}", "application/json");
        });
        loopback_.listen();
    }

    std::string urlTemplate() const {
        return loopback_.baseURL() + "/" + kProgramName + "/{version}/manifest.json";
    }

private:
    std::string digest_;
    LoopbackServer loopback_;
};

// The CPU time of the calling thread so far, in seconds.
double threadCPUSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// One server-sent event of the Claude Messages API: its type, then the members after "type" (each with a comma
// in front).
std::string claudeEvent(const std::string& type, const std::string& members) {
    return "event: " + type + "\ndata: {\"type\":\"" + type + "\"" + members + "}\n\n";
}

// One answer of the Claude Messages API, streamed from 127.0.0.1: a text block of 1 MB in 64-byte deltas, in
// pieces of 16 KiB as fast as the connection takes them.
class DeltaServer {
public:
    DeltaServer() {
        const auto event = claudeEvent;
        std::string text = "{\"headline\": \"Streamed in many small pieces\", \"padding\": \"";
        text.append(1024 * 1024, 'x');
        text += "\"}";
        events_ = event("message_start", R"(,"message":{"model":"claude-opus-5","usage":{"input_tokens":1}})") +
                  event("content_block_start", R"(,"index":0,"content_block":{"type":"text","text":""})");
        for (std::size_t at = 0; at < text.size(); at += 64) {
            std::string fragment;
            appendJSONString(fragment, text.substr(at, 64));
            events_ += event("content_block_delta", R"(,"index":0,"delta":{"type":"text_delta","text":)" + fragment + "}");
        }
        events_ += event("content_block_stop", R"(,"index":0)") +
                   event("message_delta", R"(,"delta":{"stop_reason":"end_turn"},"usage":{"output_tokens":1})");
        loopback_.server.Post("/v1/messages", [this](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("text/event-stream", [this](size_t, httplib::DataSink& sink) {
                for (std::size_t at = 0; at < events_.size(); at += 16 * 1024) {
                    const auto piece = std::string_view(events_).substr(at, 16 * 1024);
                    if (!sink.write(piece.data(), piece.size())) return false;
                }
                sink.done();
                return true;
            });
        });
        loopback_.listen();
    }

    std::string baseURL() const { return loopback_.baseURL(); }

private:
    std::string events_;
    LoopbackServer loopback_;  // last: it stops serving before the events go
};

Row deltasRow(const Options& options) {
    DeltaServer server;
    ClaudeAPIAnalyst analyst("bench-key", server.baseURL(), 600s);
    const AnalysisRequest request{.bundle = {}, .model = "claude-opus-5", .effort = "low", .maxToolCalls = 0,
                                  .allowWebSearch = false, .locale = "en"};
    std::vector<double> seconds;
    std::size_t headlines = 0;
    for (int round = 0; round < options.runs; ++round) {
        headlines = 0;
        const double start = threadCPUSeconds();
        try {
            analyst.analyze(request, NoTools(), [&headlines](const AnalysisEvent& event) {
                if (event.as<AnalysisEvent::PartialHeadline>()) ++headlines;
            });
        } catch (const AnalystError&) {
            // The answer is no verdict; what is timed is reading it.
        }
        seconds.push_back(threadCPUSeconds() - start);
    }
    const double measured = median(seconds);
    return Row{.figure = "1 MB of text in 64-byte deltas, CPU",
               .measured = duration(measured),
               .baseline = "(" + std::to_string(headlines) + " headlines shown)",
               .goal = format("≤ %.1f s", kDeltasCPUGoal),
               .met = measured <= kDeltasCPUGoal};
}

// The checks of a scan's fast pass in the order the platform lists them, with the portable hash and manifest
// checks fifth and sixth.
std::vector<Collector::Check> fastChecks() {
    return {std::make_shared<SignerIdentityCheck>(),     std::make_shared<SignatureIntegrityCheck>(),
            std::make_shared<GatekeeperCheck>(),         std::make_shared<RevocationCheck>(),
            std::make_shared<Sha256Check>(),             std::make_shared<OfficialManifestCheck>(),
            std::make_shared<DownloadOriginCheck>(),     std::make_shared<LocationCheck>(),
            std::make_shared<ParentChainCheck>(),        std::make_shared<PersistenceCheck>(),
            std::make_shared<DeclarationsCheck>(),       std::make_shared<EntitlementsCheck>(),
            std::make_shared<TimestampsCheck>("en"),     std::make_shared<NetworkConnectionsCheck>()};
}

const EvidenceItem* itemOf(const std::vector<EvidenceItem>& items, const char* key) {
    for (const auto& item : items)
        if (item.key.rawValue == key) return &item;
    return nullptr;
}

// The file the hash and scan rows read, of `mebibytes` MiB: random bytes, written once.
fs::path benchFile(const fs::path& folder, int mebibytes) {
    const auto file = folder / ("bench-program-" + std::to_string(mebibytes));
    std::error_code error;
    if (fs::file_size(file, error) != static_cast<std::uintmax_t>(mebibytes) << 20) writeRandomFile(file, mebibytes);
    return file;
}

fs::path benchFile(const Options& options, const fs::path& folder) { return benchFile(folder, options.sizeMiB); }

// The file-hash check, in a new process as a scan runs it, against openssl, at the size given and twice it (512 MiB
// and 1 GiB unless given), best of the runs; then a fast-check batch against openssl.
void hashRows(const Options& options, const fs::path& folder) {
    for (const int mebibytes : {options.sizeMiB, 2 * options.sizeMiB}) {
        const auto times = bestHashTimes(benchFile(folder, mebibytes), options.runs);
        printRow(ratioRow("file-hash check, " + std::to_string(mebibytes) + " MiB, best", times.check,
                          "openssl dgst -sha256, best", times.openssl, kHashGoal));
    }
    fs::remove(benchFile(folder, 2 * options.sizeMiB));

    const auto file = benchFile(options, folder);
    const std::string size = std::to_string(options.sizeMiB) + " MiB";
    const auto [expected, firstTime] = opensslDigest(file);  // also brings the file into the page cache
    ManifestServer server(expected);

    const Publisher maker{.teamID = "BENCH00001",
                          .name = "Bench Maker",
                          .source = PublisherSource::builtin,
                          .trust = PublisherTrust::normal,
                          .knownNames = {kProgramName},
                          .manifest = ManifestSource{.urlTemplate = server.urlTemplate(),
                                                     .identifiers = {kProgramName},
                                                     .format = "plain",
                                                     .platformKey = "linux-x86_64",
                                                     .pathMarkers = {}}};
    const Subject subject = Subject::make({.path = file.string(), .displayName = std::string(kProgramName), .version = "1.0"});
    const Collector collector(fastChecks(), {});

    std::vector<double> openssl, batch;
    for (int round = 0; round < options.runs; ++round) {
        openssl.push_back(opensslDigest(file).second);

        // As a scan runs it: every fast check at once, one digest holder for the scan. The time limit is generous
        // so that a busy machine measures the batch instead of cutting it off.
        CheckContext context{
            .prompt = PermissionPrompt{.title = "\u201Cbench-tool\u201D would like to access the camera.",
                                       .requesterName = kProgramName,
                                       .service = PermissionService::camera,
                                       .requestPhrase = "access the camera",
                                       .locale = "en"},
            .settings = Settings(),
            .publishers = PublisherDirectory({maker}, {}),
            .secrets = std::make_shared<InMemorySecretStore>(),
            .history = std::nullopt,
            .timeout = 120s,
            .digests = std::make_shared<ScanDigests>(),
        };
        const auto start = Clock::now();
        const auto items = collector.collect(subject, context, false, {});
        batch.push_back(secondsSince(start));
        const auto* hashed = itemOf(items, "sha256");
        const auto* manifest = itemOf(items, "official_manifest");
        if (!hashed || hashed->summary != expected)
            throw std::runtime_error("the batch's hash check said: " + (hashed ? hashed->summary : "nothing"));
        if (!manifest || manifest->status != EvidenceStatus::pass)
            throw std::runtime_error("the batch's manifest check said: " + (manifest ? manifest->summary : "nothing"));
    }
    printRow(ratioRow("fast-check batch (14 checks), " + size, median(batch), "openssl dgst -sha256", median(openssl),
                      kBatchGoal));
}

// The scan of the 512 MiB file against openssl's digest of it.
Row largeScanRow(const Options& options, const fs::path& folder) {
    const auto file = benchFile(options, folder);
    const std::string figure = "scan --no-ai --no-store --json, " + std::to_string(options.sizeMiB) + " MiB";
    const CliRunner cli(options.cli, folder);
    const auto probe = cli.run(scanArguments(file.string()));
    if (!probe.succeeded()) return unavailableRow(figure, "veyra-cli scan exits " + std::to_string(probe.status));
    opensslDigest(file);  // the file in the page cache for both
    std::vector<double> scans, baseline;
    for (int round = 0; round < options.runs; ++round) {
        baseline.push_back(opensslDigest(file).second);
        const auto start = Clock::now();
        cli.runOrFail(scanArguments(file.string()));
        scans.push_back(secondsSince(start));
    }
    return ratioRow(figure, median(scans), "openssl dgst -sha256", median(baseline), kScanLargeGoal);
}

// The scan of a small program against the program's own help.
Row smallScanRow(const Options& options, const fs::path& folder) {
    const std::string figure = "scan --no-ai --no-store --json, /bin/ls";
    const CliRunner cli(options.cli, folder);
    const auto probe = cli.run(scanArguments("/bin/ls"));
    if (!probe.succeeded()) return unavailableRow(figure, "veyra-cli scan exits " + std::to_string(probe.status));
    std::vector<double> scans, help;
    for (int round = 0; round < options.runs; ++round) {
        auto start = Clock::now();
        cli.runOrFail({"--help"});
        help.push_back(secondsSince(start));
        start = Clock::now();
        cli.runOrFail(scanArguments("/bin/ls"));
        scans.push_back(secondsSince(start));
    }
    return ratioRow(figure, median(scans), "veyra-cli --help", median(help), kScanSmallGoal);
}

// A child started bare, as the baseline of the runner: posix_spawn and waitpid, nothing else.
void spawnAndWait(const char* program) {
    char* const arguments[] = {const_cast<char*>(program), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, program, nullptr, nullptr, arguments, environ) != 0)
        throw std::runtime_error(std::string("cannot start ") + program);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

Row runnerRow(const Options& options) {
    std::vector<double> runner, bare;
    for (int i = 0; i < options.spawns; ++i) {
        // Each pair in turn order and then the other, so that neither always comes first.
        for (int turn = 0; turn < 2; ++turn) {
            const auto start = Clock::now();
            if ((i + turn) % 2 == 0) {
                runOrFail(kTrue, {}, 10s);
                runner.push_back(secondsSince(start));
            } else {
                spawnAndWait(kTrue);
                bare.push_back(secondsSince(start));
            }
        }
    }
    return ratioRow("Command::run /bin/true, " + std::to_string(options.spawns) + " runs", median(runner),
                    "posix_spawn + waitpid", median(bare), kRunnerGoal);
}

// Processes that sleep until they are ended (or until their own time runs out, should this program die first).
class Sleepers {
public:
    explicit Sleepers(int count) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        char* const arguments[] = {const_cast<char*>(kSleep), const_cast<char*>("900"), nullptr};
        for (int i = 0; i < count; ++i) {
            pid_t pid = 0;
            if (::posix_spawn(&pid, kSleep, &actions, nullptr, arguments, environ) != 0) break;
            pids_.push_back(pid);
        }
        posix_spawn_file_actions_destroy(&actions);
        if (static_cast<int>(pids_.size()) != count) {
            end();
            throw std::runtime_error("cannot start " + std::to_string(count) + " processes");
        }
    }
    ~Sleepers() { end(); }
    Sleepers(const Sleepers&) = delete;
    Sleepers& operator=(const Sleepers&) = delete;

    // Ends every one of them, by pid, and reaps it.
    void end() {
        for (const pid_t pid : pids_) ::kill(pid, SIGKILL);
        for (const pid_t pid : pids_) {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        pids_.clear();
    }

private:
    std::vector<pid_t> pids_;
};

std::size_t runningProcesses() {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        count += !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
    }
    return count;
}

Row resolveRow(const Options& options) {
    const auto resolveOnce = [&] {
        const auto start = Clock::now();
        runOrFail(options.cli, {"resolve", kAbsentName}, 60s);
        return secondsSince(start);
    };
    std::vector<double> without, with;
    const std::size_t before = runningProcesses();
    for (int i = 0; i < options.runs * 2; ++i) without.push_back(resolveOnce());
    std::size_t during = 0;
    {
        Sleepers sleepers(options.processes);
        during = runningProcesses();
        for (int i = 0; i < options.runs * 2; ++i) with.push_back(resolveOnce());
    }
    for (int i = 0; i < options.runs * 2; ++i) without.push_back(resolveOnce());
    return ratioRow("resolve NAME, +" + std::to_string(options.processes) + " processes (" + std::to_string(during) +
                        " running)",
                    median(with), "the same with " + std::to_string(before) + " running", median(without),
                    kResolveGoal);
}

// Reads every file of the folder once, on `threads` threads sharing the list.
double rawRead(const std::vector<fs::path>& files, unsigned threads) {
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> bytes{0};
    const auto work = [&] {
        std::string text;
        std::size_t read = 0;
        for (std::size_t i = next++; i < files.size(); i = next++) {
            readBoundedFile(files[i], kRecordReadCap, text);
            read += text.size();
        }
        bytes += read;
    };
    const auto start = Clock::now();
    {
        std::vector<std::jthread> helpers;
        for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work);
        work();
    }
    return secondsSince(start);
}

struct ColdStore {
    double seconds = 0;
    double warmSeconds = 0;  // a second store in the same process, its memory already had from the system
    double residentMiB = 0;
    long long seen = 0;
};

ColdStore coldStore(const fs::path& folder, const WrittenRecords& written, unsigned threads) {
    const std::string& self = selfPath();
    const auto output = runOrFail(self, {"--child-store", folder.string(), written.team, written.hash, std::to_string(threads)});
    ColdStore figures;
    std::istringstream fields(output.stdout);
    if (!(fields >> figures.seconds >> figures.warmSeconds >> figures.residentMiB >> figures.seen))
        throw std::runtime_error("the store's process printed: " + output.stdout);
    return figures;
}

double firstTouch(double mebibytes) {
    const std::string& self = selfPath();
    const auto output = runOrFail(self, {"--child-touch", format("%.0f", mebibytes)});
    return std::stod(output.stdout);
}

std::vector<Row> storeRows(const Options& options, const fs::path& folder) {
    const auto records = folder / "scans";
    fs::create_directories(records);
    const auto written = writeRecords(records, options.records);
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(records)) files.push_back(entry.path());
    // As many threads as the store takes for this many files.
    const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(
        std::clamp(std::thread::hardware_concurrency(), 1u, 8u), files.size() / 64 + 1));

    rawRead(files, 1);  // the files in the page cache
    std::vector<double> read1, readN, cold1, coldN, warm1, warmN;
    double resident = 0;
    long long seen = -1;
    for (int round = 0; round < options.runs; ++round) {
        read1.push_back(rawRead(files, 1));
        const auto one = coldStore(records, written, 1);
        readN.push_back(rawRead(files, threads));
        const auto many = coldStore(records, written, threads);
        cold1.push_back(one.seconds);
        coldN.push_back(many.seconds);
        warm1.push_back(one.warmSeconds);
        warmN.push_back(many.warmSeconds);
        resident = std::max({resident, one.residentMiB, many.residentMiB});
        if (seen >= 0 && (one.seen != seen || many.seen != seen)) throw std::runtime_error("the stores disagree");
        seen = one.seen;
    }
    const std::string count = std::to_string(options.records) + " records";
    const std::string many = std::to_string(threads) + " threads";
    std::vector<Row> rows = {
        ratioRow("cold history store, " + count + ", 1 thread", median(cold1), "read each file, 1 thread",
                 median(read1), kStoreOneThreadGoal),
        ratioRow("cold history store, " + count + ", " + many, median(coldN), "read each file, " + many, median(readN),
                 kStoreParallelGoal),
        Row{.figure = "cold history store, largest resident size",
            .measured = format("%.1f MiB", resident),
            .baseline = "(of the stores on 1 and on " + many + ")",
            .goal = format("≤ %.0f MiB", kStoreResidentGoalMiB),
            .met = resident <= kStoreResidentGoalMiB},
    };
    // What this machine charges for the memory alone, and the store once that memory is had: context for the two
    // cold figures, without goals of their own.
    const double touch = median({firstTouch(resident), firstTouch(resident), firstTouch(resident)});
    rows.push_back(Row{.figure = format("  of which new memory, first touch of %.0f MiB", resident),
                       .measured = duration(touch),
                       .baseline = "(a new process touching as much)"});
    rows.push_back(ratioRow("  same store, memory already had, 1 thread", median(warm1), "read each file, 1 thread",
                            median(read1), std::nullopt));
    rows.push_back(ratioRow("  same store, memory already had, " + many, median(warmN), "read each file, " + many,
                            median(readN), std::nullopt));
    return rows;
}

// How long a program ran and the largest resident size it reached.
struct ChildCost {
    double seconds = 0;
    double residentMiB = 0;
    int status = -1;
};

// Runs the program with the environment, its output to /dev/null, and measures it alone (wait4 of its own pid).
ChildCost measureChild(const std::string& program, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment) {
    std::vector<std::string> texts = {program};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv, envp;
    for (auto& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<std::string> entries = environment;
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start " + program);
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    ChildCost cost;
    cost.seconds = secondsSince(start);
    cost.residentMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    cost.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return cost;
}

// Writes `bytes` of text to the file, piece by piece so that this process never holds it (a child's largest resident
// size starts from its parent's): "[0,0,…,0]", or the same run of zeros as the value of an unknown member in front
// of a record's own members.
void writePlantedZeros(const fs::path& file, std::size_t bytes, const std::string& record = {}) {
    const std::string front = record.empty() ? "[0" : "{\"planted\" : [0";
    const std::string back = record.empty() ? "]" : "]," + record.substr(1);
    const fs::path partial = file.string() + ".partial";
    std::ofstream out(partial, std::ios::binary);
    out << front;
    std::string piece;
    for (int i = 0; i < 4096; ++i) piece += ",0";
    std::size_t left = (bytes - front.size() - back.size()) / 2;
    while (left > 0) {
        const std::size_t pairs = std::min(left, piece.size() / 2);
        out.write(piece.data(), static_cast<std::streamsize>(pairs * 2));
        left -= pairs;
    }
    out << back;
    if (!out.flush()) throw std::runtime_error("cannot write " + partial.string());
    out.close();
    fs::rename(partial, file);
}

// The same in memory, for a process that holds it anyway.
std::string plantedZeros(std::size_t bytes) {
    std::string text = "[0";
    text.reserve(bytes);
    while (text.size() + 3 <= bytes) text += ",0";
    return text + "]";
}

// veyra-cli history over a scans folder holding a planted file of zeros, beside nothing else or a record whose
// unknown member holds them.
std::vector<Row> plantedRows(const Options& options, const fs::path& folder) {
    std::vector<Row> rows;
    const fs::path home = folder / "planted-home";
    const fs::path scans = home / ".veyra" / "Veyra" / "scans";
    const std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "HOME=" + home.string()};
    bench::RealisticRecords records;
    const std::string record = JSONFileScanStore::encode(records.next(std::chrono::floor<std::chrono::seconds>(
        std::chrono::system_clock::now())));
    const struct {
        const char* what;
        std::string record;
    } cases[] = {
        {"history, planted 63 MiB [0,0,…] file", ""},
        {"history, 63 MiB [0,0,…] in a record's member", record},
    };
    for (const auto& c : cases) {
        fs::remove_all(home);
        fs::create_directories(scans);
        writePlantedZeros(scans / "planted.json", kPlantedBytes, c.record);
        std::vector<double> seconds;
        double resident = 0;
        for (int round = 0; round < options.runs; ++round) {
            const auto cost = measureChild(options.cli, {"history"}, environment);
            if (cost.status != 0) throw std::runtime_error("veyra-cli history exits " + std::to_string(cost.status));
            seconds.push_back(cost.seconds);
            resident = std::max(resident, cost.residentMiB);
        }
        rows.push_back(Row{.figure = c.what,
                           .measured = duration(median(seconds)),
                           .baseline = "(a new veyra-cli each run)",
                           .goal = format("≤ %.0f s", kPlantedSecondsGoal),
                           .met = median(seconds) <= kPlantedSecondsGoal});
        rows.push_back(Row{.figure = "  its largest resident size",
                           .measured = format("%.1f MiB", resident),
                           .baseline = "(of all its runs)",
                           .goal = format("≤ %.0f MiB", kPlantedResidentGoalMiB),
                           .met = resident <= kPlantedResidentGoalMiB});
    }
    fs::remove_all(home);
    return rows;
}

// The shapes of a 16 MiB answer that build the most values per byte.
const char* const kAnswerShapes[] = {"zeros", "texts", "members", "content"};

// A local model's answer of `bytes` in one of the shapes: [0,0,…], ["","",…], {"message":…,"k1":{},"k2":{},…}, or
// a well-formed answer whose content is one long text.
std::string answerOfShape(const std::string& shape, std::size_t bytes) {
    std::string text;
    text.reserve(bytes);
    if (shape == "zeros") return plantedZeros(bytes);
    if (shape == "texts") {
        text = "[\"\"";
        while (text.size() + 4 < bytes) text += ",\"\"";
        return text + "]";
    }
    if (shape == "members") {
        text = "{\"message\":{\"role\":\"assistant\",\"content\":\"{}\"}";
        for (std::size_t i = 0; text.size() + 32 < bytes; ++i) text += ",\"k" + std::to_string(i) + "\":{}";
        return text + "}";
    }
    const std::string front = "{\"message\":{\"role\":\"assistant\",\"content\":\"";
    const std::string back = "\"}}";
    return front + std::string(bytes - front.size() - back.size(), 'a') + back;
}

// Serves on a port of 127.0.0.1, which it prints, until standard input ends.
int serveUntilInputEnds(httplib::Server& server) {
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) throw std::runtime_error("cannot listen on 127.0.0.1");
    exitWhenInputEnds();
    std::printf("%d\n", port);
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
}

// --answer-server SHAPE: a model server on 127.0.0.1 that answers every chat with just under 16 MiB of the shape.
// It prints its port, then serves until its standard input ends.
int answerServer(const std::string& shape) {
    const std::string body = answerOfShape(shape, HttpClient::defaultMaxBody - 1024);
    httplib::Server server;
    server.Post("/api/chat", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(body, "application/json");
    });
    return serveUntilInputEnds(server);
}

// What a hostile Claude API server sends for one request: `head`, then `next(0)`, `next(1)`, … until one is empty or
// `total` bytes have gone, then `tail` once `tailAt` has passed since the request came.
struct Flood {
    std::string head;
    std::function<std::string(std::size_t)> next;
    std::size_t total = 0;
    std::string tail{};
    std::chrono::milliseconds tailAt{0};
};

// A tool input sent early, its stop kept back: a turn's start, the tool-use block with its input in deltas of 1 MiB
// (the input whole is more than one event may carry once escaped), and the stop with the turn's end. The shapes:
//   object  {"k0":0,"k1":0,…} of 690,000 keys (7.8 MiB);
//   zeros   [0,0,…] of 1,048,000 zeros (2 MiB).
struct LateToolInput {
    std::string input;  // the input's JSON text
    std::string sent;   // the events up to its stop
    std::string stop;   // the stop and the turn's end
};

LateToolInput lateToolInput(const std::string& shape) {
    std::string input;
    if (shape == "object") {
        input = "{";
        for (int key = 0; key < 690'000; ++key) input += (key == 0 ? "\"k" : ",\"k") + std::to_string(key) + "\":0";
        input += "}";
    } else if (shape == "zeros") {
        input = plantedZeros(2 * 1'048'000 + 1);
    } else {
        throw std::runtime_error("unknown tool input " + shape);
    }
    std::string sent =
        claudeEvent("message_start", R"(,"message":{"model":"claude-opus-5","usage":{"input_tokens":1}})") +
        claudeEvent("content_block_start",
                    R"(,"index":0,"content_block":{"type":"tool_use","id":"t0","name":"lookup_publisher","input":{}})");
    constexpr std::size_t piece = 1024 * 1024;
    for (std::size_t at = 0; at < input.size(); at += piece) {
        std::string partial;
        appendJSONString(partial, std::string_view(input).substr(at, piece));
        sent += claudeEvent("content_block_delta",
                            R"(,"index":0,"delta":{"type":"input_json_delta","partial_json":)" + partial + "}");
    }
    return {std::move(input), std::move(sent),
            claudeEvent("content_block_stop", R"(,"index":0)") +
                claudeEvent("message_delta", R"(,"delta":{"stop_reason":"tool_use"},"usage":{"output_tokens":1})") +
                claudeEvent("message_stop", "")};
}

// The flood of that kind, `total` bytes long where it has no end of its own:
//   blocks           new empty content blocks (about 110 bytes each);
//   stops            a tool input of `total` bytes of zeros, its stop, then its stop again and again without end
//                    (47 bytes each);
//   text-signatures  thinking blocks, each with one signature of 7.9 MiB of text;
//   zero-signatures  thinking blocks, each with one signature that is an array of about 1,048,000 zeros;
//   zero-inputs      one turn of three tool calls, each with an input of 2 MiB of zeros, ending for tool use;
//   text-inputs      the same with inputs of 2 MB of text;
//   late-object      a tool input of lateToolInput's shape "object", its stop sent `late` after the request came;
//   late-zeros       the same of the shape "zeros".
Flood floodOf(const std::string& kind, std::size_t total, std::chrono::milliseconds late) {
    const std::string start =
        claudeEvent("message_start", R"(,"message":{"model":"claude-opus-5","usage":{"input_tokens":1}})");
    const auto blockStart = [](std::size_t index, const std::string& block) {
        return claudeEvent("content_block_start", ",\"index\":" + std::to_string(index) + ",\"content_block\":" + block);
    };
    const auto blockDelta = [](std::size_t index, const std::string& delta) {
        return claudeEvent("content_block_delta", ",\"index\":" + std::to_string(index) + ",\"delta\":" + delta);
    };
    const auto blockStop = [](std::size_t index) {
        return claudeEvent("content_block_stop", ",\"index\":" + std::to_string(index));
    };
    const auto toolCall = [&](std::size_t index, const std::string& input) {
        std::string partial;
        appendJSONString(partial, input);
        return blockStart(index, R"({"type":"tool_use","id":"t)" + std::to_string(index) +
                                     R"(","name":"lookup_publisher","input":{}})") +
               blockDelta(index, R"({"type":"input_json_delta","partial_json":)" + partial + "}") + blockStop(index);
    };
    const auto thinkingWith = [=](const std::string& signature) {
        return [=](std::size_t index) {
            return blockStart(index, R"({"type":"thinking","thinking":""})") +
                   blockDelta(index, R"({"type":"signature_delta","signature":)" + signature + "}");
        };
    };
    const auto threeCalls = [&](const std::string& input) {
        std::string turn = start;
        for (std::size_t index = 0; index < 3; ++index) turn += toolCall(index, input);
        return turn + claudeEvent("message_delta", R"(,"delta":{"stop_reason":"tool_use"},"usage":{"output_tokens":1})") +
               claudeEvent("message_stop", "");
    };
    const auto none = [](std::size_t) { return std::string(); };
    constexpr std::size_t mebibyte = 1024 * 1024;

    if (kind == "blocks")
        return {start, [=](std::size_t index) { return blockStart(index, R"({"type":"text","text":""})"); }, total};
    if (kind == "stops")
        return {start + toolCall(0, plantedZeros(total)), [=](std::size_t) { return blockStop(0); },
                std::numeric_limits<std::size_t>::max()};
    if (kind == "text-signatures")
        return {start, thinkingWith("\"" + std::string(static_cast<std::size_t>(7.9 * mebibyte), 's') + "\""), total};
    if (kind == "zero-signatures") return {start, thinkingWith(plantedZeros(2 * 1'048'000 + 1)), total};
    if (kind == "zero-inputs") return {threeCalls(plantedZeros(2 * mebibyte)), none, 0};
    if (kind == "text-inputs") return {threeCalls(R"({"q":")" + std::string(2'000'000, 'a') + R"("})"), none, 0};
    if (kind.starts_with("late-")) {
        auto late_ = lateToolInput(kind.substr(5));
        return {std::move(late_.sent), none, 0, std::move(late_.stop), late};
    }
    throw std::runtime_error("unknown flood " + kind);
}

// --flood-server KIND MIB LATE: a Claude API server on 127.0.0.1 that answers every request with that flood (MIB long
// where it has no end of its own, or with an input of MIB for the stops; a late one's end LATE milliseconds after
// the request came), made as it is sent in pieces of at least 64 KiB. It prints its port, then serves until its
// standard input ends.
int floodServer(const std::string& kind, double mebibytes, std::chrono::milliseconds late) {
    const Flood flood = floodOf(kind, static_cast<std::size_t>(mebibytes * 1024 * 1024), late);
    httplib::Server server;
    server.Post("/v1/messages", [&flood](const httplib::Request&, httplib::Response& response) {
        const auto asked = Clock::now();
        response.set_chunked_content_provider("text/event-stream", [&flood, asked](size_t, httplib::DataSink& sink) {
            std::string piece = flood.head;
            std::size_t sent = 0;
            for (std::size_t index = 0; sent < flood.total; ++index) {
                std::string more = flood.next(index);
                if (more.empty()) break;
                piece += more;
                if (piece.size() < 64 * 1024) continue;
                if (!sink.write(piece.data(), piece.size())) return false;
                sent += piece.size();
                piece.clear();
            }
            if (!piece.empty() && !sink.write(piece.data(), piece.size())) return false;
            if (!flood.tail.empty()) {
                std::this_thread::sleep_until(asked + flood.tailAt);
                if (!sink.write(flood.tail.data(), flood.tail.size())) return false;
            }
            sink.done();
            return true;
        });
    });
    return serveUntilInputEnds(server);
}

// A model server: a helper whose line is its port.
class AnswerServer : public Helper {
public:
    AnswerServer(const std::string& self, std::vector<std::string> arguments)
        : Helper(self, std::move(arguments)), port_(std::atoi(ready().c_str())) {
        if (port_ <= 0) throw std::runtime_error("the model server printed no port");
    }

    int port() const { return port_; }

private:
    int port_ = 0;
};

// --child-answer PORT: the local-model analyst asked for a verdict by the answer server on that port; prints the
// seconds and the largest resident size in MiB.
int childAnswer(const std::string& port) {
    LocalModelAnalyst analyst("http://127.0.0.1:" + port, "bench-model", 60s);
    const auto start = Clock::now();
    try {
        analyst.analyze(AnalysisRequest{}, NoTools{}, {});
    } catch (const std::exception&) {
        // Refused or read, the cost is the same question.
    }
    const double seconds = secondsSince(start);
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("%.6f %.1f\n", seconds, static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}

std::vector<Row> answerRows() {
    const std::string& self = selfPath();
    std::vector<Row> rows;
    for (const char* shape : kAnswerShapes) {
        const AnswerServer server(self, {"--answer-server", shape});
        const auto output = runOrFail(self, {"--child-answer", std::to_string(server.port())});
        double seconds = 0, resident = 0;
        std::istringstream fields(output.stdout);
        if (!(fields >> seconds >> resident)) throw std::runtime_error("the analyst's process printed: " + output.stdout);
        rows.push_back(Row{.figure = std::string("local-model answer, 16 MiB of ") + shape,
                           .measured = format("%.1f MiB", resident),
                           .baseline = "largest resident size, in " + duration(seconds),
                           .goal = format("≤ %.0f MiB", kAnswerResidentGoalMiB),
                           .met = resident <= kAnswerResidentGoalMiB});
    }
    return rows;
}

// --child-flood PORT SECONDS TOOLS [CPU]: the Claude API analyst under that hard time-out and with that many tool
// calls (no tools offered: every call is answered as unknown) asked for a verdict by the flood server on that port,
// on that CPU alone when one is given; prints the seconds and the largest resident size in MiB, then how the analysis
// ended.
int childFlood(const std::string& port, int seconds, int64_t toolCalls, std::optional<int> cpu) {
    if (cpu) pinTo(*cpu);
    ClaudeAPIAnalyst analyst("bench-key", "http://127.0.0.1:" + port, std::chrono::seconds(seconds));
    const AnalysisRequest request{.bundle = {}, .model = "claude-opus-5", .effort = "low", .maxToolCalls = toolCalls,
                                  .allowWebSearch = false, .locale = "en"};
    const auto start = Clock::now();
    std::string ending = "a verdict";
    try {
        analyst.analyze(request, NoTools(), {});
    } catch (const std::exception& error) {
        ending = error.what();
    }
    const double elapsed = secondsSince(start);
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("%.6f %.1f %s\n", elapsed, static_cast<double>(usage.ru_maxrss) / 1024.0, ending.c_str());
    return 0;
}

// --child-stop SHAPE [CPU]: a turn's event stream fed the tool input of that shape, then its stop, on that CPU alone
// when one is given; prints the seconds the stop took, the seconds one reading of the input's text takes (checked
// as strictly, nothing built), and how the stop ended.
int childStop(const std::string& shape, std::optional<int> cpu) {
    if (cpu) pinTo(*cpu);
    const LateToolInput late = lateToolInput(shape);
    ClaudeEventStream stream({}, ClaudeAPIAnalyst::maxConversationBytes);
    stream.feed(late.sent);
    std::string ending = "the input held";
    auto start = Clock::now();
    try {
        stream.feed(late.stop);
    } catch (const std::exception& error) {
        ending = error.what();
    }
    const double stopped = secondsSince(start);
    start = Clock::now();
    JSONReader reader(late.input, JSONValue::maxDepth);
    reader.skipValue();
    reader.finish();
    std::printf("%.6f %.6f %s\n", stopped, secondsSince(start), ending.c_str());
    return 0;
}

// This program run as a child kFloodRuns times with the arguments: the two figures each run printed first, and the
// rest of the last run's line (how it ended).
struct ChildRuns {
    std::vector<double> first;
    std::vector<double> second;
    std::string ending;
};

ChildRuns runChild(const std::vector<std::string>& arguments) {
    const std::string& self = selfPath();
    ChildRuns runs;
    for (int run = 0; run < kFloodRuns; ++run) {
        const auto output = runOrFail(self, arguments);
        double first = 0, second = 0;
        std::istringstream fields(output.stdout);
        if (!(fields >> first >> second)) throw std::runtime_error(arguments.front() + " printed: " + output.stdout);
        std::getline(fields >> std::ws, runs.ending);
        runs.first.push_back(first);
        runs.second.push_back(second);
    }
    return runs;
}

// One flood of a hostile model server (--flood-server KIND MIB LATE) asked of a fresh analyst's process three times,
// on that CPU alone when one is given: the median time against the hard time-out, and the median largest resident
// size.
std::vector<Row> floodCaseRows(const std::string& figure, const std::string& kind, double mebibytes,
                               std::chrono::milliseconds late, int hardTimeout, int64_t toolCalls,
                               std::optional<int> cpu) {
    const std::string& self = selfPath();
    const AnswerServer server(self, {"--flood-server", kind, format("%g", mebibytes), std::to_string(late.count())});
    std::vector<std::string> arguments = {"--child-flood", std::to_string(server.port()), std::to_string(hardTimeout),
                                          std::to_string(toolCalls)};
    if (cpu) arguments.push_back(std::to_string(*cpu));
    const ChildRuns runs = runChild(arguments);
    const double seconds = median(runs.first), resident = median(runs.second);
    const double limit = hardTimeout + kFloodOverrunGoal;
    return {Row{.figure = figure,
                .measured = duration(seconds),
                .baseline = "(" + runs.ending + ")",
                .goal = format("≤ %.0f s", limit),
                .met = seconds <= limit},
            Row{.figure = "  its largest resident size",
                .measured = format("%.1f MiB", resident),
                .baseline = "(median of its runs)",
                .goal = format("≤ %.0f MiB", kFloodResidentGoalMiB),
                .met = resident <= kFloodResidentGoalMiB}};
}

// A tool input sent early whose stop comes 0.1 s before the hard time-out, asked of a fresh analyst's process three
// times, alone on its CPU and with two busy loops there: the median time against the hard time-out and the median
// largest resident size; and the stop's own cost in process against one reading of the input.
std::vector<Row> lateStopRows() {
    const std::string& self = selfPath();
    const int cpu = sharedCPU();
    struct Case {
        const char* figure;
        const char* shape;
        int hardTimeout;
    };
    const Case cases[] = {
        {"late stop, 690,000 keys", "object", 2},
        {"late stop, 1,048,000 zeros", "zeros", 2},
        {"late stop, 690,000 keys", "object", 20},
    };
    std::vector<Row> rows;
    for (const bool busy : {false, true}) {
        const std::string where = busy ? ", busy core" : ", quiet core";
        std::optional<BusyCPU> loops;
        if (busy) loops.emplace(self, cpu);
        for (const char* shape : {"object", "zeros"}) {
            const ChildRuns runs = runChild({"--child-stop", shape, std::to_string(cpu)});
            rows.push_back(ratioRow(std::string("one stop in process, ") + shape + where, median(runs.first),
                                    "reading it", median(runs.second), std::nullopt));
            rows.back().baseline += " (" + runs.ending + ")";
        }
        for (const auto& c : cases) {
            const auto figure = std::string(c.figure) + ", " + std::to_string(c.hardTimeout) + " s" + where;
            const auto late = std::chrono::milliseconds(c.hardTimeout * 1000 - 100);
            for (auto& row : floodCaseRows(figure, std::string("late-") + c.shape, 0, late, c.hardTimeout, 0, cpu))
                rows.push_back(std::move(row));
        }
    }
    return rows;
}

// The floods of a hostile model server, each asked of a fresh analyst's process three times: the median time
// against the hard time-out, and the median largest resident size.
std::vector<Row> floodRows() {
    struct Case {
        const char* figure;
        const char* kind;
        double mebibytes;
        int hardTimeout;
        int64_t toolCalls;
    };
    const int usual = static_cast<int>(Settings{}.hardTimeoutSeconds);
    const int64_t tools = Settings{}.maxToolCalls;
    const Case cases[] = {
        {"0.25 GiB of empty content blocks", "blocks", 256, 20, 0},
        {"1 GiB of empty content blocks", "blocks", 1024, usual, 0},
        {"2 MiB input, its stop repeated", "stops", 2, 2, 0},
        {"0.5 MiB input, its stop repeated", "stops", 0.5, 2, 0},
        {"0.5 MiB input, its stop repeated", "stops", 0.5, 20, 0},
        {"1 GiB of 7.9 MiB text signatures", "text-signatures", 1024, usual, 0},
        {"signatures of 1,048,000 zeros", "zero-signatures", 1024, 20, 0},
        {"signatures of 1,048,000 zeros", "zero-signatures", 1024, usual, 0},
        {"turns of 3 inputs of 2 MiB zeros", "zero-inputs", 0, usual, tools},
        {"turns of 3 inputs of 2 MB text", "text-inputs", 0, usual, tools},
    };
    std::vector<Row> rows;
    for (const auto& c : cases) {
        const auto figure = std::string(c.figure) + ", " + std::to_string(c.hardTimeout) + " s limit";
        for (auto& row : floodCaseRows(figure, c.kind, c.mebibytes, 0ms, c.hardTimeout, c.toolCalls, std::nullopt))
            rows.push_back(std::move(row));
    }
    return rows;
}

// --child-store FOLDER TEAM HASH THREADS: a new store answering one history question, as a command meets it;
// prints its seconds, the seconds of a second store in this process, the largest resident size so far in MiB and
// how many records matched.
int childStore(const std::string& folder, const std::string& team, const std::string& hash, unsigned threads) {
    const JSONFileScanStore::Options options{.now = {}, .timeZone = {}, .readThreads = threads};
    double seconds = 0, again = 0, residentMiB = 0;
    long long seen = 0;
    {
        const auto start = Clock::now();
        JSONFileScanStore store(folder, options);
        seen = store.history(team, hash).timesSeen;
        seconds = secondsSince(start);
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        residentMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    }
    {
        const auto start = Clock::now();
        JSONFileScanStore store(folder, options);
        store.history(team, hash);
        again = secondsSince(start);
    }
    std::printf("%.6f %.6f %.1f %lld\n", seconds, again, residentMiB, seen);
    return 0;
}

// --child-touch MIB: takes that much new memory in pieces of the size of a record's larger strings and writes to
// each of its pages; prints the seconds.
int childTouch(double mebibytes) {
    constexpr std::size_t piece = 3900;
    const std::size_t count = static_cast<std::size_t>(mebibytes * 1024 * 1024 / piece);
    std::vector<std::unique_ptr<char[]>> pieces;
    pieces.reserve(count);
    const auto start = Clock::now();
    for (std::size_t i = 0; i < count; ++i) {
        pieces.push_back(std::make_unique_for_overwrite<char[]>(piece));
        for (std::size_t at = 0; at < piece; at += 2048) pieces.back()[at] = 1;
    }
    std::printf("%.6f\n", secondsSince(start));
    return 0;
}


Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error(option + " needs a value");
            return argv[++i];
        };
        if (option == "--cli") options.cli = value();
        else if (option == "--runs") options.runs = std::stoi(value());
        else if (option == "--size") options.sizeMiB = std::stoi(value());
        else if (option == "--records") options.records = std::stoi(value());
        else if (option == "--processes") options.processes = std::stoi(value());
        else if (option == "--spawns") options.spawns = std::stoi(value());
        else if (option == "--only") options.only = value();
        else if (option == "--shape") options.shape = value();
        else if (option == "--quick") {
            options.quick = true;
            options.runs = 3;
            options.sizeMiB = 64;
            options.records = 1'000;
            options.processes = 200;
            options.spawns = 100;
        } else {
            throw std::runtime_error("unknown option " + option);
        }
    }
    // Every group but the readers' cost runs veyra-cli.
    if (options.cli.empty() && options.only != "cost")
        throw std::runtime_error("--cli PATH (the built veyra-cli) is needed");
    return options;
}

int run(int argc, char** argv) {
    const Options options = parse(argc, argv);
    std::printf("Veyra costs against their goals: Release build, medians of %d runs (runner: %d pairs), %u CPUs\n",
                options.runs, options.spawns, std::thread::hardware_concurrency());
    std::printf("load average at the start: %s\n\n", loadAverage().c_str());
    printRow(Row{.figure = "figure", .measured = "measured", .baseline = "baseline", .goal = "goal"}, "ratio");

    Scratch scratch;
    if (options.includes("hash")) hashRows(options, scratch.path());
    if (options.includes("runner")) printRow(runnerRow(options));
    if (options.includes("resolve")) printRow(resolveRow(options));
    if (options.includes("store"))
        for (const auto& row : storeRows(options, scratch.path())) printRow(row);
    if (options.includes("scan")) {
        printRow(largeScanRow(options, scratch.path()));
        printRow(smallScanRow(options, scratch.path()));
    }
    if (options.includes("plist")) {
        const auto apps = referencesApps(options, scratch.path());
        plistReadRows(options, apps);
        infoPlistRows(options, apps, scratch.path());
    }
    if (options.includes("bundle")) bundleRows(options, scratch.path());
    if (options.includes("cost")) plistCostRows(options, scratch.path());
    if (options.includes("stream")) {
        printRow(deltasRow(options));
        for (const auto& row : floodRows()) printRow(row);
    }
    if (options.includes("stream") || options.includes("late"))
        for (const auto& row : lateStopRows()) printRow(row);
    if (options.includes("json")) {
        for (const auto& row : plantedRows(options, scratch.path())) printRow(row);
        for (const auto& row : answerRows()) printRow(row);
    }
    if (options.includes("persist")) {
        const int runs = options.quick ? options.runs : kPersistRuns;
        for (const auto& row : persistRows(scratch.path(), runs)) printRow(row);
        for (const auto& row : persistScanRows(options, scratch.path(), runs)) printRow(row);
    } else if (options.includes("planted")) {
        const int runs = options.quick ? options.runs : kPersistRuns;
        for (const auto& row : persistScanRows(options, scratch.path(), runs, true)) printRow(row);
    }

    std::printf("\nload average at the end: %s\n", loadAverage().c_str());
    return 0;
}

}  // namespace
}  // namespace veyra::bench

int main(int argc, char** argv) {
    try {
        const int digest = veyra::bench::childDigest(argc, argv);
        if (digest >= 0) return digest;
        if (argc == 6 && std::string(argv[1]) == "--child-store")
            return veyra::bench::childStore(argv[2], argv[3], argv[4], static_cast<unsigned>(std::stoul(argv[5])));
        if (argc == 3 && std::string(argv[1]) == "--child-touch") return veyra::bench::childTouch(std::stod(argv[2]));
        if (argc == 3 && std::string(argv[1]) == "--child-answer") return veyra::bench::childAnswer(argv[2]);
        if (argc == 3 && std::string(argv[1]) == "--answer-server") return veyra::bench::answerServer(argv[2]);
        const auto cpuArgument = [&](int at) { return argc > at ? std::optional<int>(std::stoi(argv[at])) : std::nullopt; };
        if ((argc == 5 || argc == 6) && std::string(argv[1]) == "--child-flood")
            return veyra::bench::childFlood(argv[2], std::stoi(argv[3]), std::stoll(argv[4]), cpuArgument(5));
        if ((argc == 3 || argc == 4) && std::string(argv[1]) == "--child-stop")
            return veyra::bench::childStop(argv[2], cpuArgument(3));
        if (argc == 3 && std::string(argv[1]) == "--child-spin") return veyra::bench::childSpin(std::stoi(argv[2]));
        if (argc == 5 && std::string(argv[1]) == "--flood-server")
            return veyra::bench::floodServer(argv[2], std::stod(argv[3]), std::chrono::milliseconds(std::stoll(argv[4])));
        return veyra::bench::run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "veyra_bench: %s\n", error.what());
        return 1;
    }
}
