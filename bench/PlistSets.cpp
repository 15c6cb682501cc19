#include "bench/PlistSets.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "VeyraCore/Support/PropertyListValue.hpp"

namespace veyra::bench {
namespace {

constexpr double kInfoPlistGoal = 2.00;     // × the scan of the same application with a plain Info.plist
constexpr int kInfoPlistRuns = 11;

std::string repeated(const std::string& text, std::size_t times) {
    std::string result;
    result.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i) result += text;
    return result;
}

// An application bundle whose executable is a copy of /bin/true and whose Info.plist is `bytes` long: a few facts,
// then a copyright text of `piece` repeated, filled up with plain letters to the size.
fs::path infoPlistApp(const fs::path& folder, const std::string& name, const std::string& piece, std::size_t bytes) {
    const fs::path app = folder / "plist" / (name + ".app");
    fs::create_directories(app / "Contents" / "MacOS");
    fs::copy_file(kTrue, app / "Contents" / "MacOS" / "bench-app", fs::copy_options::overwrite_existing);
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n<dict>\n"
        "<key>CFBundleIdentifier</key><string>com.bench.app</string>\n"
        "<key>CFBundleName</key><string>Bench App</string>\n"
        "<key>CFBundleExecutable</key><string>bench-app</string>\n"
        "<key>CFBundleShortVersionString</key><string>1.0</string>\n"
        "<key>NSHumanReadableCopyright</key><string>";
    const std::string tail = "</string>\n</dict>\n</plist>\n";
    if (head.size() + tail.size() + piece.size() > bytes) throw std::runtime_error("no room in " + name);
    const std::size_t room = bytes - head.size() - tail.size();
    std::string copyright = repeated(piece, room / piece.size());
    copyright.append(room - copyright.size(), 'a');
    writeText(app / "Contents" / "Info.plist", head + copyright + tail);
    return app;
}

}  // namespace

std::vector<ReferencesApp> referencesApps(const Options& options, const fs::path& folder) {
    const std::size_t mebibytes = options.quick ? 2 : 8;
    const std::size_t bytes = mebibytes << 20;
    const std::string size = std::to_string(mebibytes) + " MiB";
    const fs::path plain = infoPlistApp(folder, size + " plain", "a", bytes);
    std::vector<ReferencesApp> apps;
    for (const auto& [what, piece] : std::vector<std::pair<std::string, std::string>>{
             {"of &amp;", "&amp;"}, {"of &#x41;", "&#x41;"}, {"with &amp; every 64 bytes", std::string(59, 'a') + "&amp;"}}) {
        apps.push_back({"Info.plist " + size + " " + what, infoPlistApp(folder, size + " " + piece, piece, bytes), plain});
    }
    return apps;
}

void plistReadRows(const Options& options, const std::vector<ReferencesApp>& apps) {
    const auto read = [](const fs::path& app) {
        const auto start = Clock::now();
        const auto value = PropertyListValue::readFile(app / "Contents" / "Info.plist");
        const double seconds = secondsSince(start);
        if (!value || !(*value)["CFBundleIdentifier"])
            throw std::runtime_error("the reader did not read " + app.string() + "'s Info.plist");
        return seconds;
    };
    const int runs = options.quick ? options.runs : kInfoPlistRuns;
    for (const auto& c : apps) {
        const auto [seconds, plain] = interleavedMedians(runs, [&] { return read(c.app); }, [&] { return read(c.plain); });
        printRow(ratioRow(c.figure + ", read", seconds, "plain, same size", plain, kInfoPlistGoal));
    }
}

void infoPlistRows(const Options& options, const std::vector<ReferencesApp>& apps, const fs::path& folder) {
    const CliRunner cli(options.cli, folder);
    // Its seconds; fails when the list was not read.
    const auto scan = [&](const fs::path& app) {
        const auto start = Clock::now();
        const auto output = cli.runOrFail(scanArguments(app.string()));
        const double seconds = secondsSince(start);
        if (output.stdout.find("com.bench.app") == std::string::npos)
            throw std::runtime_error("the scan of " + app.string() + " did not read its Info.plist");
        return seconds;
    };
    const int runs = options.quick ? options.runs : kInfoPlistRuns;
    for (const bool busy : {false, true}) {
        const OnSharedCPU pinned;
        std::optional<BusyCPU> loops;
        if (busy) loops.emplace(selfPath(), pinned.cpu);
        const std::string where = busy ? ", 1 CPU + 2 loops" : ", 1 CPU quiet";
        for (const auto& c : apps) {
            const auto [seconds, plain] =
                interleavedMedians(runs, [&] { return scan(c.app); }, [&] { return scan(c.plain); });
            printRow(ratioRow(c.figure + ", scan" + where, seconds, "plain Info.plist, same size", plain,
                              kInfoPlistGoal));
        }
    }
}

}  // namespace veyra::bench
