#include "bench/PlistSets.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "VeyraCore/Evidence/Sha256Check.hpp"
#include "VeyraCore/Support/JSONValue.hpp"
#include "VeyraCore/PropertyList/PropertyListValue.hpp"
#include "VeyraMac/Checks/PersistenceCheck.hpp"
#include "support/BinaryPropertyList.hpp"

namespace veyra::bench {
namespace {

constexpr double kInfoPlistGoal = 2.00;  // × the same with a plain Info.plist of the same size
constexpr double kBundleGoal = 1.50;     // × the scan of the same application with an Info.plist of 8 KiB
constexpr int kInfoPlistRuns = 11;
constexpr std::size_t kSmallInfoPlistBytes = 8 << 10;
constexpr double kCostGoal = 1.00;  // × CoreFoundation's reading of the same bytes
constexpr int kCostRounds = 7;      // rounds of each reader, taking turns
constexpr int kCostRunsPerRound = 5;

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

// An Info.plist `bytes` long naming the program `name`: a few facts, then `body`.
std::string infoPlistText(const std::string& name, const Body& body, std::size_t bytes) {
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
    return head + middle + tail;
}

// An application bundle `name`.app whose program, Contents/MacOS/`name`, is a copy of /bin/true (its Info.plist names
// it, and a bundle whose Info.plist is refused finds it by the folder's name), and whose Info.plist is `bytes` long:
// a few facts, then `body`.
fs::path infoPlistApp(const fs::path& folder, const std::string& name, const Body& body, std::size_t bytes) {
    const fs::path app = folder / (name + ".app");
    fs::create_directories(app / "Contents" / "MacOS");
    fs::copy_file(kTrue, app / "Contents" / "MacOS" / name, fs::copy_options::overwrite_existing);
    writeText(app / "Contents" / "Info.plist", infoPlistText(name, body, bytes));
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

// One shape of the cost group: its row's name and its bytes.
struct CostShape {
    std::string name;
    std::string bytes;
};

// `text` as UTF-16 code units, little-endian, behind a byte-order mark; each of its bytes one unit.
std::string utf16LE(const std::string& text) {
    std::string out = "\xFF\xFE";
    out.reserve(2 + 2 * text.size());
    for (const char c : text) {
        out += c;
        out += '\0';
    }
    return out;
}

// `head`, `piece` as often as fits, `fill` up to `bytes` with `tail`, then `tail`.
std::string filledOut(const std::string& head, const std::string& piece, char fill, const std::string& tail,
                      std::size_t bytes) {
    if (head.size() + piece.size() + tail.size() > bytes) throw std::runtime_error("no room for a shape");
    const std::size_t room = bytes - head.size() - tail.size();
    std::string middle = repeated(piece, room / piece.size());
    middle.append(room - middle.size(), fill);
    return head + middle + tail;
}

// An XML list whose declaration names `encoding`, of one string of `piece` (bytes in that encoding) repeated.
std::string declaredList(const std::string& encoding, const std::string& piece, std::size_t bytes) {
    return filledOut("<?xml version=\"1.0\" encoding=\"" + encoding +
                         "\"?>\n<plist version=\"1.0\">\n<dict>\n<key>CFBundleIdentifier</key>"
                         "<string>com.bench.app</string>\n<key>NSHumanReadableCopyright</key><string>",
                     piece, 'a', "</string>\n</dict>\n</plist>\n", bytes);
}

// The old text form: a dictionary naming the bundle, then `body`, its piece repeated to fill the list.
std::string textFormList(const Body& body, std::size_t bytes) {
    return filledOut("{\n    CFBundleIdentifier = com.bench.app;\n    CFBundleExecutable = bench;\n" + body.front,
                     body.piece, body.fill, body.back + "}\n", bytes);
}

std::vector<CostShape> costShapes(std::size_t bytes) {
    const auto array = [](std::string piece) {
        return Body{"<key>BenchValues</key><array>\n", std::move(piece), '\n', "</array>\n"};
    };
    std::vector<CostShape> shapes = {
        {"a plain string", infoPlistText("bench", copyrightOf("a"), bytes)},
        {"character references", infoPlistText("bench", copyrightOf("&#x41;"), bytes)},
    };
    // Keys of their own, each with a short string: a dictionary of over 200,000 entries.
    std::string entries;
    for (std::size_t key = 0; entries.size() < bytes - 1024; ++key)
        entries += "<key>key" + std::to_string(key) + "</key><string>v</string>\n";
    shapes.push_back(
        {"many keys", infoPlistText("bench", {"<key>BenchKeys</key><dict>\n", entries, '\n', "</dict>\n"}, bytes)});
    // CDATA sections of "]" and of ">" that never end: neither reader takes the list, in any form.
    for (const char fill : {']', '>'}) {
        const Body cdata{"<key>NSHumanReadableCopyright</key><string><![CDATA[", std::string(1, fill), fill, ""};
        shapes.push_back({std::string("unterminated CDATA of ") + fill, infoPlistText("bench", cdata, bytes)});
    }
    // One real behind blanks that fill the list, and many reals each behind 32.
    shapes.push_back({"a real behind blanks",
                      infoPlistText("bench", {"<key>BenchReal</key><real>", " ", ' ', "1.5</real>\n"}, bytes)});
    shapes.push_back({"reals behind 32 blanks",
                      infoPlistText("bench", array("<real>" + std::string(32, ' ') + "1.5</real>\n"), bytes)});
    shapes.push_back({"tiny values <false/>", infoPlistText("bench", array("<false/>\n"), bytes)});
    shapes.push_back({"short strings", infoPlistText("bench", array("<string>aaaaaaaaaa</string>\n"), bytes)});
    // A comment and a processing instruction before the top element that never end; data whose base64 is mostly
    // characters outside it; empty arrays, far more than a list may hold.
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    shapes.push_back({"unterminated comment", filledOut(declaration + "<!--", "a", 'a', "", bytes)});
    shapes.push_back({"unterminated processing instruction", filledOut(declaration + "<?bench ", "a", 'a', "", bytes)});
    shapes.push_back({"data with junk",
                      infoPlistText("bench", {"<key>BenchData</key><data>", "QUJD*!#~", '=', "</data>\n"}, bytes)});
    shapes.push_back({"empty arrays", infoPlistText("bench", array("<array/>\n"), bytes)});
    // UTF-16: a plain string, and a string of high surrogates each without its low one.
    const std::string utf16Head =
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<plist version=\"1.0\">\n<dict>\n"
        "<key>CFBundleIdentifier</key><string>com.bench.app</string>\n<key>NSHumanReadableCopyright</key><string>";
    const std::string utf16Tail = "</string>\n</dict>\n</plist>\n";
    shapes.push_back({"UTF-16 plain string", utf16LE(filledOut(utf16Head, "a", 'a', utf16Tail, bytes / 2 - 1))});
    {
        const std::string head = utf16LE(utf16Head);
        const std::string tail = utf16LE(utf16Tail).substr(2);
        shapes.push_back({"UTF-16 lone surrogates",
                          filledOut(head, std::string("\x00\xD8", 2), '\0', tail, bytes & ~std::size_t{1})});
    }
    // Declared encodings, each a string of characters outside ASCII: one byte each, and pairs of bytes.
    shapes.push_back({"declared ISO-8859-1", declaredList("ISO-8859-1", "\xE9", bytes)});
    shapes.push_back({"declared windows-1252", declaredList("windows-1252", "\x80", bytes)});
    shapes.push_back({"declared KOI8-R", declaredList("KOI8-R", "\xC1", bytes)});
    shapes.push_back({"declared Shift_JIS", declaredList("Shift_JIS", "\x82\xA0", bytes)});
    shapes.push_back({"declared EUC-KR", declaredList("EUC-KR", "\xB0\xA1", bytes)});
    // The old text form: one plain quoted string, the same in UTF-16, comment lines before the dictionary, a
    // comment that never ends, empty arrays, and strings of lone surrogates, written as escapes and as UTF-16.
    const Body quoted{"    NSHumanReadableCopyright = \"", "a", 'a', "\";\n"};
    shapes.push_back({"text form, a plain string", textFormList(quoted, bytes)});
    shapes.push_back({"text form, a UTF-16 string", utf16LE(textFormList(quoted, bytes / 2 - 1))});
    shapes.push_back({"text form, // comment lines",
                      filledOut("", "// a comment line of the old text form, sixty-four bytes long\n", '\n',
                                "{ CFBundleIdentifier = com.bench.app; }\n", bytes)});
    shapes.push_back({"text form, unterminated comment", textFormList({"/*", "a", 'a', ""}, bytes)});
    shapes.push_back({"text form, empty arrays", textFormList({"    BenchValues = (", "(), ", ' ', "());\n"}, bytes)});
    shapes.push_back(
        {"text form, \\U escapes of lone surrogates", textFormList({quoted.front, "\\UD800", ' ', quoted.back}, bytes)});
    {
        const std::string head = utf16LE("{ CFBundleIdentifier = com.bench.app; NSHumanReadableCopyright = \"");
        const std::string tail = utf16LE("\"; }\n").substr(2);
        shapes.push_back({"text form, UTF-16 lone surrogates",
                          filledOut(head, std::string("\x00\xD8", 2), ' ', tail, bytes & ~std::size_t{1})});
    }
    // Binary lists of one string as large as fits: ASCII, and UTF-16 high surrogates each without its low one.
    test::BinaryPropertyList ascii;
    ascii.ascii(std::string(bytes - 64, 'a'));
    shapes.push_back({"binary ASCII string", ascii.bytes()});
    test::BinaryPropertyList utf16;
    utf16.utf16(std::u16string((bytes - 64) / 2, u'\xD800'));
    shapes.push_back({"binary UTF-16 lone surrogates", utf16.bytes()});
    // A dictionary of as many keys as fit, each a string of its own with a small integer (24 bytes an entry).
    {
        test::BinaryPropertyList keys(3);
        const std::size_t count = (bytes - 64) / 24;
        std::vector<std::pair<std::size_t, std::size_t>> members;
        members.reserve(count);
        for (std::size_t i = 0; i < count; ++i) members.emplace_back(1 + 2 * i, 2 + 2 * i);
        keys.dictionary(members);
        char key[16];
        for (std::size_t i = 0; i < count; ++i) {
            std::snprintf(key, sizeof key, "k%06zu", i % 1000000);
            keys.ascii(key);
            keys.integer(i & 0x7F);
        }
        shapes.push_back({"binary dictionary of " + std::to_string(count / 1000) + "k keys", keys.bytes()});
    }
    // Shared references: one array of a million references to one 8-byte string, and an array of 1,000 references
    // to one array of 1,000 references to it (a million values from a few kilobytes).
    {
        test::BinaryPropertyList shared(1);
        shared.array(std::vector<std::size_t>(1'000'000, 1));
        shared.ascii("shared-8");
        shapes.push_back({"binary 1,000,000 references to one string", shared.bytes()});
        test::BinaryPropertyList arrays(1);
        arrays.array(std::vector<std::size_t>(1000, 1));
        arrays.array(std::vector<std::size_t>(1000, 2));
        arrays.ascii("shared-8");
        shapes.push_back({"binary 1,000 references to 1,000 references", arrays.bytes()});
    }
    // The largest binary launch list a program under review can plant, expanding to a value for nearly every byte.
    shapes.push_back({"binary planted launch list of 262,143 bytes",
                      test::plantedLaunchList(PersistenceCheck::listSizeCap - 1)});
    return shapes;
}

// How a reading ended, in the oracle's words: the form read, or "refused" ("limit" for one of our own limits).
std::string outcome(const PropertyListValue::Bounded& read) {
    using Form = PropertyListValue::Bounded::Form;
    if (!read.value) return read.refusal == PropertyListValue::Bounded::Refusal::limit ? "limit" : "refused";
    switch (read.form) {
        case Form::binary: return "binary";
        case Form::xml: return "xml";
        case Form::openStep: return "openstep";
        case Form::none: break;
    }
    return "none";
}

// The readings of a launch list, each its form and how it ended: "xml", "binary refused", "openstep limit".
std::string launchOutcome(const std::vector<PropertyListValue::Bounded>& readings) {
    using Form = PropertyListValue::Bounded::Form;
    std::string out;
    for (const auto& reading : readings) {
        if (!out.empty()) out += ", ";
        if (reading.value) {
            out += outcome(reading);
            continue;
        }
        out += reading.form == Form::binary ? "binary " : reading.form == Form::xml ? "xml " :
               reading.form == Form::openStep ? "openstep " : "";
        out += outcome(reading);
    }
    return out;
}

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

void plistCostRows(const Options& options, const fs::path& folder) {
    const std::size_t mebibytes = options.quick ? 2 : 8;
    const std::string size = std::to_string(mebibytes) + " MiB";
    const fs::path shapes = folder / "cost";
    fs::create_directories(shapes);
    // A launch list is read in every form that may take its bytes, within the persistence check's limits.
    const PropertyListValue::Limits launchList{.values = PersistenceCheck::listValueCap,
                                               .textBytes = PersistenceCheck::listTextCap};
    // Both readers on one CPU (the oracle's process inherits it).
    const OnSharedCPU pinned;
    int index = 0;
    for (const auto& shape : costShapes(mebibytes << 20)) {
        if (shape.name.find(options.shape) == std::string::npos) continue;
        const std::string figure = "plist " + size + ", " + shape.name;
#ifndef VEYRA_PLIST_ORACLE
        printRow(unavailableRow(figure, "no oracle built (swiftc not found)"));
        (void)index;
        (void)launchList;
#else
        const fs::path file = shapes / (std::to_string(index++) + ".plist");
        writeText(file, shape.bytes);
        double theirs = std::numeric_limits<double>::infinity();
        double parsed = theirs;
        double launched = theirs;
        std::string ourOutcome, theirOutcome, launchRead;
        const int rounds = options.quick ? options.runs : kCostRounds;
        // The fastest of `kCostRunsPerRound` runs of `read`.
        const auto fastest = [](double& best, const auto& read) {
            for (int run = 0; run < kCostRunsPerRound; ++run) {
                const auto start = Clock::now();
                read();
                best = std::min(best, secondsSince(start));
            }
        };
        for (int round = 0; round < rounds; ++round) {
            // Its line: the fastest of its runs in seconds, and the outcome.
            const auto line = runOrFail(VEYRA_PLIST_ORACLE, {"--time", std::to_string(kCostRunsPerRound),
                                                             file.string()}).stdout;
            const auto space = line.find(' ');
            theirs = std::min(theirs, std::stod(line.substr(0, space)));
            theirOutcome = line.substr(space + 1, line.find('\n') - space - 1);
            fastest(parsed, [&] { ourOutcome = outcome(PropertyListValue::parseBounded(shape.bytes)); });
            fastest(launched, [&] {
                launchRead = launchOutcome(PropertyListValue::readingsWithin(shape.bytes, launchList));
            });
            // Ours may refuse for a limit of its own what CoreFoundation reads.
            if (ourOutcome != theirOutcome && !(ourOutcome == "limit" && theirOutcome != "refused"))
                throw std::runtime_error("the readers differ on " + shape.name + ": ours " + ourOutcome +
                                         ", CoreFoundation's " + theirOutcome);
        }
        const std::string theirName = "CoreFoundation (" + theirOutcome + ")";
        auto parseRow = ratioRow(figure + ", parse", parsed, theirName, theirs, kCostGoal);
        if (ourOutcome == "limit") parseRow.baseline += "; ours limit";
        printRow(parseRow);
        auto launchRow = ratioRow(figure + ", launch list", launched, theirName, theirs, kCostGoal);
        launchRow.baseline += "; ours " + launchRead;
        printRow(launchRow);
#endif
    }
}

}  // namespace veyra::bench
