/*
 * Tests cover the built-in publisher table and the PublisherDirectory built from it plus a list of
 * overrides. Built-in rows and overrides go into the constructor. After that, lookup matches team
 * IDs exactly, expectedPublisher maps loosely matched product names to a row, and manifestSource
 * finds the manifest covering a program by identifier or path marker. The override tests show how
 * a row's source decides which fields replace the built-in ones, and how later overrides merge
 * over earlier ones. The last test checks that Publisher survives a JSON round trip and that
 * decoding rejects malformed input.
 */
#include <gtest/gtest.h>

#include <set>

#include "VeyraCore/Publishers/BuiltinPublishers.hpp"
#include "VeyraCore/Publishers/PublisherDirectory.hpp"

namespace veyra {
namespace {

// Directory with the built-in rows and no overrides, used as the baseline by most tests.
PublisherDirectory builtinOnly() { return PublisherDirectory(BuiltinPublishers::all(), {}); }

// Reduces an optional row to its team ID so expectations compare short strings instead of whole
// publishers; an empty input stays empty.
std::optional<std::string> teamOf(const std::optional<Publisher>& publisher) {
    if (!publisher) return std::nullopt;
    return publisher->teamID;
}

TEST(BuiltinPublishers, HoldsTheTwentyEightRowsInOrder) {
    const auto& all = BuiltinPublishers::all();
    const std::vector<std::string> expected = {
        "APPLE",      "Q6L2SF6YDW", "EQHXZ8M8AV", "UBF8T346G9", "2DC432GLL2", "T8RA8NE3B7", "BJ4HAAB9B3",
        "57T9237FN3", "6N38VWS5BX", "75GAHG3SZQ", "VDXQ22DGB9", "KHRWM533LU", "W5W395V82Y", "WDNLXAD4W8",
        "X93LWC49WV", "7S8W4W365S", "43AQ936H96", "2ZEFAR8TH3", "JQ525L2MZD", "BQR82RBBHL", "G7HH3F8CAK",
        "2FNC3A47ZF", "53Q6R32WPB", "2BUA8C4S2C", "9BNSXJN65R", "LBQJ96FQ8D", "SY64MV22J9", "XZZXE9SED4",
    };
    std::vector<std::string> teams;
    std::set<std::string> lowerNames;
    size_t nameCount = 0;
    for (const auto& publisher : all) {
        teams.push_back(publisher.teamID);
        EXPECT_EQ(publisher.source, PublisherSource::builtin);
        EXPECT_EQ(publisher.trust, PublisherTrust::normal);
        // Only the row at index 1 carries a manifest; every other built-in row must have none.
        EXPECT_EQ(publisher.manifest.has_value(), publisher.teamID == "Q6L2SF6YDW");
        for (const auto& name : publisher.knownNames) {
            // Every name except "claude" on the index-1 row is counted, so nameCount is the raw
            // total minus one, and the check below expects byProductName to have exactly that many
            // keys.
            if (publisher.teamID != "Q6L2SF6YDW" || name != "claude") ++nameCount, lowerNames.insert(name);
        }
    }
    // Compared as a whole vector, so both membership and order of the rows are fixed.
    EXPECT_EQ(teams, expected);
    EXPECT_EQ(all.front().name, "Apple");
    EXPECT_EQ(all.front().knownNames.size(), 39u);
    EXPECT_EQ(all.back().name, "Running with Crayons Ltd (Alfred)");
    EXPECT_EQ(all[6].knownNames, (std::vector<std::string>{"zoom.us", "Zoom"}));
    // No name belongs to two rows.
    EXPECT_EQ(builtinOnly().byProductName().size(), nameCount);

    const auto& manifest = *all[1].manifest;
    // rfind with position 0 only tries a match at the start, so it returns 0 exactly when the
    // template begins with the scheme.
    EXPECT_EQ(manifest.urlTemplate.rfind("https://", 0), 0u);
    EXPECT_NE(manifest.urlTemplate.find("/claude-code-releases/{version}/manifest.json"), std::string::npos);
    EXPECT_EQ(manifest.identifiers, (std::vector<std::string>{"com.anthropic.claude-code", "claude"}));
    EXPECT_EQ(manifest.format, "claudeCode");
    EXPECT_EQ(manifest.platformKey, "darwin-arm64");
    EXPECT_EQ(manifest.pathMarkers, (std::vector<std::string>{"/.local/share/claude/versions/", "/ClaudeCode.app/"}));
}

// Team lookup is exact and case-sensitive: "apple" misses the "APPLE" row, and an empty ID finds
// nothing.
TEST(PublisherDirectory, LooksUpTeamsExactlyAndProductNamesLoosely) {
    const auto directory = builtinOnly();
    EXPECT_EQ(teamOf(directory.lookup("APPLE")), "APPLE");
    EXPECT_EQ(directory.lookup("apple"), std::nullopt);
    EXPECT_EQ(directory.lookup(""), std::nullopt);

    struct Case {
        std::string name;
        std::optional<std::string> team;
    };
    // Product names are trimmed of spaces, tabs and a trailing non-breaking space (UTF-8 bytes C2
    // A0) and compared without case, but a trailing newline blocks the match. A name that is
    // merely similar, such as "Claude Desktop", finds nothing.
    const Case cases[] = {
        {"  CLAUDE  ", "Q6L2SF6YDW"},
        {"\tclaude code\xc2\xa0", "Q6L2SF6YDW"},
        {"CLAUDE\n", std::nullopt},
        {"Zoom", "BJ4HAAB9B3"},
        {"zoom.us", "BJ4HAAB9B3"},
        {"Google Chrome Helper", "EQHXZ8M8AV"},
        {"system settings", "APPLE"},
        {"Claude Desktop", std::nullopt},
        {"", std::nullopt},
    };
    // Streaming the name into the failure message shows which case failed.
    for (const auto& c : cases) EXPECT_EQ(teamOf(directory.expectedPublisher(c.name)), c.team) << c.name;
}

TEST(PublisherDirectory, OverridesMergeOverTheBuiltinRows) {
    const Publisher learned{.teamID = "BJ4HAAB9B3",
                            .name = "Zoom Renamed",
                            .source = PublisherSource::learned,
                            .trust = PublisherTrust::blocked,
                            .knownNames = {}};
    // A learned override keeps the built-in name and, because its knownNames is empty, the
    // built-in names too, but it takes the override's source and trust.
    auto zoom = *PublisherDirectory(BuiltinPublishers::all(), {learned}).lookup("BJ4HAAB9B3");
    EXPECT_EQ(zoom.name, "Zoom Video Communications, Inc.");
    EXPECT_EQ(zoom.knownNames, (std::vector<std::string>{"zoom.us", "Zoom"}));
    EXPECT_EQ(zoom.source, PublisherSource::learned);
    EXPECT_EQ(zoom.trust, PublisherTrust::blocked);
    EXPECT_EQ(zoom.manifest, std::nullopt);

    Publisher user = learned;
    user.source = PublisherSource::user;
    // A user override also replaces the name, while an empty knownNames list still leaves the
    // built-in names in place.
    zoom = *PublisherDirectory(BuiltinPublishers::all(), {user}).lookup("BJ4HAAB9B3");
    EXPECT_EQ(zoom.name, "Zoom Renamed");
    EXPECT_EQ(zoom.knownNames, (std::vector<std::string>{"zoom.us", "Zoom"}));

    // A second override merges over the first; new names and a manifest replace the old ones.
    Publisher second{.teamID = "BJ4HAAB9B3",
                     .name = "Zoom Renamed",
                     .source = PublisherSource::builtin,
                     .trust = PublisherTrust::trusted,
                     .knownNames = {"Zoom Workplace"},
                     .manifest = ManifestSource{.format = "other"}};
    // The second override is applied over the merged result of the first, even though its source
    // is builtin.
    const PublisherDirectory twice(BuiltinPublishers::all(), {user, second});
    zoom = *twice.lookup("BJ4HAAB9B3");
    EXPECT_EQ(zoom.name, "Zoom Renamed");
    EXPECT_EQ(zoom.trust, PublisherTrust::trusted);
    EXPECT_EQ(zoom.knownNames, (std::vector<std::string>{"Zoom Workplace"}));
    ASSERT_TRUE(zoom.manifest.has_value());
    EXPECT_EQ(zoom.manifest->format, "other");
    EXPECT_EQ(teamOf(twice.expectedPublisher("zoom workplace")), "BJ4HAAB9B3");
    // Names replaced by an override leave the product-name index, so "Zoom" no longer resolves.
    EXPECT_EQ(twice.expectedPublisher("Zoom"), std::nullopt);

    // A manifest-less override keeps the built-in manifest.
    Publisher anthropic{.teamID = "Q6L2SF6YDW",
                        .name = "Anthropic PBC",
                        .source = PublisherSource::user,
                        .trust = PublisherTrust::trusted,
                        .knownNames = {}};
    EXPECT_TRUE(PublisherDirectory(BuiltinPublishers::all(), {anthropic}).lookup("Q6L2SF6YDW")->manifest);
}

TEST(PublisherDirectory, AnUnknownOverrideIsAddedAsItIs) {
    const Publisher newcomer{.teamID = "AAAAAAAAAA",
                             .name = "Aardvark Apps",
                             .source = PublisherSource::user,
                             .trust = PublisherTrust::trusted,
                             .knownNames = {"Aardvark"}};
    // A team ID with no built-in row is inserted unchanged.
    const PublisherDirectory directory(BuiltinPublishers::all(), {newcomer});
    EXPECT_EQ(directory.lookup("AAAAAAAAAA"), newcomer);
    EXPECT_EQ(teamOf(directory.expectedPublisher("AARDVARK")), "AAAAAAAAAA");

    const auto all = directory.all();
    // 28 built-in rows plus the newcomer.
    ASSERT_EQ(all.size(), 29u);
    EXPECT_EQ(all[0].name, "Aardvark Apps");
    EXPECT_EQ(all[1].name, "Adobe Inc.");
    // all() returns rows sorted by name, checked pairwise as non-decreasing.
    for (size_t index = 1; index < all.size(); ++index) EXPECT_LE(all[index - 1].name, all[index].name);
}

TEST(PublisherDirectory, LaterBuiltinRowsReplaceEarlierOnes) {
    // Two built-in rows share team "T", and the later one replaces the earlier one entirely.
    const PublisherDirectory directory(
        {{.teamID = "T", .name = "First", .knownNames = {"One"}}, {.teamID = "T", .name = "Second"}}, {});
    EXPECT_EQ(directory.lookup("T")->name, "Second");
    // The replaced row's names are dropped from the product-name index, not carried over.
    EXPECT_EQ(directory.expectedPublisher("One"), std::nullopt);
}

TEST(PublisherDirectory, FindsTheManifestThatCoversAProgram) {
    const auto directory = builtinOnly();
    struct Case {
        std::vector<std::string> identifiers;
        std::string path;
        bool found;
    };
    // Identifiers match exactly and case-sensitively, so "Claude" misses. Paths match when they
    // contain a marker, also case-sensitively, so the lowercased app path misses. An empty
    // identifier list with an empty path covers nothing.
    const Case cases[] = {
        {{"claude"}, "/anywhere/else", true},
        {{"com.anthropic.claude-code"}, "", true},
        {{}, "/Applications/ClaudeCode.app/Contents/MacOS/claude-code", true},
        {{}, "/Users/ann/.local/share/claude/versions/2.1.0", true},
        {{}, "/applications/claudecode.app/contents", false},
        {{"Claude"}, "/usr/local/bin/x", false},
        {{"com.google.Chrome"}, "/Applications/Google Chrome.app", false},
        {{}, "", false},
    };
    for (const auto& c : cases) {
        const auto match = directory.manifestSource(c.identifiers, c.path);
        EXPECT_EQ(match.has_value(), c.found) << c.path;
        if (match) {
            EXPECT_EQ(match->publisher.teamID, "Q6L2SF6YDW");
            // The returned manifest is the matched publisher's own manifest.
            EXPECT_EQ(match->manifest, *match->publisher.manifest);
        }
    }
}

TEST(PublisherDirectory, TheFirstTeamByIdentifierWinsTheManifest) {
    const ManifestSource covering{.identifiers = {"tool"}};
    // Two rows cover "tool", and ZZZ comes first in the input.
    const PublisherDirectory directory({{.teamID = "ZZZ", .name = "Z", .manifest = covering},
                                        {.teamID = "BBB", .name = "B", .manifest = covering},
                                        {.teamID = "AAA", .name = "A"}},
                                       {});
    // The answer is BBB, so ties go to the smallest team ID rather than to input order.
    EXPECT_EQ(directory.manifestSource({"tool"}, "")->publisher.teamID, "BBB");
}

TEST(Publisher, JSONRoundTripAndStrictReading) {
    const auto anthropic = BuiltinPublishers::all()[1];
    EXPECT_EQ(Publisher::fromJSON(anthropic.toJSON()), anthropic);
    const auto apple = BuiltinPublishers::all()[0];
    const auto json = apple.toJSON();
    // A row without a manifest is written with an explicit JSON null.
    EXPECT_EQ(json["manifest"], nullptr);
    EXPECT_EQ(Publisher::fromJSON(json), apple);

    const auto withNull = JSONValue::parse(
        R"({"teamID":"T","name":"N","source":"user","trust":"trusted","knownNames":[],"manifest":null})");
    // An explicit null manifest reads back as absent.
    EXPECT_EQ(Publisher::fromJSON(withNull).manifest, std::nullopt);
    // Each bad document differs from a valid one in a single way: missing knownNames, a wrongly
    // cased source, an unknown trust, a numeric teamID, or a manifest holding only a format.
    for (const char* bad : {
             R"({"teamID":"T","name":"N","source":"user","trust":"trusted"})",
             R"({"teamID":"T","name":"N","source":"User","trust":"trusted","knownNames":[]})",
             R"({"teamID":"T","name":"N","source":"user","trust":"high","knownNames":[]})",
             R"({"teamID":1,"name":"N","source":"user","trust":"trusted","knownNames":[]})",
             R"({"teamID":"T","name":"N","source":"user","trust":"trusted","knownNames":[],"manifest":{"format":"x"}})",
         }) {
        EXPECT_THROW(Publisher::fromJSON(JSONValue::parse(bad)), DecodingError) << bad;
    }
}

}  // namespace
}  // namespace veyra
