#include "bench/PlistSets.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "VeyraCore/Evidence/Sha256Check.hpp"
#include "VeyraCore/Support/JSONValue.hpp"
#include "VeyraCore/PropertyList/PropertyListValue.hpp"

namespace veyra::bench {
namespace {

constexpr double kInfoPlistGoal = 2.00;  // × the same with a plain Info.plist of the same size
constexpr double kBundleGoal = 1.50;     // × the scan of the same application with an Info.plist of 8 KiB
constexpr int kInfoPlistRuns = 11;
constexpr std::size_t kSmallInfoPlistBytes = 8 << 10;

std::string repeated(const std::string& text, std::size_t times) {
    std::string result;
    result.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i) result += text;
    return result;
}

// What an Info.plist holds after its few facts: `front`, `piece` as often as fits, `fill` up to the size, `back`.
struct Body {
    std::string front;
    std::string piece;
    char fill;
    std::string back;
};

// A copyright text of `piece` repeated, filled up with plain letters.
Body copyrightOf(const std::string& piece) {
    return {"<key>NSHumanReadableCopyright</key><string>", piece, 'a', "</string>\n"};
}

// An array of strings, each `text`, one a line, filled up with line ends.
Body stringsOf(const std::string& text) {
    return {"<key>NSHumanReadableCopyright</key><string>Bench</string>\n<key>BenchStrings</key><array>\n",
            "<string>" + text + "</string>\n", '\n', "</array>\n"};
}

// An application bundle `name`.app whose program, Contents/MacOS/`name`, is a copy of /bin/true (its Info.plist names
// it, and a bundle whose Info.plist is refused finds it by the folder's name), and whose Info.plist is `bytes` long:
// a few facts, then `body`.
fs::path infoPlistApp(const fs::path& folder, const std::string& name, const Body& body, std::size_t bytes) {
    const fs::path app = folder / (name + ".app");
    fs::create_directories(app / "Contents" / "MacOS");
    fs::copy_file(kTrue, app / "Contents" / "MacOS" / name, fs::copy_options::overwrite_existing);
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n<dict>\n"
        "<key>CFBundleIdentifier</key><string>com.bench.app</string>\n"
        "<key>CFBundleName</key><string>Bench App</string>\n"
        "<key>CFBundleExecutable</key><string>" + name + "</string>\n"
        "<key>CFBundleShortVersionString</key><string>1.0</string>\n" + body.front;
    const std::string tail = body.back + "</dict>\n</plist>\n";
    if (head.size() + tail.size() + body.piece.size() > bytes) throw std::runtime_error("no room in " + name);
    const std::size_t room = bytes - head.size() - tail.size();
    std::string middle = repeated(body.piece, room / body.piece.size());
    middle.append(room - middle.size(), body.fill);
    writeText(app / "Contents" / "Info.plist", head + middle + tail);
    return app;
}

// "(read)" or "(refused)" for a list that may be refused, by how many of `runs` runs read it.
std::string readOrRefused(const std::string& what, int read, int runs) {
    if (read == runs) return " (read)";
    if (read == 0) return " (refused)";
    throw std::runtime_error(what + " was read in " + std::to_string(read) + " of " + std::to_string(runs) + " runs");
}

// One scan of an application: its seconds, and whether the scan read its Info.plist.
struct ScanRun {
    double seconds = 0;
    bool read = false;
};

// `veyra-cli scan APP --no-ai --no-store --json` of applications whose program is a copy of /bin/true. Every scan
// must hash that program: its "sha256" evidence item passes with the program's digest.
class AppScanner {
public:
    AppScanner(const Options& options, const fs::path& folder)
        : cli_(options.cli, folder), digest_(Sha256Check::digest(kTrue)) {}

