/*
 * DeclarationsCheck is tested here as it turns a subject's bundle Info.plist into one
 * medium-weight "info_plist" row: identifier, version and the usage description that explains the
 * permission being asked for. Tests lay out bundles in a TempDir, with test::AppBundle or raw
 * files, and build a Subject with test::subjectAt, setting bundlePath where the subject sits
 * inside a bundle. They compare the whole EvidenceItem or its status and summary. Cases cover a
 * matching description, none at all, paths outside any bundle, an Info.plist that cannot be read,
 * an uncertain executable or partly read list, and a list read under another file name.
 */
#include "VeyraMac/Checks/DeclarationsCheck.hpp"

#include <gtest/gtest.h>

#include "VeyraCore/Platform/BundleInfo.hpp"
#include "support/AppBundle.hpp"
#include "support/CheckContexts.hpp"
#include "support/TempDir.hpp"

namespace veyra {
namespace {

using test::TempDir;

// Copies the shared default context and changes only the service the prompt asks about, so cases
// differ in nothing else.
CheckContext askingFor(PermissionService service) {
    auto context = test::checkContext();
    context.prompt.service = service;
    return context;
}

// Five descriptions are declared; the row names the one for the requested service, or, when none
// fits, says how many there are.
TEST(DeclarationsCheckTests, FindsTheUsageDescriptionThatExplainsTheRequest) {
    TempDir dir;
    const auto bundle = test::AppBundle{.identifier = "com.example.tool",
                                        .shortVersion = "2.1",
                                        .executable = "Tool",
                                        .otherStrings = {
                                            {"NSCameraUsageDescription", "To show you on calls."},
                                            {"NSLocationWhenInUseUsageDescription", "To find rooms nearby."},
                                            {"NSLocationAlwaysAndWhenInUseUsageDescription", "To find rooms."},
                                            {"NSSystemAdministrationUsageDescription", "To install updates."},
                                            {"NSCalendarsFullAccessUsageDescription", "To plan meetings."},
                                        }}
                            .writeTo(dir, "Tool.app");
    // The raw text is every description as "key: text", one per line, sorted by key rather than in
    // declared order, with no line feed after the last.
    const std::string lines = "NSCalendarsFullAccessUsageDescription: To plan meetings.\n"
                              "NSCameraUsageDescription: To show you on calls.\n"
                              "NSLocationAlwaysAndWhenInUseUsageDescription: To find rooms.\n"
                              "NSLocationWhenInUseUsageDescription: To find rooms nearby.\n"
                              "NSSystemAdministrationUsageDescription: To install updates.";
    // Parts of a summary are joined by a space, a middle dot (U+00B7) and a space: identifier, "v"
    // with the version, then the usage part.
    const std::string explains = "com.example.tool \u00B7 v2.1 \u00B7 the Info.plist explains this request (see "
                                 "claims.usage_description)";
    struct Case {
        PermissionService service;
        std::optional<std::string> match;
        std::string summary;
    };
    // Full disk access is expected to be explained by NSSystemAdministrationUsageDescription;
    // microphone and screen capture have no key in this bundle, so their summary counts all five
    // instead of quoting one.
    const std::vector<Case> cases = {
        {PermissionService::camera, "To show you on calls.", explains},
        // The first of two location keys in key order.
        {PermissionService::location, "To find rooms.", explains},
        {PermissionService::calendar, "To plan meetings.", explains},
        {PermissionService::fullDiskAccess, "To install updates.", explains},
        {PermissionService::microphone, std::nullopt,
         "com.example.tool \u00B7 v2.1 \u00B7 5 usage descriptions, none for this permission"},
        {PermissionService::screenCapture, std::nullopt,
         "com.example.tool \u00B7 v2.1 \u00B7 5 usage descriptions, none for this permission"},
    };
    for (const auto& c : cases) {
        // Each case builds its subject afresh: the executable inside the bundle, with bundlePath
        // pointing at the .app folder.
        auto subject = test::subjectAt(bundle + "/Contents/MacOS/Tool");
        subject.bundlePath = bundle;
        // The identifier, version and whole list are always facts; the matched text is added under
        // declarations.usageDescription only when a description fits, so no-match cases lack that
        // key rather than holding an empty value.
        std::map<std::string, std::string> facts = {
            {"bundle.id", "com.example.tool"}, {"bundle.version", "2.1"}, {"declarations.usageDescriptions", lines}};
        if (c.match) facts["declarations.usageDescription"] = *c.match;
        // The whole item is compared, so weight, method, raw and facts must all match; the third
        // argument is empty in every test, and the service name labels any failure.
        EXPECT_EQ(DeclarationsCheck().run(subject, askingFor(c.service), {}),
                  (EvidenceItem{.key = "info_plist",
                                .status = EvidenceStatus::info,
                                .weight = EvidenceWeight::medium,
                                .summary = c.summary,
                                .raw = lines,
                                .method = "Info.plist",
                                .durationMs = 0,
                                .facts = facts}))
            << shortName(c.service);
    }
}

TEST(DeclarationsCheckTests, ABundleWithoutUsageDescriptionsIsFoundAroundThePath) {
    TempDir dir;
    test::AppBundle{.identifier = "com.example.quiet", .shortVersion = "1.0", .executable = "Quiet"}.writeTo(dir, "Quiet.app");
    const auto item = DeclarationsCheck().run(test::subjectAt(dir.str() + "/Quiet.app/Contents/MacOS/Quiet"),
                                              askingFor(PermissionService::camera), {});
    EXPECT_EQ(item.status, EvidenceStatus::info);
    EXPECT_EQ(item.summary, "com.example.quiet \u00B7 v1.0 \u00B7 no usage descriptions");
    EXPECT_EQ(item.raw, "(no usage descriptions)");
    // With no descriptions the list fact is left out entirely, not stored as an empty string,
    // while raw gets the placeholder instead.
    EXPECT_EQ(item.facts, (std::map<std::string, std::string>{{"bundle.id", "com.example.quiet"},
                                                              {"bundle.version", "1.0"}}));
    // Neither identifier nor version: the usage part alone.
    test::AppBundle{.executable = "Bare", .otherStrings = {{"NSMicrophoneUsageDescription", "To listen."}}}.writeTo(dir, "Bare.app");
    // This subject path is the .app folder itself, with no bundlePath, and the bundle is still
    // read from it.
    EXPECT_EQ(DeclarationsCheck().run(test::subjectAt(dir.str() + "/Bare.app"), askingFor(PermissionService::microphone), {})
                  .summary,
              "the Info.plist explains this request (see claims.usage_description)");
}

TEST(DeclarationsCheckTests, AProgramOutsideAnyBundleIsABareExecutable) {
    TempDir dir;
    dir.write("tool", "x");
    dir.write("Folder/Contents/Resources/x", "x");
    // Nothing here reaches an Info.plist, so the row is info with neither raw text nor facts: a
    // plain file, a .app path that does not exist, and a folder holding only Contents/Resources.
    for (const auto& path : {dir.str() + "/tool", dir.str() + "/Gone.app", dir.str() + "/Folder"}) {
        EXPECT_EQ(DeclarationsCheck().run(test::subjectAt(path), askingFor(PermissionService::camera), {}),
                  (EvidenceItem{.key = "info_plist",
                                .status = EvidenceStatus::info,
                                .weight = EvidenceWeight::medium,
                                .summary = "bare executable, no Info.plist",
                                .method = "Info.plist",
                                .durationMs = 0}))
            << path;
    }
}

// A real application's Info.plist always reads: a bundle whose Info.plist does not is said to be a bundle, never a
// bare executable, and weighs as a program that could not be identified with confidence.
TEST(DeclarationsCheckTests, ABundleWhoseInfoPlistCannotBeReadIsSaidToBeOne) {
    TempDir dir;
    dir.write("Broken.app/Contents/Info.plist", "<plist><dict><key>unclosed");
    dir.write("Broken.app/Contents/MacOS/Broken", "x");
    // Missing.app has a program but no Info.plist at all; it is expected to count as an unreadable
    // bundle, not as a bare executable.
    dir.write("Missing.app/Contents/MacOS/Missing", "x");
    dir.write("Plain/Contents/MacOS/Plain", "x");
    auto inPlain = test::subjectAt(dir.str() + "/Plain/Contents/MacOS/Plain");
    // Plain has no .app suffix; bundlePath is set by hand, and with it the folder is reported as a
    // bundle.
    inPlain.bundlePath = dir.str() + "/Plain";
    for (const auto& subject : {test::subjectAt(dir.str() + "/Broken.app/Contents/MacOS/Broken"),
                                test::subjectAt(dir.str() + "/Broken.app"),
                                test::subjectAt(dir.str() + "/Missing.app"), inPlain}) {
        // However the bundle is reached, from its executable or its folder, the row warns with
        // resolver.confidence=low and carries no raw text.
        EXPECT_EQ(DeclarationsCheck().run(subject, askingFor(PermissionService::camera), {}),
                  (EvidenceItem{.key = "info_plist",
                                .status = EvidenceStatus::warn,
                                .weight = EvidenceWeight::medium,
                                .summary = "bundle, but its Info.plist could not be read",
                                .method = "Info.plist",
                                .durationMs = 0,
                                .facts = {{"resolver.confidence", "low"}}}))
            << subject.path;
    }
}

// A list that names no usable program, or could be read only in part, leaves the program uncertain: the row warns
// and says so before what was read. A name taken from the folder alone is no caution. The facts the scan read when it
// made the subject are taken as they are: no list is read again.
TEST(DeclarationsCheckTests, ABundleWhoseProgramOrListIsUncertainWarns) {
    TempDir dir;
    // Writes a bundle whose Info.plist declares the given executable name, and always places a
    // program named ToolHelper in Contents/MacOS, so bundles differ only in what they declare.
    const auto named = [&](const std::string& folder, std::optional<std::string> executable) {
        const auto bundle = test::AppBundle{.identifier = "com.example.tool", .shortVersion = "2.1",
                                            .executable = std::move(executable)}
                                .writeTo(dir, folder);
        dir.write(folder + "/Contents/MacOS/ToolHelper", "program");
        return bundle;
    };
    const auto declared = named("Declared.app", "ToolHelper");
    // A declared name with a "../" step is expected to count as naming no usable executable,
    // though the row still reports identifier and version after the caution.
    const auto vague = named("Vague.app", "../ToolHelper");
    // The parsed bundle is altered after reading, marked as read in part and stripped of its
    // version, then handed over through subjectBundle.
    auto inPart = BundleInfo::read(declared);
    ASSERT_TRUE(inPart);
    inPart->origin.listReadInPart = true;
    // The Info.plist on disk still holds version 2.1, so an expected summary and facts without a
    // version show the check used the supplied BundleInfo as given.
    inPart->shortVersion.reset();
    auto readInPart = askingFor(PermissionService::camera);
    readInPart.subjectBundle = inPart;

    const std::map<std::string, std::string> facts = {{"bundle.id", "com.example.tool"}, {"bundle.version", "2.1"}};
    auto low = facts;
    low["resolver.confidence"] = "low";
    struct Case {
        std::string bundle;
        CheckContext context;
        EvidenceStatus status;
        std::string summary;
        std::map<std::string, std::string> facts;
    };
    // Declared.app is the control, with the same files and a usable name: info, no caution. In the
    // other two the caution comes first and the usual parts follow after a middle dot.
    const std::vector<Case> cases = {
        {declared, askingFor(PermissionService::camera), EvidenceStatus::info,
         "com.example.tool \u00B7 v2.1 \u00B7 no usage descriptions", facts},
        {vague, askingFor(PermissionService::camera), EvidenceStatus::warn,
         "bundle, but its Info.plist names no usable executable \u00B7 com.example.tool \u00B7 v2.1 \u00B7 no usage "
         "descriptions",
         low},
        {declared, readInPart, EvidenceStatus::warn,
         "bundle, but its Info.plist could be read only in part \u00B7 com.example.tool \u00B7 no usage descriptions",
         {{"bundle.id", "com.example.tool"}, {"resolver.confidence", "low"}}},
    };
    for (const auto& c : cases) {
        auto subject = test::subjectAt(c.bundle + "/Contents/MacOS/ToolHelper");
        subject.bundlePath = c.bundle;
        EXPECT_EQ(DeclarationsCheck().run(subject, c.context, {}),
                  (EvidenceItem{.key = "info_plist",
                                .status = c.status,
                                .weight = EvidenceWeight::medium,
                                .summary = c.summary,
                                .raw = "(no usage descriptions)",
                                .method = "Info.plist",
                                .durationMs = 0,
                                .facts = c.facts}))
            << c.summary;
    }
}

// The row names the list macOS reads where it is another than "Info.plist", in every text that names the list.
TEST(DeclarationsCheckTests, TheListMacOSReadsIsNamedWhereItIsAnother) {
    TempDir dir;
    const test::AppBundle real{.identifier = "com.example.tool", .shortVersion = "2.1", .executable = "Tool",
                               .otherStrings = {{"NSCameraUsageDescription", "For calls."}}};
    // Platform.app's Info.plist is a decoy with another identifier and no version; the real data
    // sits in Info-macos.plist, and the expected identifier and version show that file was read.
    test::AppBundle{.identifier = "com.acme.decoy", .executable = "Tool"}.writeTo(dir, "Platform.app");
    dir.write("Platform.app/Contents/Info-macos.plist", real.xml());
    // Upper.app keeps its list only as INFO.PLIST, naming an executable Other that does not exist
    // beside Tool.
    dir.write("Upper.app/Contents/INFO.PLIST", test::AppBundle{.identifier = "com.example.tool", .executable = "Other"}
                                                   .xml());
    dir.write("Upper.app/Contents/MacOS/Tool", "program");
    // Flat.app has no Contents folder: list and program sit in the bundle's top folder, and the
    // summary names the list relative to Contents, as ../Info.plist.
    dir.write("Flat.app/Info.plist", real.xml());
    dir.write("Flat.app/MacOS/Tool", "program");
    struct Case {
        std::string bundle;
        EvidenceStatus status;
        std::string summary;
    };
    const std::vector<Case> cases = {
        {"Platform.app", EvidenceStatus::info,
         "Info.plist read from Info-macos.plist \u00B7 com.example.tool \u00B7 v2.1 \u00B7 the Info-macos.plist "
         "explains this request (see claims.usage_description)"},
        // Matched in other letter case, but opened by its fixed name: where case counts, no list.
        {"Upper.app", EvidenceStatus::warn, "bundle, but its Info.plist could not be read"},
        {"Flat.app", EvidenceStatus::info,
         "Info.plist read from ../Info.plist \u00B7 com.example.tool \u00B7 v2.1 \u00B7 the ../Info.plist explains "
         "this request (see claims.usage_description)"},
    };
    for (const auto& c : cases) {
        auto subject = test::subjectAt(dir.str() + "/" + c.bundle);
        // The subject is the bundle folder itself, given as both path and bundlePath.
        subject.bundlePath = subject.path;
        const auto item = DeclarationsCheck().run(subject, askingFor(PermissionService::camera), {});
        EXPECT_EQ(item.status, c.status) << c.bundle;
        EXPECT_EQ(item.summary, c.summary) << c.bundle;
    }
}

}  // namespace
}  // namespace veyra
