/*
 * Checks TCCAuthEvent's rules: which auth results count as a user's answer and which decision each
 * carries, how identifiers and binary paths name a display name or a Subject, and that a
 * TCCAttribution yields an identity only when it has a pid. Each table test loops over its cases
 * and labels every failure with that case's inputs.
 */
#include "VeyraMac/Watcher/TCCAuthEvent.hpp"

#include <gtest/gtest.h>

namespace veyra {
namespace {

// Only the result fields vary. msgID is the same for every case.
TCCAuthEvent answer(std::optional<int64_t> value, std::optional<int64_t> reason, bool prompted) {
    return TCCAuthEvent{.msgID = "1", .authValue = value, .authReason = reason, .prompted = prompted};
}

TEST(TCCAuthEventTests, UserAnswersAndTheirDecisions) {
    struct Case {
        std::optional<int64_t> value;
        std::optional<int64_t> reason;
        bool prompted;
        bool isUserAnswer;
        std::optional<UserDecision> decision;
    };
    // Each row reads value, reason, prompted, expected isUserAnswer, expected decision. Values 2
    // and 3 give allowed and 0 gives denied. Value 1 can be an answer yet carries no decision.
    // Value 0 with reason 4 and no prompt is not an answer. A missing value, or value 5, never is.
    const std::vector<Case> cases = {
        {2, 3, false, true, UserDecision::allowed},
        {3, 2, false, true, UserDecision::allowed},
        {0, std::nullopt, true, true, UserDecision::denied},
        {0, 4, false, false, UserDecision::denied},
        {1, 2, true, true, std::nullopt},  // reason 2 or 3 suffices
        {1, 9, true, false, std::nullopt},
        {5, std::nullopt, true, false, std::nullopt},
        {std::nullopt, 2, true, false, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto event = answer(c.value, c.reason, c.prompted);
        // A missing value or reason prints as -1, so the label "-1/2" means the event had no
        // authValue.
        const auto label = std::to_string(c.value.value_or(-1)) + "/" + std::to_string(c.reason.value_or(-1));
        EXPECT_EQ(event.isUserAnswer(), c.isUserAnswer) << label;
        EXPECT_EQ(event.decision(), c.decision) << label;
    }
}

TEST(TCCAuthEventTests, ADisplayNameIsNamedByAnIdentifierOrABinaryName) {
    // Identifiers compare without case: "FOO" and the bundle identifier "com.example.foo" both
    // name "Foo", and so does a path identifier with a trailing slash. Identifiers that only
    // contain the name do not. A binary path must end in exactly the name: "FooHelper" alone
    // fails, while a bare "foo" elsewhere in the same list succeeds.
    const std::vector<std::pair<TCCAuthEvent, bool>> cases = {
        {{.identifiers = {"com.example.foo"}}, true},
        {{.identifiers = {"FOO"}}, true},
        {{.identifiers = {"/Applications/Foo.app/Contents/MacOS/foo/"}}, true},
        {{.binaryPaths = {"/Applications/Foo.app/Contents/MacOS/Foo"}}, true},
        {{.identifiers = {"com.example.foobar", "foo.example"}}, false},
        {{.binaryPaths = {"/Applications/Foo.app/Contents/MacOS/FooHelper", "foo"}}, true},
        {{.binaryPaths = {"/Applications/Foo.app/Contents/MacOS/FooHelper"}}, false},
        {{}, false},
    };
    for (const auto& [event, expected] : cases) {
        EXPECT_EQ(event.names("Foo"), expected) << testing::PrintToString(event.identifiers) << testing::PrintToString(event.binaryPaths);
    }
    // An empty name is named by nothing, even by an event whose identifier and path are also
    // empty.
    EXPECT_FALSE((TCCAuthEvent{.identifiers = {""}, .binaryPaths = {""}}).names(""));
}

TEST(TCCAuthEventTests, ASubjectIsNamedByItsBundleIdentifierOrAPathAtOrBelowItsRoots) {
    // For foo the bundle path equals its own path. The helper lives outside the bundle but records
    // the bundle as a root, so paths below either one name it.
    const auto foo = Subject::make({.path = "/Applications/Foo.app", .bundleID = "com.example.Foo",
                                    .bundlePath = "/Applications/Foo.app"});
    const auto helper = Subject::make({.path = "/opt/foo/bin/helper", .bundlePath = "/Applications/Foo.app"});
    // Bundle identifiers compare without case, while paths keep their case. A root holds only
    // paths at or below a separator, so "Foo.app2" is not inside "Foo.app".
    const std::vector<std::tuple<Subject, TCCAuthEvent, bool>> cases = {
        {foo, {.identifiers = {"COM.EXAMPLE.FOO"}}, true},
        {foo, {.binaryPaths = {"/Applications/Foo.app/Contents/MacOS/Foo"}}, true},
        {foo, {.identifiers = {"/Applications/Foo.app"}}, true},
        {foo, {.binaryPaths = {"/Applications/Foo.app2/Contents/MacOS/Foo"}}, false},
        {foo, {.binaryPaths = {"/applications/foo.app/Contents/MacOS/Foo"}}, false},  // paths respect case
        {helper, {.binaryPaths = {"/opt/foo/bin/helper"}}, true},
        {helper, {.binaryPaths = {"/Applications/Foo.app/Contents/MacOS/Foo"}}, true},
        // An empty path or bundle identifier names nothing: an empty root would hold every absolute path, and an
        // empty identifier comes from a subject line with nothing after "subject=".
        {Subject{.path = "", .bundleID = ""}, {.identifiers = {""}, .binaryPaths = {"/usr/bin/anything"}}, false},
        {Subject{.path = "", .bundleID = "", .bundlePath = ""}, {.identifiers = {"", "/"}}, false},
    };
    for (const auto& [subject, event, expected] : cases) {
        EXPECT_EQ(event.names(subject), expected) << subject.path << " " << testing::PrintToString(event.identifiers)
                                                  << testing::PrintToString(event.binaryPaths);
    }
}

TEST(TCCAuthEventTests, AnAttributionIsAnIdentityOnlyWithAPid) {
    // Without a pid the attribution gives no identity, even with an identifier and a binary path.
    EXPECT_EQ((TCCAttribution{.identifier = "a", .binaryPath = "/a"}).identity(), std::nullopt);
    EXPECT_EQ((TCCAttribution{.identifier = "a", .pid = 7, .binaryPath = "/a", .responsiblePath = "/r"}).identity(),
              (AttributedIdentity{.pid = 7, .binaryPath = "/a", .responsiblePath = "/r", .identifier = "a"}));
}

}  // namespace
}  // namespace veyra