    ScanRun scan(const fs::path& app) const {
        const auto start = Clock::now();
        const auto output = cli_.runOrFail(scanArguments(app.string()));
        const double seconds = secondsSince(start);
        checkHashed(app, output.stdout);
        return {.seconds = seconds, .read = output.stdout.find("com.bench.app") != std::string::npos};
    }

private:
    void checkHashed(const fs::path& app, const std::string& record) const {
        const JSONValue value = JSONValue::parse(record);
        const auto* evidence = value["evidence"];
        if (evidence != nullptr && evidence->ifArray() != nullptr) {
            for (const auto& item : *evidence->ifArray()) {
                const auto* key = item["key"];
                if (key == nullptr || key->stringValue() != "sha256") continue;
                const auto* status = item["status"];
                const auto* summary = item["summary"];
                if (status != nullptr && status->stringValue() == "pass" && summary != nullptr &&
                    summary->stringValue() == digest_)
                    return;
                throw std::runtime_error("the scan of " + app.string() + " did not hash its program: " +
                                         (summary != nullptr ? summary->stringValue().value_or("") : ""));
            }
        }
        throw std::runtime_error("the scan of " + app.string() + " has no sha256 item");
    }

    CliRunner cli_;
    std::string digest_;
};

}  // namespace

std::vector<ReferencesApp> referencesApps(const Options& options, const fs::path& folder) {
    const std::size_t mebibytes = options.quick ? 2 : 8;
    const std::size_t bytes = mebibytes << 20;
    const std::string size = std::to_string(mebibytes) + " MiB";
    const fs::path apps = folder / "plist";
    const fs::path plain = infoPlistApp(apps, "plain", copyrightOf("a"), bytes);
    std::vector<ReferencesApp> sets;
    const struct {
        const char* name;
        const char* what;
        std::string piece;
        bool mayBeRefused;
    } texts[] = {
        {"amp", "of &amp;", "&amp;", false},
        {"hex", "of &#x41;", "&#x41;", false},
        {"amp-every-64", "with &amp; every 64 bytes", std::string(59, 'a') + "&amp;", false},
        // "]]>" may not stand in XML text: a reader that keeps to XML refuses the list.
        {"amp-raw-cdata-end", "of &amp;]]>", "&amp;]]>", true},
        {"escaped-cdata-end", "of ]]&gt;", "]]&gt;", false},
    };
    for (const auto& text : texts) {
        sets.push_back({.figure = "Info.plist " + size + " " + text.what,
                        .app = infoPlistApp(apps, text.name, copyrightOf(text.piece), bytes),
                        .plain = plain,
                        .mayBeRefused = text.mayBeRefused});
    }
    // Strings of 10 bytes of text, 28 with their tags: plain against the plain text, and the same strings each of
    // two references against the plain strings.
    const fs::path strings = infoPlistApp(apps, "strings", stringsOf("aaaaaaaaaa"), bytes);
    sets.push_back({.figure = "Info.plist " + size + " of short strings", .app = strings, .plain = plain});
    // Values of one short element each, as many as the reader takes (its limit is 2^20 values a list), and short
    // strings with a comment between each two.
    sets.push_back({.figure = "Info.plist " + size + " of tiny values",
                    .app = infoPlistApp(apps, "tiny", {stringsOf("").front, "<false/>\n", '\n', "</array>\n"}, bytes),
                    .plain = plain});
    sets.push_back({.figure = "Info.plist " + size + " of strings between comments",
                    .app = infoPlistApp(apps, "comments",
                                        {stringsOf("").front, "<string>a</string><!-- c -->\n", '\n', "</array>\n"},
                                        bytes),
                    .plain = plain});
    sets.push_back({.figure = "Info.plist " + size + " of short strings of &amp;",
                    .app = infoPlistApp(apps, "strings-amp", stringsOf("&amp;&amp;"), bytes),
                    .plain = strings,
                    .readBaseline = "plain strings, same shape",
                    .scanBaseline = "plain strings, same shape"});
    return sets;
}

