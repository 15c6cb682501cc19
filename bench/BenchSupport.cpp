#include "bench/BenchSupport.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace veyra::bench {

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> values) {
    if (values.empty()) return std::nan("");
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

std::string duration(double seconds) {
    if (seconds >= 1) return format("%.3f s", seconds);
    if (seconds >= 1e-3) return format("%.1f ms", seconds * 1e3);
    return format("%.0f µs", seconds * 1e6);
}

std::string loadAverage() {
    double load[3] = {0, 0, 0};
    if (::getloadavg(load, 3) != 3) return "unknown";
    return format("%.2f", load[0]) + ", " + format("%.2f", load[1]) + ", " + format("%.2f", load[2]);
}

namespace {

// Pads to a width counted in characters, so that "µ" and "×" take one column.
std::string padded(const std::string& text, std::size_t width) {
    std::size_t characters = 0;
    for (unsigned char c : text) characters += (c & 0xC0) != 0x80;
    return text + std::string(width > characters ? width - characters : 1, ' ');
}

}  // namespace

void printRow(const Row& row, const std::string& ratioHeading) {
    const std::string ratio = row.ratio ? format("%.2f ×", *row.ratio) : ratioHeading;
    const std::string verdict = !row.met ? "" : *row.met ? "met" : "MISSED";
    std::printf("%s%s%s%s%s%s\n", padded(row.figure, 46).c_str(), padded(row.measured, 11).c_str(),
                padded(row.baseline, 40).c_str(), padded(ratio, 9).c_str(), padded(row.goal, 12).c_str(),
                verdict.c_str());
    std::fflush(stdout);
}

Row ratioRow(std::string figure, double measured, std::string baselineName, double baseline, std::optional<double> goal) {
    const double ratio = measured / baseline;
    return Row{.figure = std::move(figure),
               .measured = duration(measured),
               .baseline = baselineName + " " + duration(baseline),
               .ratio = ratio,
               .goal = goal ? format("≤ %.2f ×", *goal) : "—",
               .met = goal ? std::optional<bool>(ratio <= *goal) : std::nullopt};
}

Row unavailableRow(std::string figure, std::string why) {
    return Row{.figure = std::move(figure), .measured = "n/a", .baseline = std::move(why)};
}

const std::string& selfPath() {
    static const std::string self = fs::read_symlink("/proc/self/exe").string();
    return self;
}

Scratch::Scratch() {
    std::string pattern = (fs::temp_directory_path() / "veyra-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
}

Scratch::~Scratch() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void writeText(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary);
    out << text;
    if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

CommandOutput runOrFail(const std::string& program, const std::vector<std::string>& arguments,
                        std::chrono::seconds limit) {
    auto output = Command::run(program, arguments, limit);
    if (!output.succeeded())
        throw std::runtime_error(program + " failed with status " + std::to_string(output.status) + ": " +
                                 output.combined().substr(0, 300));
    return output;
}

CliRunner::CliRunner(std::string cli, const fs::path& folder) : cli_(std::move(cli)), home_(folder / "home") {
    fs::remove_all(home_);
    fs::create_directories(home_);
}

CommandOutput CliRunner::run(const std::vector<std::string>& arguments, std::chrono::seconds limit) const {
    return Command::run(cli_, arguments, limit,
                        Command::Environment{{"PATH", "/usr/bin:/bin"}, {"HOME", home_.string()}});
}

CommandOutput CliRunner::runOrFail(const std::vector<std::string>& arguments) const {
    auto output = run(arguments);
    if (!output.succeeded())
        throw std::runtime_error("veyra-cli failed with status " + std::to_string(output.status) + ": " +
                                 output.combined().substr(0, 300));
    return output;
}

std::vector<std::string> scanArguments(const std::string& target) {
    return {"scan", target, "--no-ai", "--no-store", "--json"};
}

void exitWhenInputEnds() {
    std::thread([] {
        char byte = 0;
        while (true) {
            const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) std::_Exit(0);
        }
    }).detach();
}

void pinTo(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (::sched_setaffinity(0, sizeof set, &set) != 0) throw std::runtime_error("cannot keep to CPU " + std::to_string(cpu));
}

int sharedCPU() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) throw std::runtime_error("cannot read the CPUs allowed");
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu)
        if (CPU_ISSET(cpu, &set)) return cpu;
    throw std::runtime_error("no CPU allowed");
}

int childSpin(int cpu) {
    pinTo(cpu);
    exitWhenInputEnds();
    std::printf("spinning\n");
    std::fflush(stdout);
    volatile std::uint64_t turns = 0;
    while (true) turns = turns + 1;
}

Helper::Helper(const std::string& self, std::vector<std::string> arguments) {
    int toHelper[2] = {-1, -1};
    int fromHelper[2] = {-1, -1};
    if (::pipe2(toHelper, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    if (::pipe2(fromHelper, O_CLOEXEC) != 0) {
        ::close(toHelper[0]);
        ::close(toHelper[1]);
        throw std::runtime_error("cannot make a pipe");
    }
    input_ = toHelper[1];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toHelper[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromHelper[1], STDOUT_FILENO);
    std::vector<char*> argv{const_cast<char*>(self.c_str())};
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int failed = ::posix_spawn(&pid_, self.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toHelper[0]);
    ::close(fromHelper[1]);
    if (failed != 0) {
        pid_ = -1;
        ::close(fromHelper[0]);
        end();
        throw std::runtime_error("cannot start " + arguments.front());
    }
    char byte = 0;
    while (ready_.size() < 16) {
        const ssize_t got = ::read(fromHelper[0], &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0 || byte == '\n') break;
        ready_ += byte;
    }
    ::close(fromHelper[0]);
    if (ready_.empty()) {
        end();
        throw std::runtime_error(arguments.front() + " printed nothing");
    }
}

void Helper::end() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

OnSharedCPU::OnSharedCPU() {
    if (::sched_getaffinity(0, sizeof allowed_, &allowed_) != 0) throw std::runtime_error("cannot read the CPU set");
    pinTo(cpu);
}

OnSharedCPU::~OnSharedCPU() { ::sched_setaffinity(0, sizeof allowed_, &allowed_); }

}  // namespace veyra::bench
