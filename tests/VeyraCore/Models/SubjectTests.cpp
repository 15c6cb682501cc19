/*
 * Tests how a subject is built, which path it verifies, and how subjects and their candidates
 * encode and decode. Subject::make takes the display name from the path's last component when none
 * is given, and the resolver outcome records the strategy and the confidence. JSON tests check
 * round trips and that absent optional members are left out. They also check that decoding rejects
 * a missing member, a wrongly cased confidence or an oversized pid.
 */
#include <gtest/gtest.h>

#include "VeyraCore/Models/Subject.hpp"
#include "VeyraCore/Models/SubjectCandidate.hpp"

using namespace veyra;

namespace {

const ResolverOutcome kManual{.strategy = "manual_path", .confidence = Confidence::high};

}  // namespace

TEST(Subject, DisplayNameDefaultsToLastPathComponent) {
    struct Case {
        const char* path;
        std::optional<std::string> given;
        const char* expected;
    };
    const Case cases[] = {
        {"/usr/local/bin/helper", std::nullopt, "helper"},
        {"/Applications/Zoom.app/", std::nullopt, "Zoom.app"},
        {"/Applications/Zoom.app", std::string(""), ""},
        {"/Applications/Zoom.app", std::string("zoom.us"), "zoom.us"},
    };
    for (const auto& c : cases) {
        const auto subject = Subject::make({.path = c.path, .displayName = c.given, .resolver = kManual});
        EXPECT_EQ(subject.displayName, c.expected) << c.path;
        EXPECT_EQ(subject.path, c.path);
        // make leaves pid unset.
        EXPECT_FALSE(subject.pid);
    }
}

TEST(Subject, VerificationPath) {
    auto subject = Subject::make({.path = "/Applications/Foo.app/Contents/MacOS/Foo", .resolver = kManual});
    EXPECT_EQ(subject.verificationPath(), "/Applications/Foo.app/Contents/MacOS/Foo");
    subject.bundlePath = "/Applications/Foo.app";
    // Once a bundle path is set, verification uses it instead of the executable path.
    EXPECT_EQ(subject.verificationPath(), "/Applications/Foo.app");
}

TEST(Confidence, Ordering) {
    // Confidence orders low before medium before high, so outcomes can be ranked.
    EXPECT_LT(Confidence::medium, Confidence::high);
    EXPECT_LT(Confidence::low, Confidence::medium);
    EXPECT_FALSE(Confidence::high < Confidence::high);
}

TEST(Subject, JSONRoundTripAndOptionalMembers) {
    const Subject full{.path = "/Applications/Foo.app/Contents/MacOS/Foo",
                       .pid = 4242,
                       .bundleID = "com.example.foo",
                       .displayName = "Foo",
                       .version = "1.2",
                       .bundlePath = "/Applications/Foo.app",
                       .resolver = {.strategy = "running_process_basename", .confidence = Confidence::high}};
    EXPECT_EQ(decodeRecord<Subject>(encodeRecord(full)), full);
    EXPECT_EQ(*full.toJSON()["pid"], JSONValue(4242));

    // A null pid reads as absent, and the omitted optional members match what make produces.
    const auto bare = decodeRecord<Subject>(
        R"({"path":"/bin/x","displayName":"x","resolver":{"strategy":"manual_path","confidence":"high"},"pid":null})");
    EXPECT_EQ(bare, Subject::make({.path = "/bin/x", .resolver = kManual}));
    EXPECT_EQ(encodeRecord(bare),
              R"({"displayName":"x","path":"/bin/x","resolver":{"confidence":"high","strategy":"manual_path"}})");
}

TEST(Subject, StrictReading) {
    const std::vector<std::string> bad = {
        R"({"path":"/bin/x","displayName":"x"})",
        R"({"path":"/bin/x","resolver":{"strategy":"manual_path","confidence":"high"}})",
        R"({"path":"/bin/x","displayName":"x","resolver":{"strategy":"manual_path","confidence":"High"}})",
        R"({"path":"/bin/x","displayName":"x","pid":4294967296,"resolver":{"strategy":"s","confidence":"low"}})",
    };
    for (const auto& text : bad) EXPECT_THROW(decodeRecord<Subject>(text), DecodingError) << text;
}

TEST(SubjectCandidate, JSON) {
    const SubjectCandidate installed{
        .path = "/Applications/Foo.app", .strategy = "installed_app", .confidence = Confidence::low};
    EXPECT_EQ(encodeRecord(installed),
              R"({"confidence":"low","path":"/Applications/Foo.app","strategy":"installed_app"})");
    auto running = installed;
    running.pid = 7;
    EXPECT_EQ(decodeRecord<SubjectCandidate>(encodeRecord(running)), running);
    // Setting pid changes the hash, so pid takes part in hashing even though it is optional.
    EXPECT_NE(std::hash<SubjectCandidate>{}(running), std::hash<SubjectCandidate>{}(installed));
    EXPECT_THROW(decodeRecord<SubjectCandidate>(R"({"path":"/a","strategy":"installed_app","confidence":"MEDIUM"})"),
                 DecodingError);
}
