// The time a bundle's information list takes to read as it grows to what macOS reads (2 GiB - 1 bytes), ours beside
// CoreFoundation's on the same file. Each list names the bundle's identifier and program among padding: an XML list
// with newlines before and after its dictionary (every byte on disk), and a binary list whose objects follow a hole
// after its header (a sparse file). For each, the fastest of a few readings of:
//   ours        BundleInfo::read of the bundle: the list mapped, read, and its program found
//   CF parse    CFPropertyListCreateWithData on the bytes already in memory (the plist oracle's --time)
//   CFBundle    the bundle oracle's run on the bundle (CFBundleCreate, its dictionary and program), less its run on a
//               bundle of a small list: the file read with one read(2) and parsed
// and the memory this process took for ours beyond what it held before (its peak resident set, file pages included,
// and its anonymous memory right after the reading).
//
// Usage: bundle_list_bench [--runs N] [--keep-files] [SIZE_MIB...]   (sizes default to 8 512 2048; 2048 stands for
//                                                                      2 GiB - 1 bytes)
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "VeyraCore/Platform/BundleInfo.hpp"
#include "VeyraCore/Support/BoundedFile.hpp"
#include "VeyraCore/Support/Command.hpp"
#include "support/BinaryPropertyList.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace veyra;

namespace {

const std::string kKeys = "<key>CFBundleIdentifier</key><string>us.zoom.xos</string>"
                          "<key>CFBundleExecutable</key><string>helper</string>";

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void writePadding(int file, std::uint64_t count) {
    static const std::string block(1 << 20, '\n');
    while (count > 0) {
        const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(count, block.size()));
        if (::write(file, block.data(), piece) != static_cast<ssize_t>(piece)) throw std::runtime_error("write failed");
        count -= piece;
    }
}

// An XML list of exactly `size` bytes: its declaration, half the padding, the dictionary, the rest of it.
void writeXMLList(const fs::path& path, std::uint64_t size) {
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const std::string body = "<plist version=\"1.0\"><dict>" + kKeys + "</dict></plist>\n";
    const std::uint64_t padding = size - head.size() - body.size();
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0) throw std::runtime_error("cannot write " + path.string());
    if (::write(file, head.data(), head.size()) < 0) throw std::runtime_error("write failed");
    writePadding(file, padding / 2);
    if (::write(file, body.data(), body.size()) < 0) throw std::runtime_error("write failed");
    writePadding(file, padding - padding / 2);
    ::close(file);
}

// A binary list of exactly `size` bytes: its header, a hole, its objects, offsets (eight bytes wide) and trailer.
void writeSparseBinaryList(const fs::path& path, std::uint64_t size) {
    test::BinaryPropertyList list(1);
    list.dictionary({{1, 2}, {3, 4}});
    list.ascii("CFBundleIdentifier");
    list.ascii("us.zoom.xos");
    list.ascii("CFBundleExecutable");
    list.ascii("helper");
    const std::string bytes = list.bytes(0, {.offsetWidth = 8});
    const std::uint64_t table = list.tableOffset();
    const std::uint64_t hole = size - bytes.size();
    std::string tail = bytes.substr(8, table - 8);
    for (std::uint64_t index = 0; index < 5; ++index) {
        std::uint64_t offset = 0;
        for (int at = 0; at < 8; ++at) offset = offset << 8 | static_cast<unsigned char>(bytes[table + index * 8 + at]);
        tail += test::bigEndianBytes(offset + hole, 8);
    }
    tail += bytes.substr(table + 40, 24);
    tail += test::bigEndianBytes(table + hole, 8);
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0 || ::write(file, bytes.data(), 8) != 8 ||
        ::pwrite(file, tail.data(), tail.size(), static_cast<off_t>(8 + hole)) != static_cast<ssize_t>(tail.size())) {
        throw std::runtime_error("cannot write " + path.string());
    }
    ::close(file);
}

long residentKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    }
    return -1;
}

long peakKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::string figure(std::optional<double> value) {
    if (!value) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.4f s", *value);
    return text;
}

