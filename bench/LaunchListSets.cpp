#include "bench/LaunchListSets.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "VeyraCore/Evidence/Collector.hpp"
#include "VeyraCore/Publishers/PublisherDirectory.hpp"
#include "VeyraCore/Settings/InMemorySecretStore.hpp"
#include "VeyraCore/Settings/Settings.hpp"
#include "VeyraMac/Checks/PersistenceCheck.hpp"
#include "support/BinaryPropertyList.hpp"

namespace veyra::bench {
namespace {

constexpr double kPersistGoal = 2.0;  // × the persistence check with the program's own launch list alone

// An XML launch list of exactly `size` bytes whose one program argument is `start` followed by `unit` as often as
// fits, lengthened by its last character.
std::string oneArgumentLaunchList(const std::string& label, const std::string& start, const std::string& unit,
                                  std::size_t size) {
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n<key>Label</key><string>" + label +
        "</string>\n<key>ProgramArguments</key><array><string>";
    const std::string tail = "</string></array>\n</dict>\n</plist>\n";
    if (head.size() + start.size() + unit.size() + tail.size() > size)
        throw std::invalid_argument("a launch list too small");
    std::string argument = start;
    while (head.size() + argument.size() + unit.size() + tail.size() <= size) argument += unit;
    argument.append(size - head.size() - argument.size() - tail.size(), unit.back());
    return head + argument + tail;
}

// The launch list that names the program `program`, as its own.
std::string ownLaunchList(const std::string& program) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "<key>Label</key><string>com.bench.keep</string>\n<key>ProgramArguments</key><array><string>" +
           program + "</string></array>\n</dict>\n</plist>\n";
}

using LaunchLists = std::vector<std::pair<std::string, std::string>>;  // file name, bytes

// Sets of many small binary launch lists, each within every limit of a list, that hold far more once expanded than
// their bytes, by name: 2,000 of 4.1 KB referring 64 times to one 4,000-byte path (and, to compare, once), 1,000
// referring 4,090 times to one 64-byte path, and 850 of arrays 500 deep, each level holding one 60-byte text 7 times.
std::vector<std::pair<std::string, LaunchLists>> expandingLaunchLists() {
    const auto copies = [](std::size_t count, const std::string& bytes) {
        LaunchLists lists;
        for (std::size_t index = 0; index < count; ++index)
            lists.emplace_back("planted-" + std::to_string(index) + ".plist", bytes);
        return lists;
    };
    return {
        {"2,000 lists of 4.1 KB expanding to 256 KB",
         copies(2000, test::sharedPathLaunchList("com.bench.planted", 4000, 64))},
        {"2,000 lists of 4.1 KB, the path once",
         copies(2000, test::sharedPathLaunchList("com.bench.planted", 4000, 1))},
        {"1,000 lists of 4,090 references to a 64-byte path",
         copies(1000, test::sharedPathLaunchList("com.bench.planted", 64, 4090))},
        {"850 lists of arrays 500 deep", copies(850, test::deepLaunchList("com.bench.planted", 500, 60, 7))},
    };
}

// The five binary lists a program under review plants beside its own: one of 262,143 bytes and four of 131,071,
// each one 60-byte text referred to as often as fits, far past the values of a launch list once expanded.
LaunchLists plantedLaunchLists() {
    const std::size_t cap = PersistenceCheck::listSizeCap;
    LaunchLists planted{{"planted-0.plist", test::plantedLaunchList(cap - 1)}};
    for (int index = 1; index <= 4; ++index)
        planted.emplace_back("planted-" + std::to_string(index) + ".plist", test::plantedLaunchList(cap / 2 - 1));
    return planted;
}

// One timed run of the persistence check: its seconds, whether it named the program's own list, and whether it said
// that not every launch list was read.
struct PersistRun {
    double seconds = 0;
    bool named = false;
    bool unread = false;
};

// A set of planted lists: its name, a run beside them, and the goal against the program's list alone, if any.
struct PairedSet {
    std::string name;
    std::function<PersistRun()> planted;
    std::optional<double> goal;
};

// Rows of each set's runs against `alone`'s, each pair interleaved, on one CPU and on one CPU shared with two busy
// loops; the program's list must be named every time.
std::vector<Row> pairedPersistRows(const std::string& kind, const std::vector<PairedSet>& sets,
                                   const std::function<PersistRun()>& alone, int runs) {
    std::vector<Row> rows;
    for (const bool busy : {false, true}) {
        const OnSharedCPU pinned;
        std::optional<BusyCPU> loops;
        if (busy) loops.emplace(selfPath(), pinned.cpu);
        const std::string where = busy ? "1 CPU + 2 loops" : "1 CPU quiet";
        for (const auto& set : sets) {
            std::vector<double> aloneSeconds, plantedSeconds;
            int named = 0, unread = 0;
            for (int run = 0; run < runs; ++run) {
                for (int turn = 0; turn < 2; ++turn) {
                    const bool withPlanted = (run + turn) % 2 == 1;
                    const auto result = withPlanted ? set.planted() : alone();
                    (withPlanted ? plantedSeconds : aloneSeconds).push_back(result.seconds);
                    named += result.named;
                    unread += withPlanted && result.unread;
                }
            }
            rows.push_back(ratioRow(kind + ", " + set.name + ", " + where, median(plantedSeconds),
                                    "the program's list alone", median(aloneSeconds), set.goal));
            rows.push_back(Row{.figure = "  the program's list named",
                               .measured = std::to_string(named) + "/" + std::to_string(2 * runs),
                               .baseline = "(slowest " +
                                           duration(*std::max_element(plantedSeconds.begin(), plantedSeconds.end())) +
                                           "; not every list read " + std::to_string(unread) + "/" +
                                           std::to_string(runs) + ")",
                               .goal = "every run",
                               .met = named == 2 * runs});
        }
    }
    return rows;
}

}  // namespace

