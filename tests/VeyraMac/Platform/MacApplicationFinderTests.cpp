/*
 * Checks how MacApplicationFinder turns an application name into bundle paths. It first looks for
 * "<name>.app" in each given folder. Only when no folder holds one does it run the mdfind tool
 * handed in through SystemTools. FakeTool stands in for that tool: it replays recorded output and
 * logs each run's arguments, so the tests check both the answer and whether the tool was asked at
 * all. Names that could change the query or reach outside the folders are turned away before
 * either search.
 */
#include "VeyraMac/Platform/MacApplicationFinder.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/FakeTool.hpp"
#include "support/TempDir.hpp"

namespace veyra {
namespace {

using test::FakeTool;
using test::TempDir;

// Loaded once at static initialization from the fixtures folder. Every fake mdfind replays it as
// its output.
const std::string kRecordedMdfind = test::readFile(std::string(VEYRA_FIXTURES) + "/tools/mdfind-zoom.us.txt");

// Builds a tool table where only mdfind is set and every other tool keeps its default.
SystemTools withMdfind(const SystemTool& mdfind) {
    SystemTools tools;
    tools.mdfind = mdfind;
    return tools;
}

TEST(MacApplicationFinderTests, FindsTheNameInEveryFolderInFolderOrderWithoutAskingSpotlight) {
    TempDir dir;
    const FakeTool mdfind(dir, "mdfind", {.stdout = kRecordedMdfind});
    dir.write("System/Notes.app/Contents/Info.plist", "");
    dir.write("Home/Applications/Notes.app/Contents/Info.plist", "");
    dir.write("Applications/Notes.app", "");  // a plain file counts too
    // Utilities is never created, so the finder must skip a missing folder rather than fail. The
    // expected list follows this vector's order, not the order the files were written.
    const std::vector<std::string> folders = {dir.str() + "/Applications", dir.str() + "/Applications/Utilities",
                                              dir.str() + "/Home/Applications", dir.str() + "/System"};
    auto finder = MacApplicationFinder::searching(folders, withMdfind(mdfind.tool()));
    EXPECT_EQ(finder.applications("Notes"),
              (std::vector<std::string>{dir.str() + "/Applications/Notes.app", dir.str() + "/Home/Applications/Notes.app",
                                        dir.str() + "/System/Notes.app"}));
    // A folder match is enough. Spotlight is only the fallback, so the run log stays empty.
    EXPECT_TRUE(mdfind.runs().empty());
}

TEST(MacApplicationFinderTests, AsksSpotlightWithTheNameWhenNoFolderHoldsIt) {
    TempDir dir;
    const FakeTool mdfind(dir, "mdfind", {.stdout = kRecordedMdfind});
    auto finder = MacApplicationFinder::searching({dir.str() + "/Applications"}, withMdfind(mdfind.tool()));
    // The folder is empty, so both paths come straight from the recorded output.
    EXPECT_EQ(finder.applications("zoom.us"),
              (std::vector<std::string>{"/Applications/zoom.us.app", "/Users/jane/Applications/zoom.us.app"}));
    // The whole query is one argument. It matches the display name exactly and limits results to
    // application bundles, which is why a quote in the name would break it.
    EXPECT_EQ(mdfind.runs(), (std::vector<std::vector<std::string>>{
                                 {"kMDItemDisplayName == 'zoom.us' && kMDItemContentType == 'com.apple.application-bundle'"}}));
}

TEST(MacApplicationFinderTests, NamesUnsafeForAQueryNeverReachSpotlight) {
    // Quotes, a backslash, '*' and '?', control, invisible and NUL characters are refused, as is
    // the empty name. The last entry is built with an explicit length so that its NUL survives.
    for (const auto& name : std::vector<std::string>{"", "it's", "a\"b", "a*", "what?", "back\\slash", "tab\there", "zero\u200Bwidth",
                                   std::string("nul\0x", 5)}) {
        EXPECT_FALSE(MacApplicationFinder::isSafeSpotlightName(name)) << name;
    }
    // Accented and non-Latin letters, dots and slashes pass. This check guards only the query, and
    // folder lookups handle path-like names on their own.
    for (const auto& name : std::vector<std::string>{"zoom.us", "Café Ünïcode", "../x", "a/b", "שלום"}) {
        EXPECT_TRUE(MacApplicationFinder::isSafeSpotlightName(name)) << name;
    }
    TempDir dir;
    const FakeTool mdfind(dir, "mdfind", {.stdout = kRecordedMdfind});
    auto finder = MacApplicationFinder::searching({dir.str()}, withMdfind(mdfind.tool()));
    EXPECT_TRUE(finder.applications("it's").empty());
    EXPECT_TRUE(finder.applications("").empty());
    EXPECT_TRUE(mdfind.runs().empty());
}

TEST(MacApplicationFinderTests, ANameThatIsNotAPlainFileNameNamesNoFolderCandidate) {
    TempDir dir;
    // The fake prints nothing, so any result here could only come from the folder search.
    const FakeTool mdfind(dir, "mdfind", {});
    dir.write("Outside.app/Contents/Info.plist", "");
    dir.write("Applications/Inner/Sub.app/Contents/Info.plist", "");
    dir.write("Applications/...app", "");
    dir.write("Applications/..app", "");
    dir.write("Applications/.app", "");
    dir.write("Applications/Sub", "");
    auto finder = MacApplicationFinder::searching({dir.str() + "/Applications"}, withMdfind(mdfind.tool()));
    // Each name would hit a file above if simply joined with ".app". "../Outside" climbs to
    // Outside.app and "Inner/Sub" reaches the nested bundle. "." and ".." give "..app" and
    // "...app", "" gives ".app", and "Sub" cut at its NUL would meet the plain file Sub.
    for (const auto& name : std::vector<std::string>{"../Outside", "Inner/Sub", "..", ".", std::string("Sub\0", 4), ""}) {
        EXPECT_TRUE(finder.applications(name).empty()) << name;
    }
}

TEST(MacApplicationFinderTests, AFailedSlowOrMissingSpotlightGivesNothing) {
    TempDir dir;
    // Exit status 1 with the usual output: the output must be dropped when the tool fails.
    const FakeTool failing(dir, "failing", {.stdout = kRecordedMdfind, .status = 1});
    const FakeTool slow(dir, "slow", {.stdout = kRecordedMdfind, .sleepSeconds = 60});
    const std::vector<std::string> folders = {dir.str()};
    EXPECT_TRUE(MacApplicationFinder::searching(folders, withMdfind(failing.tool())).applications("zoom.us").empty());
    const auto start = std::chrono::steady_clock::now();
    // The tool sleeps for a minute but is given a 100 ms limit, so the finder has to give up and
    // return nothing.
    EXPECT_TRUE(MacApplicationFinder::searching(folders, withMdfind(slow.tool(std::chrono::milliseconds(100))))
                    .applications("zoom.us")
                    .empty());
    // Ten seconds leaves room for a slow machine while still proving the minute-long sleep was cut
    // short.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // The shipped table keeps macOS's path, where Linux has no Spotlight.
    EXPECT_TRUE(MacApplicationFinder::searching(folders, SystemTools()).applications("zoom.us").empty());
}

}  // namespace
}  // namespace veyra
