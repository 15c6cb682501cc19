// The long run of the property-list differential: lists from every generator of hostile lists, read by our readers and
// by CoreFoundation's own (the oracle, tools/plist-oracle), in batches, with the disagreements counted by generator
// and by class. Usage: plist_differential SEED [LISTS PER GENERATOR, default 200000] [SAMPLES, default 3]. Prints a
// row per generator and class, a few lists of each class that disagrees, and the total; exits 1 when any list
// disagrees outside the limit class (a list we refuse for one of our own limits).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/DifferentialGenerators.hpp"
#include "support/PropertyListOracle.hpp"

namespace {

using veyra::test::ReadingMode;

// How ours and CoreFoundation's reading of one list differ.
std::string classOf(const std::string& ours, const std::string& theirs) {
    if (ours == "limit") return "a limit CoreFoundation's reading passes none of";
    const bool oursRead = ours != "refused";
    const bool theirsRead = theirs != "refused";
    if (oursRead && !theirsRead) return "read by us, refused by CoreFoundation";
    if (!oursRead && theirsRead) return "read by CoreFoundation, refused by us";
    if (ours.substr(0, ours.find('\t')) != theirs.substr(0, theirs.find('\t'))) return "read in another form";
    return "read by both, different values";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SEED [LISTS PER GENERATOR] [SAMPLES]\n", argv[0]);
        return 2;
    }
    const auto oracle = veyra::test::propertyListOracle();
    if (!oracle) {
        std::fprintf(stderr, "no property-list oracle in this build (swiftc was not found)\n");
        return 2;
    }
    const uint64_t seed = std::strtoull(argv[1], nullptr, 10);
    const uint64_t count = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 200000;
    const int samples = argc > 3 ? std::atoi(argv[3]) : 3;
    constexpr uint64_t kBatch = 20000;

    const auto started = std::chrono::steady_clock::now();
    uint64_t total = 0;
    uint64_t disagreeing = 0;
    uint64_t limits = 0;
    for (const auto& generator : veyra::bench::differentialGenerators()) {
        std::mt19937_64 random(seed ^ std::hash<std::string>{}(generator.name));
        std::map<std::string, uint64_t> classes;
        std::map<std::string, int> shown;
        for (uint64_t done = 0; done < count;) {
            std::vector<std::string> lists;
            for (; lists.size() < kBatch && done < count; ++done) lists.push_back(generator.make(random));
            const auto theirs = veyra::test::oracleReadings(*oracle, lists);
            for (std::size_t index = 0; index < lists.size(); ++index) {
                for (const auto mode : {ReadingMode::parse, ReadingMode::launchList}) {
                    const auto ours = veyra::test::ourReading(lists[index], mode);
                    const auto verdict = veyra::test::judged(lists[index], ours, theirs[index], mode);
                    if (verdict == veyra::test::Verdict::same) continue;
                    if (verdict == veyra::test::Verdict::limit) {
                        ++classes["refused by us for a limit"];
                        continue;
                    }
                    const auto what = classOf(ours, theirs[index]);
                    ++classes[what];
                    if (shown[what]++ < samples) {
                        std::printf("  %s, %s%s:\n    list: %s\n    ours: %.400s\n    CoreFoundation: %.400s\n",
                                    generator.name.c_str(), what.c_str(),
                                    mode == ReadingMode::launchList ? " (launch list)" : "",
                                    veyra::test::shownBytes(lists[index], 400).c_str(), ours.c_str(),
                                    theirs[index].c_str());
                    }
                }
            }
            total += lists.size();
        }
        for (const auto& [what, number] : classes) {
            std::printf("%-22s %-42s %llu\n", generator.name.c_str(), what.c_str(),
                        static_cast<unsigned long long>(number));
            if (what == "refused by us for a limit") {
                limits += number;
            } else {
                disagreeing += number;
            }
        }
        if (classes.empty()) std::printf("%-22s %-42s 0\n", generator.name.c_str(), "no disagreement");
        std::fflush(stdout);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("seed %llu: %llu lists, each read twice (as an Info.plist and as a launch list), in %.0f s: "
                "%llu readings disagree outside the limit class, %llu refused for a limit\n",
                static_cast<unsigned long long>(seed), static_cast<unsigned long long>(total), seconds,
                static_cast<unsigned long long>(disagreeing), static_cast<unsigned long long>(limits));
    return disagreeing == 0 ? 0 : 1;
}
