#pragma once

// What the groups of veyra_bench share: its options, the table's rows, a scratch folder, veyra-cli run as a new user,
// helpers in processes of their own (busy loops among them), one CPU to keep to, and interleaved medians.

#include <sched.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "VeyraCore/Support/Command.hpp"

namespace veyra::bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline const char* const kTrue = "/bin/true";

struct Options {
    std::string cli;
    int runs = 5;
    int sizeMiB = 512;
    int records = 10'000;
    int processes = 1'000;
    int spawns = 500;
    std::string only;  // names of the groups to run, separated by commas; empty: all
    std::string shape;  // the cost group's shapes whose name holds this; empty: all
    bool quick = false;

    bool includes(const char* group) const {
        if (only.empty()) return true;
        return ("," + only + ",").find("," + std::string(group) + ",") != std::string::npos;
    }
};

double secondsSince(Clock::time_point start);
double median(std::vector<double> values);
std::string format(const char* pattern, double value);
std::string duration(double seconds);
std::string loadAverage();

// This program's own path, for the children it runs of itself.
const std::string& selfPath();

// One line of the table.
struct Row {
    std::string figure{};
    std::string measured{};
    std::string baseline{};
    std::optional<double> ratio{};
    std::string goal{};
    std::optional<bool> met{};
};

void printRow(const Row& row, const std::string& ratioHeading = "");
Row ratioRow(std::string figure, double measured, std::string baselineName, double baseline, std::optional<double> goal);
Row unavailableRow(std::string figure, std::string why);

// A folder of its own under the temporary folder, removed with everything in it at the end.
class Scratch {
public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

void writeText(const fs::path& file, const std::string& text);

CommandOutput runOrFail(const std::string& program, const std::vector<std::string>& arguments,
                        std::chrono::seconds limit = std::chrono::seconds(600));

// veyra-cli as a new user runs it: a plain environment (no API keys) and an empty home folder of its own, so that
// no settings, history or agents of the machine take part.
class CliRunner {
public:
    CliRunner(std::string cli, const fs::path& folder);

    CommandOutput run(const std::vector<std::string>& arguments,
                      std::chrono::seconds limit = std::chrono::seconds(600)) const;
    CommandOutput runOrFail(const std::vector<std::string>& arguments) const;

private:
    std::string cli_;
    fs::path home_;
};

// `scan TARGET --no-ai --no-store --json`.
std::vector<std::string> scanArguments(const std::string& target);

// Ends this process when its standard input ends (the parent ended it or is gone), from a thread of its own.
void exitWhenInputEnds();

// Keeps the calling thread, and the threads it starts afterwards, on one CPU.
void pinTo(int cpu);

// The CPU the busy rows share: the last one this program may run on.
int sharedCPU();

// --child-spin CPU: a busy loop on that CPU; prints a line once it keeps to it, then spins until its standard input
// ends.
int childSpin(int cpu);

// A helper in a process of its own (this program run with the arguments): a model server, so that the analyst's
// resident size is the analyst's alone, or a busy loop. It prints a line once it is ready. Ended by pid when this
// goes, and by the end of its standard input should this process die first.
class Helper {
public:
    Helper(const std::string& self, std::vector<std::string> arguments);
    ~Helper() { end(); }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    // The line it printed when ready.
    const std::string& ready() const { return ready_; }

private:
    void end();

    pid_t pid_ = -1;
    int input_ = -1;
    std::string ready_;
};

// Two busy loops on one CPU, from construction to destruction.
class BusyCPU {
public:
    BusyCPU(const std::string& self, int cpu)
        : first_(self, {"--child-spin", std::to_string(cpu)}), second_(self, {"--child-spin", std::to_string(cpu)}) {}

private:
    Helper first_;
    Helper second_;
};

// The calling thread kept to the CPU the busy rows share, with the threads it starts from then on (they inherit
// it); set back to all the CPUs it may run on at the end.
class OnSharedCPU {
public:
    OnSharedCPU();
    ~OnSharedCPU();
    OnSharedCPU(const OnSharedCPU&) = delete;
    OnSharedCPU& operator=(const OnSharedCPU&) = delete;

    const int cpu = sharedCPU();

private:
    cpu_set_t allowed_{};
};

// The medians of `runs` runs of `measured` and of `baseline`, interleaved, each run in its turn first.
template <class Measured, class Baseline>
std::pair<double, double> interleavedMedians(int runs, Measured measured, Baseline baseline) {
    std::vector<double> seconds, base;
    for (int run = 0; run < runs; ++run) {
        for (int turn = 0; turn < 2; ++turn) {
            if ((run + turn) % 2 == 1)
                seconds.push_back(measured());
            else
                base.push_back(baseline());
        }
    }
    return {median(seconds), median(base)};
}

}  // namespace veyra::bench
