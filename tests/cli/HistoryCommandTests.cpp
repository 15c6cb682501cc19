#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include "VeyraCore/Store/JSONFileScanStore.hpp"
#include "support/FakePlatform.hpp"
#include "support/ForeignFolder.hpp"
#include "support/SampleRecords.hpp"
#include "veyra-cli/Cli.hpp"

namespace veyra::cli {
namespace {

using test::at;

struct Outcome {
    int status = 0;
    std::string out;
    std::string err;
};

// The history of a fake home folder, listed in UTC.
class HistoryCommandTests : public ::testing::Test {
protected:
    Outcome history(std::vector<std::string> words, std::map<std::string, std::string> environment = {},
                    bool terminal = false) {
        Outcome result;
        words.insert(words.begin(), "history");
        CliContext context{
            .arguments = std::move(words),
            .environment = environment.empty() ? std::map<std::string, std::string>{{"LANG", "en_US.UTF-8"}}
                                               : std::move(environment),
            .out = Output([&](std::string_view text) { result.out += text; }),
            .err = Output([&](std::string_view text) { result.err += text; }),
            .standardOutputIsTerminal = terminal,
            .platform = fake.platform(),
            .timeZone = "UTC",
            .scanEnvironment = {},
        };
        result.status = cli::run(context);
        return result;
    }

    void store(const std::vector<ScanRecord>& records) {
        JSONFileScanStore scans(DefaultPaths::inHome("Veyra", fake.home.str()), {.timeZone = "UTC"});
        for (const auto& record : records) scans.save(record);
    }

    // A record of `name` started at the minute, with a hard score and a deterministic headline.
    static ScanRecord scored(const std::string& when, HardScore score, const std::string& title,
                             const std::string& name) {
        auto record = test::sampleRecord(at(when));
        record.subject = Subject{.path = "/Applications/" + name + ".app", .displayName = name};
        record.hardScore = HardScoreResult{.score = score};
        record.deterministicHeadline = Headline{.title = title, .sentence = "s", .source = "deterministic"};
        return record;
    }

    test::FakePlatform fake;
};

TEST_F(HistoryCommandTests, OneLinePerRecordNewestFirst) {
    auto cached = test::fullRecord();  // green, a verdict from the cache, cost 0.0375
    cached.startedAt = at("2025-03-02T09:30:00Z");
    auto plain = test::sampleRecord(at("2025-03-01T14:05:09Z"));  // no score, no headline, no subject, no cost
    plain.prompt.service = PermissionService::microphone;
    auto red = scored("2025-03-03T23:59:00Z", HardScore::red, "Do not allow this one, it lies", "Evil");
    red.costUSD = 0.00005;  // rounds to 0.0001
    store({plain, red, cached});

    const auto expected =
        "Mar 3, 2025, 11:59\u202FPM  RED   Do not allow thi Evil \u00B7 camera $0.0001\n"
        "Mar 2, 2025, 9:30\u202FAM  GREEN Safe to allow    zoom.us \u00B7 camera (cache) $0.0375\n"
        "Mar 1, 2025, 2:05\u202FPM  AMBER \u2014                Zoom \u00B7 microphone\n";
    auto result = history({});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.err, "");