// The persistence check as a scan runs it (in the collector, under the limit of a fast check) on a program whose
// launch folder holds its own list: alone, and beside each set of lists it can plant. Each pair of runs
// interleaved, on one CPU, and on one CPU shared with two busy loops; the program's list must be named every time.
std::vector<Row> persistRows(const fs::path& folder, int runs) {
    const fs::path program = folder / "persist" / "apps" / "persist-tool";
    // The folder of the program's own list and `planted`'s, named after the file each is written to.
    const auto launchFolder = [&](const char* name, const std::vector<std::pair<std::string, std::string>>& planted) {
        const fs::path home = folder / "persist" / name;
        const fs::path agents = home / "Library" / "LaunchAgents";
        fs::create_directories(agents);
        writeText(agents / "com.bench.keep.plist", ownLaunchList(program.string()));
        for (const auto& [file, bytes] : planted) writeText(agents / file, bytes);
        return home.string();
    };
    const std::size_t cap = PersistenceCheck::listSizeCap;
    const LaunchLists expanding = plantedLaunchLists();
    const std::string alone = launchFolder("alone", {});
    struct Set {
        std::string name;
        std::string home;
        std::optional<double> goal = kPersistGoal;
    };
    std::vector<Set> sets = {
        {"planted lists", launchFolder("planted", expanding)},
        // A few values that hold 16.6 MB of text to fold once expanded.
        {"a 130 KB path 128 times",
         launchFolder("shared", {{"shared.plist", test::sharedPathLaunchList("com.bench.shared", 130'000, 128)}})},
        // One path of a great many components to fold: as the argument, as a word of a command, and written with a
        // "." to fold away in every other component; and one word of no path at all.
        {"one 262 KB path",
         launchFolder("path", {{"path.plist", oneArgumentLaunchList("com.bench.path", "", "/a", cap - 1)}})},
        {"one 262 KB path word",
         launchFolder("command",
                      {{"command.plist", oneArgumentLaunchList("com.bench.command", "exec ", "/a", cap - 1)}})},
        {"one 262 KB path of dots",
         launchFolder("dots", {{"dots.plist", oneArgumentLaunchList("com.bench.dots", "", "/a/.", cap - 1)}})},
        {"one 262 KB word",
         launchFolder("word", {{"word.plist", oneArgumentLaunchList("com.bench.word", "", "w", cap - 1)}})},
        // A command as a shell reads it: a great many words that each stand for the home folder, or that each lose
        // their quotes; and one word of escapes that reads otherwise for each shell run by a shell.
        {"one 262 KB command of ~ words",
         launchFolder("tilde", {{"tilde.plist", oneArgumentLaunchList("com.bench.tilde", "exec ", "~ ", cap - 1)}})},
        {"one 262 KB command of $HOME words",
         launchFolder("variable",
                      {{"variable.plist", oneArgumentLaunchList("com.bench.variable", "exec ", "$HOME ", cap - 1)}})},
        {"one 262 KB command of quoted words",
         launchFolder("quoted", {{"quoted.plist", oneArgumentLaunchList("com.bench.quoted", "exec ", "'a' ", cap - 1)}})},
        {"one 262 KB word of escapes",
         launchFolder("escapes", {{"escapes.plist", oneArgumentLaunchList("com.bench.escapes", "", "\\", cap - 1)}})},
    };
    // The many small lists of `expandingLaunchLists`, the check's own time alone (their goal is a scan's, below).
    for (const auto& [name, planted] : expandingLaunchLists()) {
        const std::string file = "small-" + std::to_string(sets.size());
        sets.push_back({name, launchFolder(file.c_str(), planted), std::nullopt});
    }
    const Subject subject = Subject::make({.path = program.string()});
    const CheckContext context{
        .prompt = PermissionPrompt{.title = "\u201Cpersist-tool\u201D would like to access the camera.",
                                   .requesterName = "persist-tool",
                                   .service = PermissionService::camera,
                                   .requestPhrase = "access the camera",
                                   .locale = "en"},
        .settings = Settings(),
        .publishers = PublisherDirectory({}, {}),
        .secrets = std::make_shared<InMemorySecretStore>(),
    };
    // One run of the check on a home's launch folder.
    const auto check = [&](const std::string& home) {
        auto platform = std::make_shared<Platform>();
        platform->home = home;
        const Collector collector(
            {std::make_shared<PersistenceCheck>(std::vector<std::string>{home + "/Library/LaunchAgents"}, platform)},
            {});
        const auto start = Clock::now();
        const auto items = collector.collect(subject, context, false, {});
        const double seconds = secondsSince(start);
        const bool one = items.size() == 1;
        return PersistRun{.seconds = seconds,
                          .named = one && items[0].raw == "~/Library/LaunchAgents/com.bench.keep.plist",
                          .unread = one && items[0].summary.ends_with(" (not every launch list was read)")};
    };
    std::vector<PairedSet> paired;
    for (const auto& set : sets)
        paired.push_back({.name = set.name, .planted = [&, home = set.home] { return check(home); }, .goal = set.goal});
    return pairedPersistRows("persistence", paired, [&] { return check(alone); }, runs);
}

// A scan (`veyra-cli scan PROGRAM --no-ai --no-store --json`) of a program whose home's launch folder holds its own
// list beside the five `plantedLaunchLists` and each set of `expandingLaunchLists` (with `plantedOnly`, the five
// alone), against the scan with its own list alone, each pair interleaved,
// on one CPU and on one CPU shared with two busy loops. The program's list is the smallest, read first: it must be
// named every time; the rows tell how often the summary said that not every list was read.
std::vector<Row> persistScanRows(const Options& options, const fs::path& folder, int runs, bool plantedOnly) {
    const fs::path base = folder / "persist-scan";
    const fs::path program = base / "apps" / "persist-tool";
    fs::create_directories(program.parent_path());
    fs::copy_file(kTrue, program, fs::copy_options::overwrite_existing);
    // A runner whose home's launch folder holds the program's list and `planted`.
    const auto runner = [&](const std::string& name, const LaunchLists& planted) {
        auto cli = std::make_unique<CliRunner>(options.cli, base / name);
        const fs::path agents = base / name / "home" / "Library" / "LaunchAgents";
        fs::create_directories(agents);
        writeText(agents / "com.bench.keep.plist", ownLaunchList(program.string()));
        for (const auto& [file, bytes] : planted) writeText(agents / file, bytes);
        return cli;
    };
    const auto alone = runner("alone", {});
    std::vector<std::pair<std::string, std::unique_ptr<CliRunner>>> sets;
    sets.emplace_back("5 planted lists of 262,143 and 131,071 bytes", runner("set-planted", plantedLaunchLists()));
    if (!plantedOnly) {
        for (const auto& [name, planted] : expandingLaunchLists())
            sets.emplace_back(name, runner("set-" + std::to_string(sets.size()), planted));
    }
    const auto scan = [&](const CliRunner& cli) {
        const auto start = Clock::now();
        const auto output = cli.runOrFail(scanArguments(program.string()));
        const double seconds = secondsSince(start);
        const auto& out = output.stdout;
        return PersistRun{
            .seconds = seconds,
            .named = out.find("launches automatically via ~/Library/LaunchAgents/com.bench.keep.plist") !=
                     std::string::npos,
            .unread = out.find("(not every launch list was read)") != std::string::npos};
    };
    std::vector<PairedSet> paired;
    for (const auto& [name, cli] : sets)
        paired.push_back({.name = name, .planted = [&, runner = cli.get()] { return scan(*runner); },
                          .goal = kPersistGoal});
    return pairedPersistRows("scan", paired, [&] { return scan(*alone); }, runs);
}

}  // namespace veyra::bench
