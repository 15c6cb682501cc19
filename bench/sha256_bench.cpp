// Times the file hash of a scan against `openssl dgst -sha256` of the same file, at 512 MiB and at 1 GiB, the two
// interleaved in one run on one CPU, and prints the best time of each and their ratio against the goal (at most
// 1.10). Both hash the file in a new process, with the file in the page cache: ours is this program run again, and
// it runs the file-hash check once as a scan does (Sha256Check::run with a scan's digest holder). Exits with 2 when
// a ratio misses the goal.
//
//     sha256_bench [--sizes MiB,...] [--runs N] [--cpu N] [--chunks KiB,...]
//
// --runs: the runs of each, 3 unless given; --cpu: the CPU to keep to, the last one this program may run on unless
// given; --chunks: also times Sha256Check::digest in chunks of each of these sizes against openssl, at every size.
// The files are made in a folder of their own under the temporary folder and removed at the end.

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchSupport.hpp"
#include "bench/HashTimes.hpp"

namespace veyra::bench {
namespace {

constexpr double kGoal = 1.10;  // × openssl dgst -sha256

std::vector<int> numbers(const std::string& list) {
    std::vector<int> values;
    std::stringstream items(list);
    for (std::string item; std::getline(items, item, ',');) values.push_back(std::stoi(item));
    return values;
}

std::string sizeName(int mebibytes) {
    return mebibytes % 1024 == 0 ? std::to_string(mebibytes / 1024) + " GiB" : std::to_string(mebibytes) + " MiB";
}

int run(int argc, char** argv) {
    std::vector<int> sizes{512, 1024};
    std::vector<int> chunks;
    int runs = 3;
    int cpu = sharedCPU();
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) throw std::runtime_error("unknown option " + option);
        const std::string value = argv[++i];
        if (option == "--sizes") sizes = numbers(value);
        else if (option == "--chunks") chunks = numbers(value);
        else if (option == "--runs") runs = std::stoi(value);
        else if (option == "--cpu") cpu = std::stoi(value);
        else throw std::runtime_error("unknown option " + option);
    }
    pinTo(cpu);  // the children this starts keep to it too
    std::printf("The file hash against openssl: Release build, best of %d runs each, interleaved, on CPU %d\n", runs,
                cpu);
    std::printf("load average at the start: %s\n\n", loadAverage().c_str());
    printRow(Row{.figure = "figure", .measured = "measured", .baseline = "baseline", .goal = "goal"}, "ratio");

    Scratch scratch;
    bool met = true;
    for (const int size : sizes) {
        const auto file = scratch.path() / ("data-" + std::to_string(size));
        writeRandomFile(file, size);
        const auto times = bestHashTimes(file, runs);
        const auto row = ratioRow("file-hash check, " + sizeName(size), times.check, "openssl dgst -sha256",
                                  times.openssl, kGoal);
        printRow(row);
        met = met && row.met.value_or(false);
        for (const int kibibytes : chunks) {
            const auto chunk = bestHashTimes(file, runs, static_cast<std::size_t>(kibibytes) * 1024);
            printRow(ratioRow("digest in " + std::to_string(kibibytes) + " KiB chunks, " + sizeName(size), chunk.check,
                              "openssl dgst -sha256", chunk.openssl, std::nullopt));
        }
        fs::remove(file);
    }
    std::printf("\nload average at the end: %s\n", loadAverage().c_str());
    return met ? 0 : 2;
}

}  // namespace
}  // namespace veyra::bench

int main(int argc, char** argv) {
    try {
        const int child = veyra::bench::childDigest(argc, argv);
        if (child >= 0) return child;
        return veyra::bench::run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "sha256_bench: %s\n", error.what());
        return 1;
    }
}
