// Times a cold history store answering one history question over a folder of realistic scan records, beside the
// time to read the same files without parsing them. Every file it makes is removed at the end.
//
//     bench/run-store [--records N] [--runs N] [--keep]   (--keep leaves the folder for profiling)
//
// Each cold store is measured in a new process of this program, as a command meets it: the memory for the records
// comes fresh from the system.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "VeyraCore/Store/JSONFileScanStore.hpp"
#include "bench/RealisticRecords.hpp"
#include "VeyraCore/Support/AtomicFile.hpp"
#include "VeyraCore/Support/BoundedFile.hpp"

using namespace veyra;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Timing {
    std::vector<double> runs;
    void print(const char* what) const {
        auto sorted = runs;
        std::sort(sorted.begin(), sorted.end());
        std::printf("  %-50s median %8.1f ms   best %8.1f ms\n", what, sorted[sorted.size() / 2] * 1000, sorted[0] * 1000);
    }
};

// A cold store in this new process: its first question, the same question again on the loaded store, and then a
// second new store whose memory the first one has already obtained from the system.
int measureCold(const fs::path& folder, const std::string& team, const std::string& hash, unsigned threads) {
    const JSONFileScanStore::Options options{.now = {}, .timeZone = {}, .readThreads = threads};
    double cold = 0, warm = 0, again = 0;
    HistorySummary summary;
    {
        auto start = Clock::now();
        JSONFileScanStore store(folder, options);
        summary = store.history(team, hash);
        cold = secondsSince(start);
        start = Clock::now();
        store.history(team, hash);
        warm = secondsSince(start);
    }
    const auto start = Clock::now();
    JSONFileScanStore second(folder, options);
    second.history(team, hash);
    again = secondsSince(start);
    std::printf("%.6f %.6f %.6f %lld %lld\n", cold, warm, again, static_cast<long long>(summary.timesSeen),
                static_cast<long long>(summary.sameFileTimes));
    return 0;
}

// Runs measureCold in a new process of this program, so every store starts from a fresh heap as a command does.
struct ColdFigures {
    double cold = 0, warm = 0, again = 0;
    long long seen = 0, sameFile = 0;
};

bool coldInNewProcess(const fs::path& folder, const std::string& team, const std::string& hash, unsigned threads,
                      ColdFigures& figures) {
    static const std::string program = fs::read_symlink("/proc/self/exe").string();
    const std::string command = "'" + program + "' --cold '" + folder.string() + "' " + team + " " + hash + " " +
                                std::to_string(threads);
    FILE* child = ::popen(command.c_str(), "r");
    if (child == nullptr) return false;
    const int fields = std::fscanf(child, "%lf %lf %lf %lld %lld", &figures.cold, &figures.warm, &figures.again,
                                   &figures.seen, &figures.sameFile);
    return ::pclose(child) == 0 && fields == 5;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "--cold")
        return measureCold(argv[2], argv[3], argv[4], static_cast<unsigned>(std::atoi(argv[5])));

    int records = 10'000;
    int runs = 5;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--keep") keep = true;
        else if (option == "--records" && i + 1 < argc) records = std::atoi(argv[++i]);
        else if (option == "--runs" && i + 1 < argc) runs = std::atoi(argv[++i]);
    }

    std::string pattern = (fs::temp_directory_path() / "veyra-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    const fs::path folder = pattern;

    const auto written = bench::writeRecords(folder, records);
    const size_t bytes = written.bytes;
    const std::string& askTeam = written.team;
    const std::string& askHash = written.hash;
    std::printf("%d records in %s, %.1f MB, %.1f KB a record on average\n", records, folder.c_str(), bytes / 1e6,
                bytes / 1e3 / records);

    Timing readOnly, coldParallel, coldOneThread, againParallel, againOneThread, loaded;
    ColdFigures parallel, oneThread;
    bool failed = false;
    for (int run = 0; run < runs && !failed; ++run) {
        const auto start = Clock::now();
        size_t read = 0;
        for (const auto& entry : fs::directory_iterator(folder)) read += readBoundedFile(entry.path(), kRecordReadCap).size();
        readOnly.runs.push_back(secondsSince(start));
        if (read != bytes) std::printf("read %zu bytes, expected %zu\n", read, bytes);

        failed = !coldInNewProcess(folder, askTeam, askHash, 0, parallel) ||
                 !coldInNewProcess(folder, askTeam, askHash, 1, oneThread);
        coldParallel.runs.push_back(parallel.cold);
        againParallel.runs.push_back(parallel.again);
        loaded.runs.push_back(parallel.warm);
        coldOneThread.runs.push_back(oneThread.cold);
        againOneThread.runs.push_back(oneThread.again);
    }
    if (failed) {
        std::printf("a measuring process failed\n");
    } else {
        std::printf("history(teamID:sha256:) matched %lld records, %lld of the same file\n", parallel.seen,
                    parallel.sameFile);
        readOnly.print("read every file, no parsing (one thread)");
        coldParallel.print("new process, new store, history (parallel read)");
        coldOneThread.print("new process, new store, history (one thread)");
        againParallel.print("second new store in that process (parallel read)");
        againOneThread.print("second new store in that process (one thread)");
        loaded.print("loaded store, history again");
    }

    if (keep) {
        std::printf("kept %s\n", folder.c_str());
    } else {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    return failed ? 1 : 0;
}
