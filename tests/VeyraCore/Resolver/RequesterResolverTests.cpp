/*
 * Tests RequesterResolver, which turns the requester name from a permission prompt into a Subject
 * and a list of SubjectCandidate entries, each tagged with the strategy that found it and a
 * confidence. The static resolveName is given a process list and installed-app paths directly.
 * resolve gathers both through a process inspector and an application finder, and its tests use
 * fixed test doubles that can also be made to fail. The cases trace the order of strategies: exact
 * executable basename, case-insensitive application or process name, a helper inside a bundle
 * matched by that bundle's display name, then installed applications. They also show how
 * Info.plist data, or its absence, sets display names and confidence.
 */
#include "VeyraCore/Resolver/RequesterResolver.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "support/AppBundle.hpp"
#include "support/FixedProcessInspector.hpp"
#include "support/TempDir.hpp"

namespace veyra {
namespace {

using test::AppBundle;
using test::TempDir;

// Builds a RunningProcess with parent pid 1 and no start time. Only pid and path are required, so
// most cases describe a plain executable with no localised name, no bundle identifier and
// isApplication false.
RunningProcess process(int32_t pid, const std::string& path, std::optional<std::string> localizedName = std::nullopt,
                       bool isApplication = false, std::optional<std::string> bundleID = std::nullopt) {
    return RunningProcess({.pid = pid,
                           .ppid = 1,
                           .path = path,
                           .bundleID = std::move(bundleID),
                           .localizedName = std::move(localizedName),
                           .isApplication = isApplication,
                           .startedAt = std::nullopt});
}

// Shorthand for an expected SubjectCandidate, so each expected candidate list below reads as one
// line per entry.
SubjectCandidate candidate(const std::string& path, std::optional<int32_t> pid, const std::string& strategy,
                           Confidence confidence) {
    return SubjectCandidate{.path = path, .pid = pid, .strategy = strategy, .confidence = confidence};
}

// Shorthand for the expected ResolverOutcome: the strategy tag and confidence recorded on a
// resolved subject.
ResolverOutcome outcome(const std::string& strategy, Confidence confidence) {
    return ResolverOutcome{.strategy = strategy, .confidence = confidence};
}

// Pids 10 and 30 share /opt/a/zoom and collapse into one candidate under the first pid, so two
// distinct paths remain. Each candidate keeps high confidence, but the chosen subject, the first
// in process order, is lowered to medium because the name is ambiguous.
TEST(RequesterResolverTests, TwoExecutablesWithTheExactNameCollideAndTheFirstIsLoweredToMedium) {
    const auto result = RequesterResolver::resolveName(
        "zoom", {process(10, "/opt/a/zoom"), process(20, "/opt/b/zoom"), process(30, "/opt/a/zoom")}, {});
    ASSERT_TRUE(result.subject);
    EXPECT_EQ(result.subject->path, "/opt/a/zoom");
    EXPECT_EQ(result.subject->pid, 10);
    EXPECT_EQ(result.subject->displayName, "zoom");
    EXPECT_EQ(result.subject->resolver, outcome("running_process_basename", Confidence::medium));
    EXPECT_EQ(result.candidates,
              (std::vector<SubjectCandidate>{candidate("/opt/a/zoom", 10, "running_process_basename", Confidence::high),
                                             candidate("/opt/b/zoom", 20, "running_process_basename", Confidence::high)}));
}

// Both processes have the same path, so they give one candidate and nothing is ambiguous: the
// subject keeps high confidence and takes the earlier pid, 10.
TEST(RequesterResolverTests, TwoInstancesOfOneExecutableAreOneCandidateAtHigh) {
    const auto result =
        RequesterResolver::resolveName("zoom", {process(10, "/opt/zoom"), process(11, "/opt/zoom")}, {});
    ASSERT_TRUE(result.subject);
    EXPECT_EQ(result.subject->pid, 10);
    EXPECT_EQ(result.subject->resolver.confidence, Confidence::high);
    EXPECT_EQ(result.candidates.size(), 1u);
}

// The application process has the localised name "notes", which would match ignoring case, and an
// installed Notes.app is also offered. Yet the exact basename match on /usr/bin/Notes is the only
// candidate returned, so later strategies are not consulted once this one hits.
TEST(RequesterResolverTests, AnExactNameEndsTheSearchBeforeApplicationNames) {
    const auto result = RequesterResolver::resolveName(
        "Notes",
        {process(5, "/Applications/Other.app/Contents/MacOS/Other", "notes", true), process(6, "/usr/bin/Notes")},
        {"/Applications/Notes.app"});
    ASSERT_TRUE(result.subject);
    EXPECT_EQ(result.subject->path, "/usr/bin/Notes");
    EXPECT_EQ(result.candidates, (std::vector<SubjectCandidate>{
                                     candidate("/usr/bin/Notes", 6, "running_process_basename", Confidence::high)}));
}

// Three inputs separate the case-insensitive strategies. An application whose localised name
// matches gives running_app_name at high and carries over its display name and bundle identifier.
// The same process without isApplication falls to running_process_name_ci at medium. A basename
// that differs only in case also lands in running_process_name_ci.
TEST(RequesterResolverTests, LocalisedNamesMatchIgnoringCaseAtHighOnlyForApplications) {
    const auto app = process(7, "/opt/x/binary", "Example Meetings", true, "com.example.meetings");
    auto result = RequesterResolver::resolveName("example MEETINGS", {app}, {});
    ASSERT_TRUE(result.subject);
    EXPECT_EQ(result.subject->resolver, outcome("running_app_name", Confidence::high));
    EXPECT_EQ(result.subject->displayName, "Example Meetings");
    EXPECT_EQ(result.subject->bundleID, "com.example.meetings");

    result = RequesterResolver::resolveName("example MEETINGS", {process(8, "/opt/x/binary", "Example Meetings")}, {});
    ASSERT_TRUE(result.subject);
    EXPECT_EQ(result.subject->resolver, outcome("running_process_name_ci", Confidence::medium));

    result = RequesterResolver::resolveName("BINARY", {process(9, "/opt/x/binary")}, {});
    ASSERT_TRUE(result.subject);
    EXPECT_EQ(result.subject->resolver.strategy, "running_process_name_ci");
}

// The helper's basename "agent" matches nothing. The resolver therefore compares the requester
// name, ignoring case, with the display name of the bundle on disk around the helper, and fills
// identifier, version and bundle path from that bundle's Info.plist at medium confidence.
TEST(RequesterResolverTests, AHelperInsideABundleIsFoundByTheBundlesDisplayName) {
    TempDir dir;
    const auto bundle = AppBundle{.identifier = "com.example.sample",
                                  .displayName = "Sample Meetings",
                                  .name = "Sample",
                                  .shortVersion = "6.4.2"}
                            .writeTo(dir, "Sample.app");
    // Only Sample.app is written to disk; the nested Agent.app exists just as part of this path,
    // and the expected bundlePath is the written Sample.app.
    const auto helper = bundle + "/Contents/Library/LoginItems/Agent.app/Contents/MacOS/agent";

    auto result = RequesterResolver::resolveName("sample meetings", {process(40, helper)}, {});
    EXPECT_EQ(result.subject, (Subject{.path = helper,
                                       .pid = 40,
                                       .bundleID = "com.example.sample",
                                       .displayName = "Sample Meetings",
                                       .version = "6.4.2",
                                       .bundlePath = bundle,
                                       .resolver = outcome("helper_in_bundle", Confidence::medium)}));
    EXPECT_EQ(result.candidates,
              (std::vector<SubjectCandidate>{candidate(helper, 40, "helper_in_bundle", Confidence::medium)}));

    // The tool's own localised name, when it has one, is the subject's display name.
    result = RequesterResolver::resolveName("Sample Meetings", {process(41, helper, "Sample Agent")}, {});
    ASSERT_TRUE(result.subject);
    EXPECT_EQ(result.subject->displayName, "Sample Agent");
    EXPECT_EQ(result.subject->resolver.strategy, "helper_in_bundle");
}

// No running process matches "Notes", so the installed applications are used. With two paths, the
// first becomes the subject at low confidence and both are listed as candidates. The second path
// was never written to disk, yet it still appears as a candidate.
TEST(RequesterResolverTests, InstalledApplicationsStandInWhenNothingRuns) {
    TempDir dir;
    const auto first = AppBundle{.identifier = "com.example.notes", .displayName = "Notes Pro", .shortVersion = "2.0"}
                           .writeTo(dir, "Applications/Notes.app");
    const auto second = (dir.path() / "Home/Applications/Notes.app").string();

    auto result = RequesterResolver::resolveName("Notes", {process(3, "/usr/bin/other")}, {first, second});
    EXPECT_EQ(result.subject, (Subject{.path = first,
                                       .pid = std::nullopt,
                                       .bundleID = "com.example.notes",
                                       .displayName = "Notes Pro",
                                       .version = "2.0",
                                       .bundlePath = first,
                                       .resolver = outcome("installed_app", Confidence::low)}));
    EXPECT_EQ(result.candidates,
              (std::vector<SubjectCandidate>{candidate(first, std::nullopt, "installed_app", Confidence::low),
                                             candidate(second, std::nullopt, "installed_app", Confidence::low)}));

    // One path found: medium. Without bundle information the display name is the trimmed requester name.
    result = RequesterResolver::resolveName(" Notes\t", {}, {second});
    // Fields left out of the expected Subject must be empty, so without a readable bundle the pid,
    // bundleID, version and bundlePath all stay unset.
    EXPECT_EQ(result.subject,
              (Subject{.path = second, .displayName = "Notes", .resolver = outcome("installed_app", Confidence::medium)}));

    // A path inside a bundle reads the bundle around it.
    const auto inside = first + "/Contents/MacOS/notes";
    result = RequesterResolver::resolveName("Notes", {}, {inside});
    ASSERT_TRUE(result.subject);
    EXPECT_EQ(result.subject->path, inside);
    EXPECT_EQ(result.subject->bundlePath, first);
    EXPECT_EQ(result.subject->displayName, "Notes Pro");
}

// macOS knows a bundle whose Info.plist it cannot read, or that names none, by the folder's name, and so does the
// resolver; a name anyone can give a folder identifies nothing with confidence.
TEST(RequesterResolverTests, ABundleWhoseInfoPlistCannotBeReadIsKnownByItsFolderName) {
    TempDir dir;
    // The Info.plist is written unparseable, so the bundle's display name is unavailable and the
    // folder name "zoom.us" is the only name to compare with "Zoom.us".
    dir.write("zoom.us.app/Contents/Info.plist", "<plist><dict><key>unclosed");
    dir.write("zoom.us.app/Contents/MacOS/ZoomHelper", "program");
    const auto bundle = dir.str() + "/zoom.us.app";
    const auto helper = bundle + "/Contents/Frameworks/Helper.app/Contents/MacOS/helper";

    // A match made through the folder name gives only low confidence, and the expected subject has
    // neither a bundle identifier nor a version.
    auto result = RequesterResolver::resolveName("Zoom.us", {process(40, helper)}, {});
    EXPECT_EQ(result.subject, (Subject{.path = helper,
                                       .pid = 40,
                                       .displayName = "zoom.us",
                                       .bundlePath = bundle,
                                       .resolver = outcome("helper_in_bundle", Confidence::low)}));
    // This bundle's Info.plist parses but declares no display name, so the folder name "Notes"
    // serves as the name, again only at low confidence.
    const auto nameless = AppBundle{.identifier = "com.example.notes", .executable = "Notes"}.writeTo(dir, "Notes.app");
    result = RequesterResolver::resolveName("notes", {process(41, nameless + "/Contents/MacOS/Notes")}, {});
    ASSERT_TRUE(result.subject);
    EXPECT_EQ(result.subject->displayName, "Notes");
    EXPECT_EQ(result.subject->resolver, outcome("helper_in_bundle", Confidence::low));

    // The same unreadable bundle given as the single installed path is medium: for installed_app,
    // a single path gives medium here as it does for the readable case above.
    result = RequesterResolver::resolveName("zoom.us", {}, {bundle});
    EXPECT_EQ(result.subject, (Subject{.path = bundle,
                                       .displayName = "zoom.us",
                                       .bundlePath = bundle,
                                       .resolver = outcome("installed_app", Confidence::medium)}));
}

// resolve asks the inspector for processes and the finder for installed apps. The finder's entry
// is keyed by the untrimmed " tool ", so a hit there shows the raw name is passed on, while
// /opt/tool matches only after trimming.
TEST(RequesterResolverTests, ResolveGathersProcessesAndApplicationsAndSurvivesTheirFailures) {
    auto processes =
        std::make_shared<test::FixedProcessInspector>(std::vector<RunningProcess>{process(12, "/opt/tool")});
    auto finder = std::make_shared<test::FixedApplicationFinder>();
    finder->byName[" tool "] = {"/Applications/tool.app"};
    const PermissionPrompt prompt{.title = "t", .requesterName = " tool ", .requestPhrase = "p", .locale = "en"};

    // The name is trimmed for matching but reaches the finder as given.
    auto result = RequesterResolver(processes, finder).resolve(prompt);
    ASSERT_TRUE(result.subject);
    EXPECT_EQ(result.subject->pid, 12);
    EXPECT_EQ(result.candidates.size(), 1u);
    // A name alone resolves as the prompt that carries it.
    EXPECT_EQ(RequesterResolver(processes, finder).resolve(" tool "), result);

    // When listing processes fails, the resolver goes on with installed apps alone; their single
    // path gives installed_app at medium.
    processes->failure = "listing failed";
    result = RequesterResolver(processes, finder).resolve(prompt);
    ASSERT_TRUE(result.subject);
    EXPECT_EQ(result.subject->resolver, outcome("installed_app", Confidence::medium));

    // With both sources failing, the result is an empty ResolveResult rather than an exception.
    finder->failure = "search failed";
    EXPECT_EQ(RequesterResolver(processes, finder).resolve(prompt), ResolveResult{});
    // A resolver built with the inspector only returns an empty result when no process basename or
    // name matches "nothing".
    processes->failure.reset();
    EXPECT_EQ(RequesterResolver(processes).resolve(PermissionPrompt{.requesterName = "nothing"}), ResolveResult{});
}

// A FIFO Info.plist would block a plain read, and a link to /dev/zero never ends. Both bundles
// must be treated as unreadable within the time bound below.
TEST(RequesterResolverTests, BundlesWhoseInformationIsAPipeOrAnEndlessDeviceAreNoMatchAndEndTheSearchPromptly) {
    // Nothing matches before the bundles are read, so every process's bundle information is read.
    TempDir dir;
    dir.fifo("Pipe.app/Contents/Info.plist");
    dir.link("Zero.app/Contents/Info.plist", "/dev/zero");
    auto processes = std::make_shared<test::FixedProcessInspector>(
        std::vector<RunningProcess>{process(10, dir.str() + "/Pipe.app/Contents/MacOS/pipe"),
                                    process(11, dir.str() + "/Zero.app/Contents/MacOS/zero")});
    auto finder = std::make_shared<test::FixedApplicationFinder>();
    // Both bundles are also offered as installed paths, so the installed_app strategy is reached.
    // With two paths, the first one, Pipe.app, wins at low and has no bundle identifier.
    finder->byName["Hostile"] = {dir.str() + "/Pipe.app", dir.str() + "/Zero.app"};
    const PermissionPrompt prompt{.title = "t", .requesterName = "Hostile", .requestPhrase = "p", .locale = "en"};

    const auto started = std::chrono::steady_clock::now();
    const auto result = RequesterResolver(processes, finder).resolve(prompt);
    // Ten seconds is a loose ceiling on wall time; a read that hung on either file would exceed
    // it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    ASSERT_TRUE(result.subject);
    EXPECT_EQ(result.subject->path, dir.str() + "/Pipe.app");
    EXPECT_EQ(result.subject->bundleID, std::nullopt);
    EXPECT_EQ(result.subject->resolver, outcome("installed_app", Confidence::low));
}

}  // namespace
}  // namespace veyra