// The fastest wall time of the oracle run on `arguments`, and its last output.
std::optional<double> fastestRun(const std::string& oracle, const std::vector<std::string>& arguments, int runs,
                                 std::string& output) {
    std::optional<double> best;
    for (int run = 0; run < runs; ++run) {
        const auto started = Clock::now();
        const auto result = Command::run(oracle, arguments, std::chrono::minutes(10));
        const double took = seconds(started);
        if (!result.succeeded()) {
            output = "failed: " + result.stderr.substr(0, 200);
            return std::nullopt;
        }
        output = result.stdout;
        while (!output.empty() && output.back() == '\n') output.pop_back();
        best = best ? std::min(*best, took) : took;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    bool keep = false;
    std::vector<std::uint64_t> sizes;
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        if (argument == "--runs" && index + 1 < argc) {
            runs = std::stoi(argv[++index]);
        } else if (argument == "--keep-files") {
            keep = true;
        } else {
            const std::uint64_t mib = std::stoull(argument);
            sizes.push_back(mib >= 2048 ? std::uint64_t{kBundleListMapCap} : mib << 20);
        }
    }
    if (sizes.empty()) sizes = {8u << 20, 512u << 20, kBundleListMapCap};
#ifdef VEYRA_PLIST_ORACLE
    const std::string plistOracle = VEYRA_PLIST_ORACLE;
#else
    const std::string plistOracle;
#endif
#ifdef VEYRA_BUNDLE_ORACLE
    const std::string bundleOracle = VEYRA_BUNDLE_ORACLE;
#else
    const std::string bundleOracle;
#endif
    const fs::path scratch = fs::temp_directory_path() / ("veyra-bundle-list-bench-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    const auto bundleAt = [&scratch](const std::string& name) {
        const fs::path bundle = scratch / name;
        fs::create_directories(bundle / "Contents/MacOS");
        std::ofstream(bundle / "Contents/MacOS/helper") << "program";
        // The Linux build of CoreFoundation looks for programs in "Linux".
        fs::create_symlink("MacOS", bundle / "Contents/Linux");
        return bundle;
    };

    std::optional<double> startup;
    if (!bundleOracle.empty()) {
        const auto small = bundleAt("Small.app");
        writeXMLList(small / "Contents/Info.plist", 4096);
        std::string output;
        startup = fastestRun(bundleOracle, {small.string()}, runs + 2, output);
    }
    std::printf("bundle-oracle start-up and a 4 KiB list: %s (taken off the CFBundle figures)\n", figure(startup).c_str());
    std::printf("%-8s %-11s %10s %10s %10s %12s %12s  %s\n", "form", "size", "ours", "CF parse", "CFBundle",
                "peak +MiB", "anon +MiB", "CoreFoundation read");
    for (const auto size : sizes) {
        for (const bool binary : {false, true}) {
            const auto bundle = bundleAt(std::string(binary ? "Binary" : "XML") + std::to_string(size) + ".app");
            const auto list = bundle / "Contents/Info.plist";
            if (binary) {
                writeSparseBinaryList(list, size);
            } else {
                writeXMLList(list, size);
            }
            std::optional<double> ours;
            const long peakBefore = peakKiB(), anonBefore = residentKiB("RssAnon:");
            long anonAfter = anonBefore;
            std::string read = "-";
            for (int run = 0; run < runs; ++run) {
                const auto started = Clock::now();
                const auto info = BundleInfo::read(bundle.string());
                const double took = seconds(started);
                anonAfter = std::max(anonAfter, residentKiB("RssAnon:"));
                ours = ours ? std::min(*ours, took) : took;
                read = info && info->identifier ? *info->identifier + " " + info->executable.value_or("-") : "nothing";
            }
            const long peak = peakKiB() - peakBefore;

            std::optional<double> parse, cfBundle;
            std::string parseOutput = "-", bundleOutput = "-";
            if (!plistOracle.empty()) {
                std::string output;
                if (fastestRun(plistOracle, {"--time", std::to_string(runs), list.string()}, 1, output)) {
                    parse = std::stod(output);
                    parseOutput = output.substr(output.find(' ') + 1);
                } else {
                    parseOutput = output;
                }
            }
            if (!bundleOracle.empty()) {
                cfBundle = fastestRun(bundleOracle, {bundle.string()}, runs, bundleOutput);
                if (cfBundle && startup) cfBundle = std::max(0.0, *cfBundle - *startup);
                for (auto& c : bundleOutput) c = c == '\t' ? ' ' : c;
            }
            char sizeText[32];
            std::snprintf(sizeText, sizeof sizeText, "%llu", static_cast<unsigned long long>(size));
            std::printf("%-8s %-11s %10s %10s %10s %12.1f %12.1f  ours: %s; CF parse: %s; CFBundle: %s\n",
                        binary ? "binary" : "xml", sizeText, figure(ours).c_str(), figure(parse).c_str(),
                        figure(cfBundle).c_str(), static_cast<double>(peak) / 1024.0,
                        static_cast<double>(anonAfter - anonBefore) / 1024.0, read.c_str(), parseOutput.c_str(),
                        bundleOutput.c_str());
            std::fflush(stdout);
            if (!keep) fs::remove_all(bundle);
        }
    }
    if (!keep) fs::remove_all(scratch);
    return 0;
}