void plistReadRows(const Options& options, const std::vector<ReferencesApp>& apps) {
    // Its seconds and whether it was read.
    const auto read = [](const fs::path& app) {
        const auto start = Clock::now();
        const auto value = PropertyListValue::readFile(app / "Contents" / "Info.plist");
        return std::pair<double, bool>(secondsSince(start), value && (*value)["CFBundleIdentifier"]);
    };
    const int runs = options.quick ? options.runs : kInfoPlistRuns;
    for (const bool busy : {false, true}) {
        std::optional<OnSharedCPU> pinned;
        std::optional<BusyCPU> loops;
        if (busy) {
            pinned.emplace();
            loops.emplace(selfPath(), pinned->cpu);
        }
        const std::string where = busy ? ", 1 CPU + 2 loops" : "";
        for (const auto& c : apps) {
            int wasRead = 0;
            const auto measured = [&] {
                const auto [seconds, ok] = read(c.app);
                if (!ok && !c.mayBeRefused)
                    throw std::runtime_error("the reader did not read " + c.app.string() + "'s Info.plist");
                wasRead += ok;
                return seconds;
            };
            const auto baseline = [&] {
                const auto [seconds, ok] = read(c.plain);
                if (!ok) throw std::runtime_error("the reader did not read " + c.plain.string() + "'s Info.plist");
                return seconds;
            };
            const auto [seconds, plain] = interleavedMedians(runs, measured, baseline);
            auto row = ratioRow(c.figure + ", read" + where, seconds, c.readBaseline, plain, kInfoPlistGoal);
            if (c.mayBeRefused) row.baseline += readOrRefused(c.app.string(), wasRead, runs);
            printRow(row);
        }
    }
}

void infoPlistRows(const Options& options, const std::vector<ReferencesApp>& apps, const fs::path& folder) {
    const AppScanner scanner(options, folder);
    const int runs = options.quick ? options.runs : kInfoPlistRuns;
    for (const bool busy : {false, true}) {
        const OnSharedCPU pinned;
        std::optional<BusyCPU> loops;
        if (busy) loops.emplace(selfPath(), pinned.cpu);
        const std::string where = busy ? ", 1 CPU + 2 loops" : ", 1 CPU quiet";
        for (const auto& c : apps) {
            int wasRead = 0;
            const auto measured = [&] {
                const auto run = scanner.scan(c.app);
                if (!run.read && !c.mayBeRefused)
                    throw std::runtime_error("the scan of " + c.app.string() + " did not read its Info.plist");
                wasRead += run.read;
                return run.seconds;
            };
            const auto baseline = [&] {
                const auto run = scanner.scan(c.plain);
                if (!run.read) throw std::runtime_error("the scan of " + c.plain.string() + " did not read its Info.plist");
                return run.seconds;
            };
            const auto [seconds, plain] = interleavedMedians(runs, measured, baseline);
            auto row = ratioRow(c.figure + ", scan" + where, seconds, c.scanBaseline, plain, kInfoPlistGoal);
            if (c.mayBeRefused) row.baseline += readOrRefused(c.app.string(), wasRead, runs);
            printRow(row);
        }
    }
}

void bundleRows(const Options& options, const fs::path& folder) {
    const std::size_t mebibytes = options.quick ? 2 : 8;
    const fs::path apps = folder / "bundle";
    const fs::path large = infoPlistApp(apps, "large", copyrightOf("a"), mebibytes << 20);
    const fs::path small = infoPlistApp(apps, "small", copyrightOf("a"), kSmallInfoPlistBytes);
    const AppScanner scanner(options, folder);
    const auto scan = [&](const fs::path& app) {
        const auto run = scanner.scan(app);
        if (!run.read) throw std::runtime_error("the scan of " + app.string() + " did not read its Info.plist");
        return run.seconds;
    };
    const int runs = options.quick ? options.runs : kInfoPlistRuns;
    const OnSharedCPU pinned;
    const BusyCPU loops(selfPath(), pinned.cpu);
    const auto [seconds, smallSeconds] =
        interleavedMedians(runs, [&] { return scan(large); }, [&] { return scan(small); });
    printRow(ratioRow("scan, Info.plist " + std::to_string(mebibytes) + " MiB plain, 1 CPU + 2 loops", seconds,
                      "Info.plist of 8 KiB", smallSeconds, kBundleGoal));
}

}  // namespace veyra::bench