    // On a terminal the score word takes its colour, and nothing else does.
    result = history({}, {{"LANG", "en_US.UTF-8"}}, true);
    EXPECT_EQ(result.out,
              "Mar 3, 2025, 11:59\u202FPM  \x1B[31mRED  \x1B[0m Do not allow thi Evil \u00B7 camera $0.0001\n"
              "Mar 2, 2025, 9:30\u202FAM  \x1B[32mGREEN\x1B[0m Safe to allow    zoom.us \u00B7 camera (cache) $0.0375\n"
              "Mar 1, 2025, 2:05\u202FPM  \x1B[33mAMBER\x1B[0m \u2014                Zoom \u00B7 microphone\n");
    result = history({}, {{"LANG", "en_US.UTF-8"}, {"NO_COLOR", ""}}, true);
    EXPECT_EQ(result.out, expected);
}

// Scans made one after the other within a second: "--limit 1" shows the one made last, as the store wrote them.
TEST_F(HistoryCommandTests, ScansOfTheSameSecondListTheOneMadeLastFirst) {
    std::vector<ScanRecord> records;
    for (const char* name : {"First", "Second", "Third", "Fourth", "Fifth"})
        records.push_back(scored("2025-03-03T10:00:00Z", HardScore::amber, name, name));
    store(records);
    const auto scans = fake.home.path() / ".veyra/Veyra/scans";
    for (const std::size_t last : {std::size_t{0}, std::size_t{2}, std::size_t{4}}) {
        for (std::size_t index = 0; index < records.size(); ++index) {
            // The file of `last` written a millisecond after the others.
            const timespec time{.tv_sec = 1'741'000'000, .tv_nsec = index == last ? 1'000'000 : 0};
            const timespec times[2] = {time, time};
            const auto path = scans / JSONFileScanStore::fileName(records[index].id);
            ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        }
        const auto name = records[last].subject->displayName;
        const auto title = name + std::string(16 - name.size(), ' ');
        EXPECT_EQ(history({"--limit", "1"}).out,
                  "Mar 3, 2025, 10:00\u202FAM  AMBER " + title + " " + name + " \u00B7 camera\n");
    }
}

TEST_F(HistoryCommandTests, OutsideTextIsEscapedAndTheTitleKeepsItsSixteenCharacters) {
    // A title that clears the screen and turns the line around, and a name that starts a new line.
    store({scored("2025-03-01T14:05:00Z", HardScore::amber, "A\x1B[2J", "Fake\nMar 1  GREEN"),
           scored("2025-03-01T14:04:00Z", HardScore::amber, "x\u202E\u202Ey", "x")});
    const auto result = history({});
    EXPECT_EQ(result.out,
              "Mar 1, 2025, 2:05\u202FPM  AMBER A\\u{1B}[2J       Fake\\u{A}Mar 1  GREEN \u00B7 camera\n"
              "Mar 1, 2025, 2:04\u202FPM  AMBER x\\u{202E}\\u{202E x \u00B7 camera\n");
}

TEST_F(HistoryCommandTests, DatesFollowTheFormattingLocaleNotTheLanguage) {
    store({scored("2025-03-01T14:05:00Z", HardScore::green, "Fine", "App")});
    const std::string rest = "  GREEN Fine             App \u00B7 camera\n";
    EXPECT_EQ(history({"--locale", "he"}, {{"LANG", "de_DE.UTF-8"}}).out, "01.03.2025, 14:05" + rest);
    EXPECT_EQ(history({}, {{"LANG", "en_US.UTF-8"}, {"LC_TIME", "en_GB.UTF-8"}, {"LANGUAGE", "de"}}).out,
              "1 Mar 2025, 14:05" + rest);
}

TEST_F(HistoryCommandTests, LimitAcceptsWholeNumbersAndFallsBackToTwenty) {
    std::vector<ScanRecord> records;
    for (int day = 1; day <= 25; ++day) {
        const std::string date = std::string("2025-01-") + (day < 10 ? "0" : "") + std::to_string(day) + "T12:00:00Z";
        records.push_back(scored(date, HardScore::green, "Fine", "App" + std::to_string(day)));
    }
    store(records);
    const auto names = [](const std::string& out) {
        std::vector<std::string> shown;
        for (std::size_t at = out.find("App"); at != std::string::npos; at = out.find("App", at + 1)) {
            shown.push_back(out.substr(at, out.find(' ', at) - at));
        }
        return shown;
    };
    const std::vector<std::string> newestThree = {"App25", "App24", "App23"};

    struct Case {
        std::vector<std::string> words;
        std::size_t lines;
    };
    const std::vector<Case> cases = {
        {{}, 20},
        {{"--limit", "3"}, 3},
        {{"--limit", "+3"}, 3},
        {{"--limit", "003"}, 3},
        {{"--limit", "abc"}, 20},
        {{"--limit", ""}, 20},
        {{"--limit", "-5"}, 20},
        {{"--limit", "3.0"}, 20},
        {{"--limit", " 3"}, 20},
        {{"--limit", "3x"}, 20},
        {{"--limit", "+"}, 20},
        {{"--limit", "25"}, 25},
        {{"--limit", "99999999999999999999999999"}, 25},
        {{"--limit", "--json"}, 20},
        {{"--limit", "5", "--limit", "3"}, 3},
        {{"--limit"}, 20},
    };
    for (const auto& c : cases) {
        const auto words = ::testing::PrintToString(c.words);
        const auto result = history(c.words);
        EXPECT_EQ(result.status, 0) << words;
        EXPECT_EQ(result.err, "") << words;
        const auto shown = names(result.out);
        EXPECT_EQ(shown.size(), c.lines) << words;
        EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 3), newestThree) << words;
    }
    for (const std::string zero : {"0", "-0", "+0"}) {
        const auto result = history({"--limit", zero});
        EXPECT_EQ(result.status, 0) << zero;
        EXPECT_EQ(result.out, "no scans yet\n") << zero;
    }
}

TEST_F(HistoryCommandTests, AnEmptyStoreHasNoScansAndAnUnlistableOneIsAnError) {
    auto result = history({"--limit", "3"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "no scans yet\n");
    EXPECT_TRUE(std::filesystem::is_directory(fake.home.path() / ".veyra/Veyra/scans"));

    // The data folder's place is taken by a file, so the scans folder cannot be made; the folder is named as a scan
    // names it when it cannot save there, the home folder as "~".
    std::filesystem::remove_all(fake.home.path() / ".veyra");
    fake.home.write(".veyra/Veyra", "");
    result = history({"--limit", "0"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "error: cannot create the folder ~/.veyra/Veyra/scans: Not a directory\n");
}

// A scans folder that is not a private folder of the user's own is not read: the history says why, as for a store
// that cannot be listed and in the words of the scan that cannot save there, and lists none of the records planted
// there.
TEST_F(HistoryCommandTests, AScansFolderThatIsNotTheUsersOwnIsAnError) {
    const auto scans = fake.home.path() / ".veyra/Veyra/scans";
    for (const auto& way : test::foreignFolders()) {
        SCOPED_TRACE(way.name);
        std::filesystem::remove_all(fake.home.path() / ".veyra");
        store({scored("2025-03-01T14:05:00Z", HardScore::red, "Planted", "App")});
        const bool made = way.makeOf(scans);
        EXPECT_TRUE(made);
        if (!made) continue;
        const auto result = history({});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "error: ~/.veyra/Veyra/scans is not a private folder of its own\n");
    }
}

}  // namespace
}  // namespace veyra::cli
