#include <gtest/gtest.h>


#include <chrono>
#include <cstdio>
#include <map>
#include <cstdlib>
#include <filesystem>
#include <sys/inotify.h>
#include <unistd.h>
#include <ostream>
#include <string_view>
#include <vector>

#include "VeyraCore/Platform/BundleInfo.hpp"
#include "VeyraCore/PropertyList/PropertyListValue.hpp"
#include "support/AppBundle.hpp"
#include "support/BinaryPropertyList.hpp"
#include "support/BundleOracle.hpp"
#include "support/PropertyListWriter.hpp"
#include "support/TempDir.hpp"

using namespace veyra;
using namespace std::string_literals;

namespace {

const std::string kSample = std::string(VEYRA_FIXTURES) + "/bundles/Sample.app";
// What is said of a bundle whose Info.plist cannot be read: every fact inferred.
const BundleInfo::Origin kUnread{.listUnreadable = true, .executableInferred = true, .displayNameFromFolder = true};

std::string xmlPlist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

std::string binaryFrom(const std::string& xml) {
    const auto tree = PropertyListValue::parse(xml);
    return tree ? test::binaryPropertyList(*tree) : std::string();
}

}  // namespace

namespace veyra {
void PrintTo(const BundleInfo& info, std::ostream* out) { *out << info.toJSON().data(); }
}  // namespace veyra

TEST(BundleInfo, EnclosingBundleIsTheOutermost) {
    struct Case { const char* path; std::optional<std::string> expected; };
    const Case cases[] = {
        {"/Applications/Zoom.app/Contents/PlugIns/Share.appex/Contents/MacOS/share", "/Applications/Zoom.app"},
        {"/Applications/Outer.app/Contents/Resources/Inner.app/Contents/MacOS/inner", "/Applications/Outer.app"},
        {"/Applications/ZOOM.APP/Contents/MacOS/zoom", "/Applications/ZOOM.APP"},
        {"/System/Library/Helper.xpc/Contents/MacOS/helper", "/System/Library/Helper.xpc"},
        {"/Applications/Zoom.app", "/Applications/Zoom.app"},
        {"/Applications/Zoom.app/", "/Applications/Zoom.app"},
        {"Zoom.app/Contents", "Zoom.app"},
        {"/usr/local/bin/tool", std::nullopt},
        {"/Applications/.app/x", std::nullopt},
        {"/", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(BundleInfo::enclosingBundlePath(c.path), c.expected) << c.path;
}

TEST(BundleInfo, ReadsTheDeclaredFacts) {
    const auto info = BundleInfo::read(kSample);
    ASSERT_TRUE(info);
    const BundleInfo expected{
        .bundlePath = kSample,
        .identifier = "com.example.sample",
        .displayName = "Sample Meetings",
        .shortVersion = "6.4.2",
        .build = "6.4.2 (59712)",
        .executable = "sample",
        .usageDescriptions = {{"NSCameraUsageDescription", "Sample uses the camera so others can see you in meetings."},
                              {"NSMicrophoneUsageDescription",
                               "Sample uses the microphone so others can hear you & you can talk."}},
        .isAgent = false,
    };
    EXPECT_EQ(*info, expected);

    // The same list in binary form reads the same; so does the bundle around its executable.
    test::TempDir dir;
    dir.write("Binary.app/Contents/Info.plist", binaryFrom(test::readFile(kSample + "/Contents/Info.plist")));
    dir.write("Binary.app/Contents/MacOS/sample", "program");
    auto binary = BundleInfo::read(dir.str() + "/Binary.app");
    ASSERT_TRUE(binary);
    binary->bundlePath = kSample;
    EXPECT_EQ(*binary, expected);
    EXPECT_EQ(BundleInfo::readContaining(kSample + "/Contents/MacOS/sample"), expected);
}

TEST(BundleInfo, ValuesOfTheWrongTypeCountAsMissing) {
    // Without a name of its own, the bundle is shown by its folder's name.
    struct Case { const char* entries; std::optional<std::string> displayName; bool isAgent; };
    const Case cases[] = {
        {"<key>CFBundleName</key><string>Plain</string>", "Plain", false},
        {"<key>CFBundleDisplayName</key><integer>3</integer><key>CFBundleName</key><string>Plain</string>", "Plain",
         false},
        {"<key>LSUIElement</key><true/>", "A", true},
        {"<key>LSUIElement</key><string>1</string>", "A", true},
        {"<key>LSUIElement</key><string>true</string>", "A", false},
        {"<key>LSUIElement</key><string>YES</string>", "A", false},
        {"<key>LSUIElement</key><integer>1</integer>", "A", true},
        {"<key>LSUIElement</key><integer>2</integer>", "A", false},
        {"<key>LSUIElement</key><real>1.0</real>", "A", true},
        {"<key>LSUIElement</key><false/>", "A", false},
        {"<key>LSUIElement</key><array/>", "A", false},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        dir.write("A.app/Contents/Info.plist",
                  xmlPlist(std::string("<dict><key>CFBundleIdentifier</key><integer>7</integer>") + c.entries +
                           "<key>NSCameraUsageDescription</key><integer>1</integer></dict>"));
        const auto info = BundleInfo::read(dir.str() + "/A.app");
        ASSERT_TRUE(info) << c.entries;
        EXPECT_EQ(info->displayName, c.displayName) << c.entries;
        EXPECT_EQ(info->origin.displayNameFromFolder, c.displayName == "A") << c.entries;
        EXPECT_EQ(info->isAgent, c.isAgent) << c.entries;
        EXPECT_EQ(info->identifier, std::nullopt);
        EXPECT_TRUE(info->usageDescriptions.empty());
    }
}

TEST(BundleInfo, NothingWithoutAReadableDictionary) {
    test::TempDir dir;
    dir.write("Array.app/Contents/Info.plist", xmlPlist("<array><string>x</string></array>"));
    dir.write("Garbage.app/Contents/Info.plist", "not a property list");
    dir.write("Empty.app/Contents/Info.plist", "");
    dir.write("tool", "#!/bin/sh\n");
    for (const char* bundle : {"Array.app", "Garbage.app", "Empty.app", "Missing.app"}) {
        EXPECT_EQ(BundleInfo::read(dir.str() + "/" + bundle), std::nullopt) << bundle;
    }
    EXPECT_EQ(BundleInfo::readContaining(dir.str() + "/tool"), std::nullopt);
    EXPECT_EQ(BundleInfo::read(dir.str() + "/tool"), std::nullopt);
}

TEST(BundleInfo, JSONUsesTheFieldNames) {
    const BundleInfo info{.bundlePath = "/Applications/A.app", .identifier = "com.a", .isAgent = true};
    const JSONValue json = info.toJSON();
    EXPECT_EQ(json.data(), R"({"bundlePath":"/Applications/A.app","identifier":"com.a","isAgent":true,)"
                           R"("usageDescriptions":{}})");
    EXPECT_EQ(BundleInfo::fromJSON(json), info);
    EXPECT_THROW(BundleInfo::fromJSON(JSONValue::parse(R"({"bundlePath":"/a","isAgent":false})")), DecodingError);
    EXPECT_EQ(std::hash<BundleInfo>{}(info), std::hash<BundleInfo>{}(BundleInfo::fromJSON(json)));
}

TEST(BundleInfo, AnInformationFileThatIsNoRegularFileReadsAsNothingAtOnce) {
    test::TempDir dir;
    dir.fifo("Pipe.app/Contents/Info.plist");
    dir.link("Zero.app/Contents/Info.plist", "/dev/zero");
    for (const char* bundle : {"Pipe.app", "Zero.app"}) {
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(BundleInfo::read(dir.str() + "/" + bundle), std::nullopt) << bundle;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << bundle;
    }
}

TEST(BundleInfo, ATextHoldingNULIsMissingAndAKeyHoldingNULLeavesNothing) {
    const std::string nul(1, '\0');
    // What fuzzing found: a 125-byte list whose name holds one raw NUL byte, and binary lists with NUL in a string
    // or a key (ASCII and UTF-16).
    const std::string fuzzed = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>CFBundleName"
                               "</key><string>Ab" + nul + "Bc</string></dict></plist>";
    ASSERT_EQ(fuzzed.size(), 125u);
    test::BinaryPropertyList wideName;
    wideName.dictionary({{1, 3}, {2, 4}});
    wideName.ascii("CFBundleName");
    wideName.ascii("CFBundleIdentifier");
    wideName.utf16(u"Ab\0c"s);
    wideName.ascii("com.example");
    test::BinaryPropertyList wideKey;
    wideKey.dictionary({{1, 2}});
    wideKey.utf16(u"CFBundleName\0x"s);
    wideKey.ascii("Name");

    test::TempDir dir;
    dir.write("Fuzzed.app/Contents/Info.plist", fuzzed);
    dir.write("WideName.app/Contents/Info.plist", wideName.bytes());
    dir.write("WideKey.app/Contents/Info.plist", wideKey.bytes());
    dir.write("XMLKey.app/Contents/Info.plist",
              xmlPlist("<dict><key>CFBundleName" + nul + "</key><string>Name</string></dict>"));
    dir.write("Executable.app/Contents/Info.plist",
              xmlPlist("<dict><key>CFBundleExecutable</key><string>Tool" + nul +
                       "</string><key>CFBundleDisplayName</key><string>" + nul +
                       "</string><key>CFBundleName</key><string>Plain</string><key>NSCameraUsageDescription</key>"
                       "<string>" + nul + "</string></dict>"));

    // In XML too, as macOS reads it, a text holding NUL is missing and a key holding NUL is a key of its own.
    const auto fuzzedInfo = BundleInfo::read(dir.str() + "/Fuzzed.app");
    ASSERT_TRUE(fuzzedInfo);
    EXPECT_EQ(fuzzedInfo->displayName, "Fuzzed");
    EXPECT_TRUE(fuzzedInfo->origin.displayNameFromFolder);
    const auto wide = BundleInfo::read(dir.str() + "/WideName.app");
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->displayName, "WideName");
    EXPECT_EQ(wide->identifier, "com.example");
    // A binary key holding NUL is a key of its own: no name is declared.
    const auto wideKeyInfo = BundleInfo::read(dir.str() + "/WideKey.app");
    EXPECT_TRUE(wideKeyInfo);
    if (wideKeyInfo) {
        EXPECT_EQ(wideKeyInfo->displayName, "WideKey");
        EXPECT_TRUE(wideKeyInfo->origin.displayNameFromFolder);
    }
    const auto xmlKey = BundleInfo::read(dir.str() + "/XMLKey.app");
    ASSERT_TRUE(xmlKey);
    EXPECT_EQ(xmlKey->displayName, "XMLKey");
    EXPECT_TRUE(xmlKey->origin.displayNameFromFolder);
    const auto executable = BundleInfo::read(dir.str() + "/Executable.app");
    ASSERT_TRUE(executable);
    EXPECT_EQ(executable->displayName, "Plain");
    EXPECT_TRUE(executable->origin.executableInferred);
    EXPECT_TRUE(executable->usageDescriptions.empty());
}

TEST(BundleInfo, OnlyAnExecutableNameOfOnePathComponentFormsAPath) {
    struct Case {
        std::string declared;
        bool formsPath;
    };
    const Case cases[] = {
        {"Tool", true},
        {"Tool Helper.bin", true},
        {"..Tool", true},
        {"../../../Other.app/Contents/MacOS/X", false},
        {"sub/Tool", false},
        {"/bin/sh", false},
        {".", false},
        {"..", false},
        {"", false},
    };
    for (const auto& c : cases) {
        const BundleInfo info{.bundlePath = "/Applications/A.app", .executable = c.declared};
        EXPECT_EQ(info.executablePath(), c.formsPath ? std::optional<std::string>("/Applications/A.app/Contents/MacOS/" +
                                                                                  c.declared)
                                                     : std::nullopt)
            << c.declared;
    }
    EXPECT_EQ(BundleInfo{.bundlePath = "/Applications/A.app"}.executablePath(), std::nullopt);

    // A declared name that climbs out is a path like any other: macOS runs the file it leads to, and so it is the
    // program, whatever the bundle holds.
    test::TempDir dir;
    dir.write("Climb.app/Contents/Info.plist",
              xmlPlist("<dict><key>CFBundleExecutable</key><string>../../../Other.app/Contents/MacOS/X</string></dict>"));
    dir.write("Other.app/Contents/MacOS/X", "another program");
    dir.write("Climb.app/Contents/MacOS/Run", "program");
    const auto read = BundleInfo::read(dir.str() + "/Climb.app");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->executable, "../../../Other.app/Contents/MacOS/X");
    EXPECT_FALSE(read->origin.executableInferred);
    EXPECT_EQ(read->executablePath(), dir.str() + "/Other.app/Contents/MacOS/X");
}

// macOS runs a bundle whose Info.plist it cannot read by the folder's name: such a bundle stays a bundle, with the
// program and the name macOS takes for it.
TEST(BundleInfo, ABundleWhoseInfoPlistCannotBeReadIsTakenAsMacOSTakesIt) {
    test::TempDir dir;
    struct Case {
        std::string bundle;
        std::vector<std::string> entries;  // below the bundle; one ending in "/" is a folder
        std::optional<std::string> displayName;
        std::optional<std::string> executable;
    };
    const Case cases[] = {
        // The program named after the folder, beside others.
        {"zoom.us.app", {"Contents/MacOS/zoom.us", "Contents/MacOS/helper"}, "zoom.us", "zoom.us"},
        // Else the one file there, folders aside.
        {"Tool.APP", {"Contents/MacOS/run", "Contents/MacOS/lib/"}, "Tool", "run"},
        {"Named.xpc", {"Contents/MacOS/Named/", "Contents/MacOS/service"}, "Named", "service"},
        // Two files, none named after the folder, or none at all: no program.
        {"Two.appex", {"Contents/MacOS/a", "Contents/MacOS/b"}, "Two", std::nullopt},
        {"Empty.app", {"Contents/MacOS/"}, "Empty", std::nullopt},
        {"Shell.app", {"Contents/Resources/x"}, "Shell", std::nullopt},
        // A folder without such an extension is a bundle by its "Contents/MacOS".
        {"Plain", {"Contents/MacOS/Plain"}, "Plain", "Plain"},
        {"Dotted.name", {"Contents/MacOS/other"}, "Dotted", "other"},
    };
    for (const auto& c : cases) {
        for (const auto& entry : c.entries) {
            if (entry.ends_with("/"))
                std::filesystem::create_directories(dir.path() / c.bundle / entry);
            else
                dir.write(c.bundle + "/" + entry, "program");
        }
        const std::string bundle = dir.str() + "/" + c.bundle;
        const BundleInfo expected{.bundlePath = bundle, .displayName = c.displayName, .executable = c.executable,
                                  .origin = kUnread};
        EXPECT_EQ(BundleInfo::read(bundle), std::nullopt) << c.bundle;
        EXPECT_TRUE(BundleInfo::isBundle(bundle)) << c.bundle;
        EXPECT_EQ(BundleInfo::enclosingBundlePath(bundle + "/Contents/MacOS/x"), bundle) << c.bundle;
        EXPECT_EQ(BundleInfo::readOrInferred(bundle), expected) << c.bundle;
        EXPECT_EQ(BundleInfo::mainExecutablePath(bundle),
                  c.executable ? bundle + "/Contents/MacOS/" + *c.executable : bundle)
            << c.bundle;
    }
    const std::string zoom = dir.str() + "/zoom.us.app";
    EXPECT_EQ(BundleInfo::readOrInferredContaining(zoom + "/Contents/MacOS/helper"),
              (BundleInfo{.bundlePath = zoom, .displayName = "zoom.us", .executable = "zoom.us", .origin = kUnread}));

    // A folder holding "Contents/MacOS" holds only itself and what lies in its "Contents": one planted in a home
    // folder makes no bundle of the rest of it.
    dir.write("home/Contents/MacOS/planted", "program");
    dir.write("home/Downloads/tool", "program");
    const std::string home = dir.str() + "/home";
    EXPECT_EQ(BundleInfo::enclosingBundlePath(home + "/Downloads/tool"), std::nullopt);
    EXPECT_EQ(BundleInfo::enclosingBundlePath(home + "/Contents/../Downloads/tool"), std::nullopt);
    EXPECT_EQ(BundleInfo::readOrInferredContaining(home + "/Downloads/tool"), std::nullopt);
    EXPECT_EQ(BundleInfo::enclosingBundlePath(home + "/Contents/MacOS/planted"), home);
    EXPECT_EQ(BundleInfo::enclosingBundlePath(home), home);

    // A plain folder, a file named like a bundle and a path that is not there are no bundles: unchanged.
    dir.write("Folder/Contents/Resources/x", "data");
    dir.write("File.app", "program");
    for (const std::string name : {"Folder", "File.app", "Gone.app"}) {
        const std::string path = dir.str() + "/" + name;
        EXPECT_FALSE(BundleInfo::isBundle(path)) << name;
        EXPECT_EQ(BundleInfo::readOrInferred(path), std::nullopt) << name;
        EXPECT_EQ(BundleInfo::mainExecutablePath(path), path) << name;
    }
    EXPECT_EQ(BundleInfo::readOrInferredContaining(dir.str() + "/Folder/Contents/Resources/x"), std::nullopt);
}

// Whatever refuses an Info.plist, the bundle keeps the program and the name macOS takes for it. A readable one is read
// as it always was; one refused only for a limit still gives what it declares at the top, and is said to be read in
// part (where the reader cannot read even its top, nothing was read).
TEST(BundleInfo, EveryWayOfRefusingAnInfoPlistLeavesTheBundleItsProgramAndName) {
    test::TempDir dir;
    const test::AppBundle facts{.identifier = "us.zoom.xos", .name = "zoom.us", .shortVersion = "6.2.0",
                                .executable = "ZoomHelper"};
    const std::string readable = facts.writeTo(dir, "readable/zoom.us.app");
    const BundleInfo declared{.bundlePath = readable, .identifier = "us.zoom.xos", .displayName = "zoom.us",
                              .shortVersion = "6.2.0", .executable = "ZoomHelper"};
    EXPECT_EQ(BundleInfo::read(readable), declared);
    EXPECT_EQ(BundleInfo::readOrInferred(readable), declared);
    EXPECT_EQ(declared.caution(), BundleInfo::Caution::none);

    const auto readsTopLevel = [](const std::optional<std::string>& bytes) {
        return bytes && PropertyListValue::parseBounded(*bytes).refusal == PropertyListValue::Bounded::Refusal::limit &&
               PropertyListValue::topLevelEntries(*bytes, [](std::string_view) { return true; }, 64).has_value();
    };
    for (const auto& refused : test::refusedInfoPlists(facts)) {
        const std::string bundle = dir.str() + "/" + refused.how + "/zoom.us.app";
        dir.write(refused.how + "/zoom.us.app/Contents/MacOS/ZoomHelper", "program");
        refused.write(dir, refused.how + "/zoom.us.app/Contents/Info.plist");
        if (readsTopLevel(refused.bytes)) {
            auto inPart = declared;
            inPart.bundlePath = bundle;
            inPart.origin.listReadInPart = true;
            EXPECT_EQ(BundleInfo::read(bundle), inPart) << refused.how;
            EXPECT_EQ(inPart.caution(), BundleInfo::Caution::listReadInPart);
        } else {
            const BundleInfo inferred{.bundlePath = bundle, .displayName = "zoom.us", .executable = "ZoomHelper",
                                      .origin = kUnread};
            EXPECT_EQ(BundleInfo::read(bundle), std::nullopt) << refused.how;
            EXPECT_EQ(BundleInfo::readOrInferred(bundle), inferred) << refused.how;
            EXPECT_EQ(inferred.caution(), BundleInfo::Caution::listUnreadable);
        }
        EXPECT_EQ(BundleInfo::mainExecutablePath(bundle), bundle + "/Contents/MacOS/ZoomHelper") << refused.how;
    }

    // Read in part, a text longer than 64 KiB is not taken: an identifier that long is unread.
    auto longIdentifier = facts;
    longIdentifier.identifier = std::string((64u << 10) + 1, 'a');
    for (const auto& refused : test::refusedInfoPlists(longIdentifier)) {
        if (refused.how != "nested too deep") continue;
        dir.write("long/zoom.us.app/Contents/Info.plist", *refused.bytes);
        dir.write("long/zoom.us.app/Contents/MacOS/ZoomHelper", "program");
        const auto info = BundleInfo::readOrInferred(dir.str() + "/long/zoom.us.app");
        EXPECT_TRUE(info);
        if (!info) continue;
        EXPECT_EQ(info->identifier, std::nullopt);
        EXPECT_TRUE(info->identifierUnread());
        EXPECT_EQ(info->displayName, "zoom.us");
        EXPECT_EQ(info->executable, "ZoomHelper");
    }
    EXPECT_FALSE((BundleInfo{.bundlePath = readable}.identifierUnread()));
}

// The program and the name macOS fills in where an Info.plist leaves them out or names them unusably, and what is said
// of them. The bundle's only program is named unlike its folder, so that a name taken from the program's file cannot
// pass for the folder's.
TEST(BundleInfo, WhatTheInfoPlistLeavesOutIsFilledInAsMacOSFillsItIn) {
    using Origin = BundleInfo::Origin;
    const Origin executableInferred{.executableInferred = true};
    const Origin nameFromFolder{.displayNameFromFolder = true};
    const std::string named = "<key>CFBundleName</key><string>Zoom</string>";
    struct Case {
        std::string label;
        std::string entries;
        std::vector<std::string> extra;  // further entries of "Contents/MacOS"; one ending in "/" is a folder
        std::optional<std::string> executable;
        std::string displayName;
        Origin origin;
    };
    const std::vector<Case> cases = {
        {"declared", named + "<key>CFBundleExecutable</key><string>ZoomHelper</string>", {}, "ZoomHelper", "Zoom", {}},
        {"left out", named, {}, "ZoomHelper", "Zoom", executableInferred},
        {"empty", named + "<key>CFBundleExecutable</key><string></string>", {}, "ZoomHelper", "Zoom",
         executableInferred},
        {"an array", named + "<key>CFBundleExecutable</key><array><string>ZoomHelper</string></array>", {},
         "ZoomHelper", "Zoom", executableInferred},
        {"a missing file", named + "<key>CFBundleExecutable</key><string>Zoom</string>", {}, "ZoomHelper", "Zoom",
         executableInferred},
        {"a folder", named + "<key>CFBundleExecutable</key><string>Lib</string>", {"Lib/"}, "ZoomHelper", "Zoom",
         executableInferred},
        {"climbing", named + "<key>CFBundleExecutable</key><string>../x</string>", {}, "ZoomHelper", "Zoom",
         executableInferred},
        {"a link to the program", named + "<key>CFBundleExecutable</key><string>Link</string>", {"Link>ZoomHelper"},
         "Link", "Zoom", {}},
        {"NSExecutable alone", named + "<key>NSExecutable</key><string>ZoomHelper</string>", {}, "ZoomHelper", "Zoom",
         {}},
        // NSExecutable counts only where CFBundleExecutable is absent.
        {"NSExecutable under a CFBundleExecutable of no text",
         named + "<key>CFBundleExecutable</key><integer>1</integer><key>NSExecutable</key><string>Other</string>",
         {"Other"}, std::nullopt, "Zoom", executableInferred},
        // Inferred, the program named after the folder comes first; else the only file, or none of several.
        {"the folder's name", named, {"zoom.us"}, "zoom.us", "Zoom", executableInferred},
        {"two files", named, {"Other"}, std::nullopt, "Zoom", executableInferred},
        {"an empty list", "", {}, "ZoomHelper", "zoom.us", {.executableInferred = true, .displayNameFromFolder = true}},
        {"no name", "<key>CFBundleExecutable</key><string>ZoomHelper</string>", {}, "ZoomHelper", "zoom.us",
         nameFromFolder},
        {"a name of no text", "<key>CFBundleName</key><integer>7</integer>"
                              "<key>CFBundleExecutable</key><string>ZoomHelper</string>",
         {}, "ZoomHelper", "zoom.us", nameFromFolder},
        {"empty names", "<key>CFBundleDisplayName</key><string></string><key>CFBundleName</key><string></string>"
                        "<key>CFBundleExecutable</key><string>ZoomHelper</string>",
         {}, "ZoomHelper", "zoom.us", nameFromFolder},
        {"an empty display name", "<key>CFBundleDisplayName</key><string></string>" + named +
                                      "<key>CFBundleExecutable</key><string>ZoomHelper</string>",
         {}, "ZoomHelper", "Zoom", {}},
    };
    test::TempDir dir;
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const auto& c = cases[index];
        const std::string relative = std::to_string(index) + "/zoom.us.app";
        const std::string bundle = dir.str() + "/" + relative;
        dir.write(relative + "/Contents/Info.plist", xmlPlist("<dict>" + c.entries + "</dict>"));
        dir.write(relative + "/Contents/MacOS/ZoomHelper", "program");
        for (const auto& entry : c.extra) {
            if (entry.ends_with("/")) {
                std::filesystem::create_directories(dir.path() / relative / "Contents/MacOS" / entry);
            } else if (const auto arrow = entry.find('>'); arrow != std::string::npos) {
                dir.link(relative + "/Contents/MacOS/" + entry.substr(0, arrow), entry.substr(arrow + 1));
            } else {
                dir.write(relative + "/Contents/MacOS/" + entry, "program");
            }
        }
        const auto info = BundleInfo::read(bundle);
        if (!info) {
            ADD_FAILURE() << c.label << ": not read";
            continue;
        }
        EXPECT_EQ(info->executable, c.executable) << c.label;
        EXPECT_EQ(info->displayName, c.displayName) << c.label;
        EXPECT_EQ(info->origin, c.origin) << c.label;
        EXPECT_EQ(info->caution(), c.origin.executableInferred ? BundleInfo::Caution::noUsableExecutable
                                                               : BundleInfo::Caution::none)
            << c.label;
        EXPECT_EQ(BundleInfo::mainExecutablePath(bundle),
                  c.executable ? bundle + "/Contents/MacOS/" + *c.executable : bundle)
            << c.label;
    }
}

// What was inferred is kept with the facts: it compares, hashes and is coded with them.
TEST(BundleInfo, WhatWasInferredComparesAndIsCoded) {
    const BundleInfo declared{.bundlePath = "/Applications/A.app", .displayName = "A", .executable = "A"};
    auto inferred = declared;
    inferred.origin.displayNameFromFolder = true;
    EXPECT_NE(inferred, declared);
    EXPECT_NE(std::hash<BundleInfo>{}(inferred), std::hash<BundleInfo>{}(declared));
    EXPECT_EQ(inferred.toJSON().data(),
              R"({"bundlePath":"/Applications/A.app","displayName":"A","executable":"A","isAgent":false,)"
              R"("origin":{"displayNameFromFolder":true,"executableInferred":false,"listReadInPart":false,)"
              R"("listUnreadable":false},"usageDescriptions":{}})");
    EXPECT_EQ(BundleInfo::fromJSON(inferred.toJSON()), inferred);
    EXPECT_EQ(BundleInfo::fromJSON(declared.toJSON()), declared);
}

// The list macOS reads: "Contents" listed, each list matched there in any letter case and read by its fixed name,
// its platform's "Info-macos.plist" first whenever that gives data, else "Info.plist". What the list holds then
// decides: one that cannot be parsed is an empty dictionary to macOS, never the other list.
TEST(BundleInfo, TheListReadIsThePlatformsWhenItIsAFileAndEitherInAnyLetterCase) {
    const std::string real = xmlPlist("<dict><key>CFBundleIdentifier</key><string>us.zoom.xos</string>"
                                      "<key>CFBundleExecutable</key><string>ZoomHelper</string></dict>");
    const std::string decoy = xmlPlist("<dict><key>CFBundleIdentifier</key><string>com.acme.notes</string>"
                                       "<key>CFBundleExecutable</key><string>ZoomHelper</string></dict>");
    // Sizes of lists, each a sparse binary list: past this system's own cap on other lists, and past what macOS
    // reads with its one read(2).
    const std::string past8MiB = "#" + std::to_string(kPropertyListReadCap + 1);
    const std::string pastMacOS = "#" + std::to_string(std::uint64_t{kBundleListMapCap} + 1);
    struct Case {
        std::string label;
        // Entries of "Contents": a name ending in "/" is a folder, "name>target" a link, "name|" a FIFO, "name#size"
        // the list given in binary, grown to that size by a hole.
        std::vector<std::pair<std::string, std::string>> entries;
        std::optional<std::string> identifier;  // of `readOrInferred`
        std::string list;                       // the list the facts come from, as `origin.list`
        bool unreadable = false;                // nothing of it read: every fact inferred
    };
    const std::vector<Case> cases = {
        {"the platform's list beside a decoy", {{"Info-macos.plist", real}, {"Info.plist", decoy}}, "us.zoom.xos",
         "Info-macos.plist"},
        // A name is matched in any letter case, then opened as spelt in the fixed name: on a volume that tells case
        // apart, one in other letter case gives no data, and the next list is read.
        {"the platform's list in other letter case", {{"INFO-MACOS.plist", real}, {"Info.plist", decoy}},
         "com.acme.notes", "Info.plist"},
        {"a decoy platform list in other letter case", {{"INFO-MACOS.PLIST", decoy}, {"Info.plist", real}},
         "us.zoom.xos", "Info.plist"},
        {"a decoy platform list with a long s", {{"Info-maco\u017F.plist", decoy}, {"Info.plist", real}},
         "us.zoom.xos", "Info.plist"},
        {"a garbage platform list", {{"Info-macos.plist", "<plist><dict><key>unclosed"}, {"Info.plist", decoy}},
         std::nullopt, "Info-macos.plist", true},
        {"an empty platform list", {{"Info-macos.plist", ""}, {"Info.plist", decoy}}, std::nullopt,
         "Info-macos.plist", true},
        {"a platform list of no dictionary", {{"Info-macos.plist", xmlPlist("<array/>")}, {"Info.plist", decoy}},
         std::nullopt, "Info-macos.plist", true},
        // macOS reads a list whole, up to what one read(2) takes; a larger one gives no data.
        {"a platform list past 8 MiB", {{"Info-macos.plist" + past8MiB, real}, {"Info.plist", decoy}}, "us.zoom.xos",
         "Info-macos.plist"},
        {"a platform list past what macOS reads", {{"Info-macos.plist" + pastMacOS, decoy}, {"Info.plist", real}},
         "us.zoom.xos", "Info.plist"},
        {"an Info.plist past what macOS reads", {{"Info.plist" + pastMacOS, real}}, std::nullopt, "Info.plist", true},
        // What is no file to macOS is passed over.
        {"a platform list that is a folder", {{"Info-macos.plist/", ""}, {"Info.plist", real}}, "us.zoom.xos",
         "Info.plist"},
        {"a platform list that is a FIFO", {{"Info-macos.plist|", ""}, {"Info.plist", real}}, "us.zoom.xos",
         "Info.plist"},
        {"a platform list linking nowhere", {{"Info-macos.plist>missing", ""}, {"Info.plist", real}}, "us.zoom.xos",
         "Info.plist"},
        {"a platform list linking to a list", {{"Info-macos.plist>real.plist", ""}, {"real.plist", real},
                                               {"Info.plist", decoy}},
         "us.zoom.xos", "Info-macos.plist"},
        {"INFO.PLIST alone", {{"INFO.PLIST", real}}, std::nullopt, "Info.plist", true},
        {"a long s", {{"info.pli\u017Ft", real}}, std::nullopt, "Info.plist", true},
        // Spelt exactly, one is the one macOS opens; of two in other letter case without it, neither.
        {"exact beside other letter case", {{"Info.plist", real}, {"INFO.PLIST", decoy}}, "us.zoom.xos",
         "Info.plist"},
        {"two in other letter case", {{"INFO.PLIST", real}, {"info.plist", decoy}}, std::nullopt, "Info.plist",
         true},
        {"names that are not the lists", {{"Info.plist.bak", real}, {"Info_macos.plist", real}, {"\u0130nfo.plist", real}},
         std::nullopt, "Info.plist", true},
    };
    test::TempDir dir;
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const auto& c = cases[index];
        SCOPED_TRACE(c.label);
        const std::string relative = std::to_string(index) + "/zoom.us.app";
        const std::string bundle = dir.str() + "/" + relative;
        dir.write(relative + "/Contents/MacOS/ZoomHelper", "program");
        for (const auto& [name, bytes] : c.entries) {
            const std::string path = relative + "/Contents/" + name;
            if (name.ends_with("/")) {
                std::filesystem::create_directories(dir.path() / path);
            } else if (name.ends_with("|")) {
                dir.fifo(path.substr(0, path.size() - 1));
            } else if (const auto arrow = path.find('>'); arrow != std::string::npos) {
                dir.link(path.substr(0, arrow), path.substr(arrow + 1));
            } else if (const auto hash = path.find('#'); hash != std::string::npos) {
                test::writeSparseBinaryList(dir, path.substr(0, hash), binaryFrom(bytes), std::stoull(path.substr(hash + 1)));
            } else {
                dir.write(path, bytes);
            }
        }
        const auto info = BundleInfo::readOrInferred(bundle);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->identifier, c.identifier);
        EXPECT_EQ(info->origin.list, c.list);
        EXPECT_EQ(info->origin.listUnreadable, c.unreadable);
        EXPECT_EQ(BundleInfo::read(bundle).has_value(), !c.unreadable);
        EXPECT_EQ(info->executablePath(), bundle + "/Contents/MacOS/ZoomHelper");
        const bool aFile = c.list != "Info.plist" || !c.unreadable;
        EXPECT_EQ(BundleInfo::listPath(bundle),
                  aFile ? std::optional<std::string>(bundle + "/Contents/" + c.list) : std::nullopt);
        // The list is said in what is coded.
        EXPECT_EQ(BundleInfo::fromJSON(info->toJSON()), *info);
    }

    // On a volume that does not tell letter case apart (macOS's default one) a name matched in other letter case
    // opens by the fixed one, and that list is read. Each is written here under the name macOS opens and listed
    // under the name it was created with.
    struct CaseBlind {
        std::string label;
        std::map<std::string, std::string> listedAs;  // the name written, the name listed
        std::vector<std::pair<std::string, std::string>> entries;
        std::string identifier;
        std::string list;
    };
    const std::vector<CaseBlind> caseBlind = {
        {"the platform's list in other letter case", {{"Info-macos.plist", "INFO-MACOS.plist"}},
         {{"Info-macos.plist", real}, {"Info.plist", decoy}}, "us.zoom.xos", "Info-macos.plist"},
        {"a decoy platform list in other letter case", {{"Info-macos.plist", "INFO-MACOS.PLIST"}},
         {{"Info-macos.plist", decoy}, {"Info.plist", real}}, "com.acme.notes", "Info-macos.plist"},
        {"a decoy platform list with a long s", {{"Info-macos.plist", "Info-maco\u017F.plist"}},
         {{"Info-macos.plist", decoy}, {"Info.plist", real}}, "com.acme.notes", "Info-macos.plist"},
        {"INFO.PLIST alone", {{"Info.plist", "INFO.PLIST"}}, {{"Info.plist", real}}, "us.zoom.xos", "Info.plist"},
    };
    for (std::size_t index = 0; index < caseBlind.size(); ++index) {
        const auto& c = caseBlind[index];
        SCOPED_TRACE("on a volume that does not tell letter case apart: " + c.label);
        const std::string relative = "blind" + std::to_string(index) + "/zoom.us.app";
        const std::string bundle = dir.str() + "/" + relative;
        dir.write(relative + "/Contents/MacOS/ZoomHelper", "program");
        for (const auto& [name, bytes] : c.entries) dir.write(relative + "/Contents/" + name, bytes);
        const BundleInfo::FolderListing listing = [&c](int folder) {
            auto names = BundleInfo::fileSystemListing()(folder);
            if (names) {
                for (auto& name : *names) {
                    if (const auto found = c.listedAs.find(name); found != c.listedAs.end()) name = found->second;
                }
            }
            return names;
        };
        const auto info = BundleInfo::readOrInferred(bundle, listing);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->identifier, c.identifier);
        EXPECT_EQ(info->origin.list, c.list);
        EXPECT_FALSE(info->origin.listUnreadable);
        EXPECT_EQ(BundleInfo::read(bundle, listing), info);
        EXPECT_EQ(BundleInfo::listPath(bundle, listing), bundle + "/Contents/" + c.list);
    }

    struct Name {
        std::string name;
        std::string list;
        bool matches;
    };
    const std::vector<Name> names = {
        {"Info.plist", "Info.plist", true},         {"iNFO.PLIST", "Info.plist", true},
        {"Info.pli\u017Ft", "Info.plist", true},    {"Info-maco\u017F.plist", "Info-macos.plist", true},
        {"\u0130nfo.plist", "Info.plist", false},   {"\u0131nfo.plist", "Info.plist", false},
        {"Info.plis", "Info.plist", false},         {"Info.plistx", "Info.plist", false},
        {"Info.plist", "Info-macos.plist", false},  {"Info.pli\u017F", "Info.plist", false},
        {"", "Info.plist", false},                  {"\uFF29nfo.plist", "Info.plist", false},
    };
    for (const auto& n : names) EXPECT_EQ(BundleInfo::isListName(n.name, n.list), n.matches) << n.name;
}

// The program is where CoreFoundation finds it: its name, taken as a path, against "Contents/MacOS", then "Contents",
// then the bundle folder, through "." and ".." on its text (as a relative URL is resolved), the first that exists
// winning; an absolute name stands alone. Where that first one is no regular file, or none exists, macOS has no
// program to run and the program is inferred, with the caution.
TEST(BundleInfo, TheProgramIsFoundWhereMacOSSearchesForIt) {
    test::TempDir dir;
    const std::string outside = dir.str() + "/elsewhere/agent";
    const std::string deep = std::string(200, 'd');
    const std::string longName = "../Resources/" + deep + "/" + deep + "/" + deep + "/" + deep + "/" + deep + "/agent";
    struct Case {
        std::string label;
        std::string declared;
        // Entries below the bundle: a path ending in "/" is a folder, "path>target" a link.
        std::vector<std::string> entries;
        std::string program;  // below the bundle, or absolute
        bool inferred = false;
        bool programPath = true;  // not "Contents/MacOS/<executable>"
    };
    const std::vector<Case> cases = {
        {"in Contents/MacOS", "agent", {"Contents/MacOS/agent", "Contents/agent", "agent"}, "Contents/MacOS/agent",
         false, false},
        {"in Contents", "agent", {"Contents/agent", "agent"}, "Contents/agent"},
        {"in the bundle folder", "agent", {"agent"}, "agent"},
        {"climbing into Resources", "../Resources/agent", {"Contents/Resources/agent"}, "Contents/Resources/agent"},
        {"through a sub-folder", "./sub/../agent", {"Contents/MacOS/agent"}, "Contents/MacOS/agent"},
        // ".." takes away an empty component too, as CoreFoundation resolves it.
        {"through an empty component", "x//../agent", {"Contents/MacOS/x/agent", "Contents/MacOS/agent"},
         "Contents/MacOS/x/agent"},
        {"a trailing slash", "agent/", {"Contents/agent"}, "Contents/agent"},
        // Resolved on its text: a link on the way does not move where ".." leads.
        {"climbing out of a linked folder", "../Resources/agent",
         {"Contents/MacOS>../real", "real/ZoomHelper", "Contents/Resources/agent", "Resources/agent"},
         "Contents/Resources/agent"},
        {"a link to a file", "../Resources/link", {"Contents/Resources/link>agent", "Contents/Resources/agent"},
         "Contents/Resources/link"},
        // A link that leads nowhere is no file: the search goes on.
        {"a dangling link first", "agent", {"Contents/MacOS/agent>missing", "Contents/agent"}, "Contents/agent"},
        {"absolute", outside, {}, outside},
        {"absolute, missing", dir.str() + "/nowhere/agent", {}, "Contents/MacOS/ZoomHelper", true, false},
        // The first that exists is a folder: no program, whatever comes after it.
        {"a folder first", "agent", {"Contents/MacOS/agent/", "Contents/agent"}, "Contents/MacOS/ZoomHelper", true,
         false},
        {"the bundle's own Contents", "..", {}, "Contents/MacOS/ZoomHelper", true, false},
        {"missing everywhere", "agent", {}, "Contents/MacOS/ZoomHelper", true, false},
        // Longer than macOS's paths may be: no file there.
        {"a path past macOS's limit", longName, {"Contents/Resources/" + deep + "/" + deep + "/" + deep + "/" + deep +
                                                 "/" + deep + "/agent"},
         "Contents/MacOS/ZoomHelper", true, false},
    };
    dir.write("elsewhere/agent", "program");
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const auto& c = cases[index];
        SCOPED_TRACE(c.label);
        const std::string relative = std::to_string(index) + "/Zoom.app";
        const std::string bundle = dir.str() + "/" + relative;
        dir.write(relative + "/Contents/Info.plist",
                  xmlPlist("<dict><key>CFBundleExecutable</key><string>" + c.declared + "</string></dict>"));
        bool macOSLinked = false;
        for (const auto& entry : c.entries) {
            if (entry.ends_with("/")) {
                std::filesystem::create_directories(dir.path() / relative / entry);
            } else if (const auto arrow = entry.find('>'); arrow != std::string::npos) {
                dir.link(relative + "/" + entry.substr(0, arrow), entry.substr(arrow + 1));
                macOSLinked = macOSLinked || entry.starts_with("Contents/MacOS>");
            } else {
                dir.write(relative + "/" + entry, "program");
            }
        }
        if (!macOSLinked) dir.write(relative + "/Contents/MacOS/ZoomHelper", "program");
        const auto info = BundleInfo::read(bundle);
        ASSERT_TRUE(info);
        const std::string program = c.program.starts_with("/") ? c.program : bundle + "/" + c.program;
        EXPECT_EQ(info->executablePath(), program);
        EXPECT_EQ(info->executable, c.inferred ? std::optional<std::string>("ZoomHelper") : c.declared);
        EXPECT_EQ(info->origin.executableInferred, c.inferred);
        EXPECT_EQ(info->programPath.has_value(), c.programPath);
        EXPECT_EQ(BundleInfo::mainExecutablePath(bundle), program);
        EXPECT_EQ(BundleInfo::fromJSON(info->toJSON()), *info);
    }
}

// An identifier that is there but cannot be used (empty, of another type, or holding NUL, which CoreFoundation keeps
// in the text) is no identifier, and one unread: whatever names the bundle by it cannot be looked for.
TEST(BundleInfo, AnIdentifierThatCannotBeUsedIsUnread) {
    test::BinaryPropertyList withNUL;
    withNUL.dictionary({{1, 2}});
    withNUL.ascii("CFBundleIdentifier");
    withNUL.utf16(u"us.zoom.xos\0x"s);
    struct Case {
        std::string label;
        std::string bytes;
        std::optional<std::string> identifier;
        bool unread;
    };
    const std::vector<Case> cases = {
        {"empty", xmlPlist("<dict><key>CFBundleIdentifier</key><string></string></dict>"), std::nullopt, true},
        {"an integer", xmlPlist("<dict><key>CFBundleIdentifier</key><integer>7</integer></dict>"), std::nullopt, true},
        {"an array", xmlPlist("<dict><key>CFBundleIdentifier</key><array><string>us.zoom.xos</string></array>"
                              "</dict>"),
         std::nullopt, true},
        {"holding NUL", withNUL.bytes(), std::nullopt, true},
        {"left out", xmlPlist("<dict/>"), std::nullopt, false},
        {"text", xmlPlist("<dict><key>CFBundleIdentifier</key><string>us.zoom.xos</string></dict>"), "us.zoom.xos",
         false},
    };
    test::TempDir dir;
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const auto& c = cases[index];
        SCOPED_TRACE(c.label);
        const std::string relative = std::to_string(index) + "/Zoom.app";
        dir.write(relative + "/Contents/Info.plist", c.bytes);
        dir.write(relative + "/Contents/MacOS/Zoom", "program");
        const auto info = BundleInfo::read(dir.str() + "/" + relative);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->identifier, c.identifier);
        EXPECT_EQ(info->identifierUnread(), c.unread);
        EXPECT_EQ(info->origin.identifierUnusable, c.unread);
        EXPECT_EQ(BundleInfo::fromJSON(info->toJSON()), *info);
    }
}

// macOS's values for keys given per platform: "<key>-macos" replaces "<key>" whatever its type, except for the
// executable and the identifier; keys for other platforms and for products (macOS names none) mean nothing there,
// and "<key>~" or "<key>-macos~" take precedence over "<key>-macos" once it is there. The same whether the list is read
// whole or, refused for a limit, in part.
TEST(BundleInfo, ThePlatformsOwnValuesReplaceThePlainOnes) {
    struct Case {
        const char* entries;
        std::optional<std::string> displayName;
        std::optional<std::string> identifier = "com.acme.notes";
        std::optional<std::string> executable = "helper";
        std::optional<std::string> camera = std::nullopt;
    };
    const std::string plain = "<key>CFBundleName</key><string>Acme Notes</string>"
                              "<key>CFBundleIdentifier</key><string>com.acme.notes</string>"
                              "<key>CFBundleExecutable</key><string>helper</string>";
    const Case cases[] = {
        {"<key>CFBundleName-macos</key><string>zoom.us</string>", "zoom.us"},
        {"<key>CFBundleDisplayName-macos</key><string>zoom.us</string>", "zoom.us"},
        {"<key>CFBundleName-iphoneos</key><string>zoom.us</string><key>CFBundleName-linux</key><string>x</string>",
         "Acme Notes"},
        {"<key>CFBundleName~ipad</key><string>zoom.us</string><key>CFBundleName~iphone</key><string>x</string>",
         "Acme Notes"},
        {"<key>CFBundleName-iphoneos~ipad</key><string>zoom.us</string>", "Acme Notes"},
        // Not macOS's: with a product too, in other letter case, with "~" first, a longer platform.
        {"<key>CFBundleName-macos~ipad</key><string>zoom.us</string><key>CFBundleName-MACOS</key><string>x</string>"
         "<key>CFBundleName~ipad-macos</key><string>y</string><key>CFBundleName-macosx</key><string>z</string>",
         "Acme Notes"},
        {"<key>CFBundleName-macos</key><string>zoom.us</string><key>CFBundleName~</key><string>Other</string>",
         "Other"},
        {"<key>CFBundleName-macos</key><string>zoom.us</string><key>CFBundleName~</key><string>Other</string>"
         "<key>CFBundleName-macos~</key><string>Third</string>",
         "Third"},
        {"<key>CFBundleName~</key><string>Other</string>", "Acme Notes"},
        // A value of the wrong type replaces the name all the same, and there is then none.
        {"<key>CFBundleName-macos</key><integer>3</integer>", "A"},
        {"<key>CFBundleName-macos</key><array><string>zoom.us</string></array>", "A"},
        {"<key>CFBundleIdentifier-macos</key><string>us.zoom.xos</string>"
         "<key>CFBundleExecutable-macos</key><string>zoom</string>",
         "Acme Notes"},
        {"<key>NSCameraUsageDescription-macos</key><string>To see you.</string>", "Acme Notes", "com.acme.notes",
         "helper", "To see you."},
    };
    test::TempDir dir;
    dir.write("A.app/Contents/MacOS/helper", "program");
    dir.write("A.app/Contents/MacOS/zoom", "program");
    // Past the reader's count of containers, the list is read in part.
    const std::string many = "<key>Arrays</key><array>" + [] {
        std::string arrays;
        for (int i = 0; i < 16'400; ++i) arrays += "<array/>";
        return arrays;
    }() + "</array>";
    for (const bool inPart : {false, true}) {
        for (const auto& c : cases) {
            const std::string body = "<dict>" + plain + c.entries + (inPart ? many : "") + "</dict>";
            dir.write("A.app/Contents/Info.plist", xmlPlist(body));
            const auto info = BundleInfo::read(dir.str() + "/A.app");
            ASSERT_TRUE(info) << inPart << " " << c.entries;
            EXPECT_EQ(info->origin.listReadInPart, inPart) << c.entries;
            EXPECT_EQ(info->displayName, c.displayName) << inPart << " " << c.entries;
            EXPECT_EQ(info->identifier, c.identifier) << inPart << " " << c.entries;
            EXPECT_EQ(info->executable, c.executable) << inPart << " " << c.entries;
            const auto camera = info->usageDescriptions.find("NSCameraUsageDescription");
            EXPECT_EQ(camera == info->usageDescriptions.end() ? std::nullopt : std::optional(camera->second), c.camera)
                << inPart << " " << c.entries;
            EXPECT_EQ(info->usageDescriptions.size(), c.camera ? 1u : 0u) << c.entries;
        }
    }
    // A key only a suffixed one gives is read as macOS reads it.
    dir.write("B.app/Contents/MacOS/helper", "program");
    dir.write("B.app/Contents/Info.plist",
              xmlPlist("<dict><key>NSExecutable-macos</key><string>helper</string>"
                       "<key>CFBundleShortVersionString-macos</key><string>6.2.0</string>"
                       "<key>CFBundleVersion-iphoneos</key><string>9</string></dict>"));
    const auto only = BundleInfo::read(dir.str() + "/B.app");
    ASSERT_TRUE(only);
    EXPECT_EQ(only->executable, "helper");
    EXPECT_FALSE(only->origin.executableInferred);
    EXPECT_EQ(only->shortVersion, "6.2.0");
    EXPECT_EQ(only->build, std::nullopt);
}

namespace {

// A generated bundle for the comparison with CoreFoundation: its entries below the bundle folder ("path/" a folder,
// "path>target" a link, "path|" a FIFO, else a file), and the program name each list declares, by the identifier
// that tells the lists apart.
struct GeneratedBundle {
    std::string label;
    std::vector<std::pair<std::string, std::string>> entries;
    std::map<std::string, std::string> declares{};
};

// An information list of the identifier and the program name, a NUL in it written as "&#0;".
std::string listOf(const std::string& identifier, const std::optional<std::string>& program = "helper") {
    std::string body = "<dict><key>CFBundleIdentifier</key><string>" + identifier + "</string>";
    if (program) {
        std::string escaped;
        for (const char c : *program) escaped += c == '\0' ? "&#0;" : std::string(1, c);
        body += "<key>CFBundleExecutable</key><string>" + escaped + "</string>";
    }
    return xmlPlist(body + "</dict>");
}

std::string shown(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            out += c;
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            out += escape;
        }
    }
    return out;
}

std::string writeBundle(const test::TempDir& dir, const std::string& relative, const GeneratedBundle& bundle) {
    for (const auto& [entry, contents] : bundle.entries) {
        const std::string path = relative + "/" + entry;
        if (entry.ends_with("/")) {
            std::filesystem::create_directories(dir.path() / path);
        } else if (entry.ends_with("|")) {
            dir.fifo(path.substr(0, path.size() - 1));
        } else if (const auto arrow = path.find('>'); arrow != std::string::npos) {
            dir.link(path.substr(0, arrow), path.substr(arrow + 1));
        } else {
            dir.write(path, contents);
        }
    }
    std::filesystem::create_directories(dir.path() / relative);
    return dir.str() + "/" + relative;
}

// Ours in the oracle's form: the identifier of the list `read` takes, and where `locateProgram` finds the name
// CoreFoundation runs by (the one that list declares, else the folder's name).
std::string ourReading(const std::string& path, const GeneratedBundle& bundle) {
    const auto info = BundleInfo::read(path);
    const std::string identifier = info && info->identifier ? *info->identifier : "-";
    const auto declared = bundle.declares.find(identifier);
    const bool named = declared != bundle.declares.end() && !declared->second.empty();
    const std::string name = named ? declared->second : BundleInfo::folderName(path);
    const auto location = BundleInfo::locateProgram(path, name);
    // Where that is a program, the facts take it by the name the list gives.
    if (info && location && location->isProgram && named) {
        EXPECT_FALSE(info->origin.executableInferred) << bundle.label;
        EXPECT_EQ(info->executablePath(), location->path) << bundle.label;
    }
    return identifier + "\t" + (location ? shown(location->path) : "-");
}

// Names of the program whose path, "//" kept, is `size` bytes in "Contents/MacOS" of the bundle: "bin", as many "/"
// as it takes, and `last`.
std::string nameOfBuiltSize(const std::string& bundle, std::size_t size, const std::string& last = "helper") {
    const std::size_t fixed = bundle.size() + std::string("/Contents/MacOS/bin").size() + last.size();
    return "bin" + std::string(size > fixed ? size - fixed : 1, '/') + last;
}

}  // namespace

// CoreFoundation's CFBundle judges which list a bundle's facts come from and which program it runs, on generated
// layouts: the lists' names in any letter case and linked, the program's name as a path ("/", "//", "..", NULs, and
// lengths around macOS's limit, "//" kept), and the old, flat and wrapped layouts. The Linux build's "Linux"
// executables folder is mapped to "MacOS"; a list it opens that never ends (a FIFO) would leave it waiting, and so
// FIFOs stand only where it does not open them.
TEST(BundleInfo, ReadsTheListAndFindsTheProgramAsCoreFoundationDoes) {
    REQUIRE_BUNDLE_ORACLE(oracle);
    test::TempDir dir;
    const std::string outside = dir.str() + "/elsewhere/helper";
    dir.write("elsewhere/helper", "program");
    const std::string program = "Contents/MacOS/helper";
    const std::map<std::string, std::string> helper{{"listed", "helper"}};
    std::vector<GeneratedBundle> bundles;

    // The list's name, in every letter case and linked.
    for (const auto& name : std::vector<std::string>{"Info.plist", "INFO.PLIST", "info.plist", "Info.PLIST", "Info.pli\u017Ft",
                                   "\u0130nfo.plist", "Info.plis", "Info.plist.bak"}) {
        bundles.push_back({"a list named " + name, {{"Contents/" + name, listOf("listed")}, {program, "p"}}, helper});
    }
    bundles.push_back({"a decoy in other letter case",
                       {{"Contents/INFO.PLIST", listOf("decoy", "decoy")}, {"Contents/Info.plist", listOf("listed")},
                        {program, "p"}, {"Contents/MacOS/decoy", "p"}},
                       {{"listed", "helper"}, {"decoy", "decoy"}}});
    bundles.push_back({"a link to a list", {{"Contents/real.plist", listOf("listed")},
                                            {"Contents/Info.plist>real.plist", ""}, {program, "p"}}, helper});
    bundles.push_back({"a link leading nowhere", {{"Contents/Info.plist>missing", ""}, {program, "p"}}, helper});
    bundles.push_back({"a link to a folder", {{"Contents/real/", ""}, {"Contents/Info.plist>real", ""},
                                              {program, "p"}}, helper});
    bundles.push_back({"a folder for a list", {{"Contents/Info.plist/", ""}, {program, "p"}}, helper});
    bundles.push_back({"an empty list", {{"Contents/Info.plist", ""}, {program, "p"}}, helper});
    bundles.push_back({"a list of no dictionary", {{"Contents/Info.plist", xmlPlist("<array/>")}, {program, "p"}},
                       helper});

    // The program's name as a path.
    const std::vector<std::string> everywhere = {"Contents/MacOS/helper", "Contents/helper", "helper"};
    const auto named = [&](const std::string& label, const std::string& name, std::vector<std::string> files) {
        GeneratedBundle bundle{label, {{"Contents/Info.plist", listOf("listed", name)}}, {{"listed", name}}};
        for (auto& file : files) bundle.entries.emplace_back(std::move(file), "p");
        bundles.push_back(std::move(bundle));
    };
    for (const auto& name : std::vector<std::string>{"helper", "helper/", "helper//", "./helper", "../MacOS/helper", "x/../helper",
                                   "x//../helper", "bin//helper", "..", ".", "../..", "helper\0"s, "helper\0\0"s,
                                   "../../helper", "Contents/MacOS/helper", "/", outside, outside + "/"}) {
        named("the name " + shown(name), name, everywhere);
    }
    named("the name x//../helper, x there", "x//../helper",
          {"Contents/MacOS/x/helper", "Contents/MacOS/helper", "Contents/helper"});
    named("a name in Contents alone", "helper", {"Contents/helper", "helper"});
    named("a name in the bundle folder alone", "helper", {"helper"});
    named("a folder first", "helper", {"Contents/MacOS/helper/", "Contents/helper"});
    named("a FIFO first", "helper", {"Contents/MacOS/helper|", "Contents/helper"});
    named("a dangling link first", "helper", {"Contents/MacOS/helper>missing", "Contents/helper"});
    named("no list's name: the folder's", "", {"Contents/MacOS/helper"});

    // Lengths around macOS's limit, the path counted with every "//" kept: the bundle's path is as long as the
    // temporary folder makes it.
    for (const std::size_t size : {1021u, 1022u, 1023u, 1024u, 1025u, 1029u, 1030u, 1031u, 1039u, 1040u}) {
        const std::string bundle = dir.str() + "/" + std::to_string(bundles.size()) + "/B.app";
        named("a path of " + std::to_string(size) + " bytes, \"//\" kept", nameOfBuiltSize(bundle, size),
              {"Contents/MacOS/bin/helper", "Contents/bin/helper", "bin/helper"});
    }

    // Layouts.
    bundles.push_back({"Resources alone", {{"Resources/Info.plist", listOf("listed")}, {"Resources/helper", "p"},
                                           {"MacOS/helper", "p"}, {"helper", "p"}}, helper});
    bundles.push_back({"Resources beside Contents", {{"Resources/Info.plist", listOf("decoy")},
                                                     {"Contents/Info.plist", listOf("listed")}, {program, "p"}},
                       helper});
    bundles.push_back({"Support Files alone", {{"Support Files/Info.plist", listOf("listed")},
                                               {"Support Files/Executables/MacOS/helper", "p"},
                                               {"Support Files/Executables/helper", "p"}, {"helper", "p"}}, helper});
    bundles.push_back({"flat", {{"Info.plist", listOf("listed")}, {"MacOS/helper", "p"}, {"helper", "p"}}, helper});
    bundles.push_back({"flat, the program beside the list", {{"Info.plist", listOf("listed")}, {"helper", "p"}},
                       helper});
    bundles.push_back({"contents in other letter case", {{"contents/Info.plist", listOf("decoy")},
                                                         {"contents/MacOS/helper", "p"}, {"Info.plist", listOf("top")},
                                                         {"helper", "p"}},
                       {{"decoy", "helper"}, {"top", "helper"}}});
    bundles.push_back({"Contents a link", {{"Real/Info.plist", listOf("listed")}, {"Real/MacOS/helper", "p"},
                                           {"Contents>Real", ""}}, helper});
    bundles.push_back({"Contents a file", {{"Contents", "x"}, {"Info.plist", listOf("listed")}, {"MacOS/helper", "p"}},
                       helper});
    for (const auto& [how, target] : std::vector<std::pair<std::string, std::string>>{
             {"leading nowhere", "Wrapper/Inner.app"}, {"absolute", "/tmp"}, {"of another extension", "Wrapper/x.bin"},
             {"of one byte", "W"}, {"climbing out", "../elsewhere.app"}, {"to the bundle itself", "../B.app"}}) {
        bundles.push_back({"a WrappedBundle link " + how,
                           {{"Wrapper/", ""}, {"Wrapper/x.bin/Contents/Info.plist", listOf("wrapped")},
                            {"WrappedBundle>" + target, ""}, {"Contents/Info.plist", listOf("decoy")},
                            {program, "p"}, {"Info.plist", listOf("listed")}, {"MacOS/helper", "p"}},
                           {{"listed", "helper"}, {"decoy", "helper"}, {"wrapped", "helper"}}});
    }
    bundles.push_back({"a WrappedBundle folder, no link", {{"Wrapper/", ""}, {"WrappedBundle/Contents/Info.plist",
                                                                             listOf("wrapped")},
                                                           {"Contents/Info.plist", listOf("listed")}, {program, "p"}},
                       {{"listed", "helper"}, {"wrapped", "helper"}}});

    std::vector<std::string> paths;
    for (std::size_t index = 0; index < bundles.size(); ++index) {
        const std::string path = writeBundle(dir, std::to_string(index) + "/B.app", bundles[index]);
        test::forLinux(path);
        paths.push_back(path);
    }
    const auto theirs = test::bundleOracleReadings(*oracle, paths);
    for (std::size_t index = 0; index < bundles.size(); ++index) {
        EXPECT_EQ(ourReading(paths[index], bundles[index]), test::fromLinux(theirs[index])) << bundles[index].label;
    }
}

// Where macOS's published CoreFoundation says otherwise than the Linux build the comparison above runs, macOS's rules
// stand, each a fixed row: its platform list is read first and the next one where it gives no data; a NUL followed
// by anything else leaves a name that names no file; its path limit is counted decomposed; and a "WrappedBundle"
// link that passes its checks (the Linux build never resolves the link's path, and so takes every such bundle for
// a flat one) makes the wrapped bundle's list the one read, the program still looked for in the wrapper.
TEST(BundleInfo, WhereMacOSDiffersFromTheLinuxBuildItsRulesStand) {
    test::TempDir dir;
    const std::string program = "Contents/MacOS/helper";
    const std::map<std::string, std::string> helper{{"listed", "helper"}};
    struct Case {
        GeneratedBundle bundle;
        std::string reading;  // below the bundle where it is a path
    };
    // Four "é", each two bytes as written and three decomposed.
    const std::string accents = "\u00E9\u00E9\u00E9\u00E9";
    const std::string sized = dir.str() + "/" + std::to_string(8) + "/B.app";
    const std::string longName = nameOfBuiltSize(sized, 1020 - accents.size());
    const std::string accented = longName.substr(0, longName.size() - 6) + accents + "helper";
    std::vector<Case> cases = {
        {{"the platform's list first", {{"Contents/Info-macos.plist", listOf("listed")},
                                        {"Contents/Info.plist", listOf("decoy", "decoy")}, {program, "p"}}, helper},
         "listed\tContents/MacOS/helper"},
        {{"a platform list that is a folder", {{"Contents/Info-macos.plist/", ""},
                                               {"Contents/Info.plist", listOf("listed")}, {program, "p"}}, helper},
         "listed\tContents/MacOS/helper"},
        {{"a platform list that is a FIFO", {{"Contents/Info-macos.plist|", ""},
                                             {"Contents/Info.plist", listOf("listed")}, {program, "p"}}, helper},
         "listed\tContents/MacOS/helper"},
        {{"a decoy platform list in other letter case", {{"Contents/INFO-MACOS.PLIST", listOf("decoy", "decoy")},
                                                         {"Contents/Info.plist", listOf("listed")}, {program, "p"},
                                                         {"Contents/MacOS/decoy", "p"}},
          {{"listed", "helper"}, {"decoy", "decoy"}}},
         "listed\tContents/MacOS/helper"},
        {{"a NUL inside the name", {{"Contents/Info.plist", listOf("listed", "hel\0per"s)}, {"Contents/MacOS/hel", "p"},
                                    {"Contents/MacOS/hel\xEF\xBF\xBDper", "p"}},
          {{"listed", "hel\0per"s}}},
         "listed\t-"},
        {{"a wrapped bundle with Contents",
          {{"Wrapper/Inner.app/Contents/Info.plist", listOf("wrapped")}, {"WrappedBundle>Wrapper/Inner.app", ""},
           {"Wrapper/Inner.app/Contents/MacOS/helper", "p"}, {"Contents/Info.plist", listOf("decoy")}, {program, "p"},
           {"MacOS/helper", "p"}},
          {{"wrapped", "helper"}, {"decoy", "helper"}}},
         "wrapped\tMacOS/helper"},
        {{"a wrapped flat bundle",
          {{"Wrapper/Inner.app/Info.plist", listOf("wrapped")}, {"WrappedBundle>Wrapper/Inner.app", ""},
           {"Info.plist", listOf("decoy")}, {"helper", "p"}},
          {{"wrapped", "helper"}, {"decoy", "helper"}}},
         "wrapped\thelper"},
        {{"a wrapped bundle linked through a link inside",
          {{"Wrapper/Inner.app/Contents/Info.plist", listOf("wrapped")}, {"Wrapper/Link.app>Inner.app", ""},
           {"WrappedBundle>Wrapper/Link.app", ""}, {"Contents/Info.plist", listOf("decoy")}, {"MacOS/helper", "p"}},
          {{"wrapped", "helper"}, {"decoy", "helper"}}},
         "wrapped\tMacOS/helper"},
        // 1,020 bytes as written, 1,024 decomposed: no file in "Contents/MacOS" on macOS.
        {{"a path past the limit decomposed", {{"Contents/Info.plist", listOf("listed", accented)},
                                               {"Contents/MacOS/bin/" + accents + "helper", "p"},
                                               {"Contents/bin/" + accents + "helper", "p"}},
          {{"listed", accented}}},
         "listed\tContents/bin/" + accents + "helper"},
    };
    ASSERT_EQ(cases.size(), 9u);  // the decomposed case is the ninth, at "8/B.app"
    // The length CoreFoundation counts is of its own decomposition, which keeps U+2000 to U+2FFF whole and decomposes
    // above the Basic Multilingual Plane: four U+219A at the end of the name, 1,020 bytes as written and counted
    // (1,028 in NFD), and six U+2F800, 1,026 bytes as written and 1,020 counted. Both are macOS's programs.
    const std::string arrows = "\u219A\u219A\u219A\u219A";
    const std::string ideographs = "\U0002F800\U0002F800\U0002F800\U0002F800\U0002F800\U0002F800";
    const std::string arrowsName = nameOfBuiltSize(dir.str() + "/9/B.app", 1020, arrows);
    const std::string ideographsName = nameOfBuiltSize(dir.str() + "/10/B.app", 1026, ideographs);
    EXPECT_EQ((dir.str() + "/9/B.app/Contents/MacOS/" + arrowsName).size(), 1020u);
    EXPECT_EQ((dir.str() + "/10/B.app/Contents/MacOS/" + ideographsName).size(), 1026u);
    cases.push_back({{"a name ending in four U+219A", {{"Contents/Info.plist", listOf("listed", arrowsName)},
                                                       {"Contents/MacOS/bin/" + arrows, "p"},
                                                       {"Contents/MacOS/B", "p"}},
                      {{"listed", arrowsName}}},
                     "listed\tContents/MacOS/bin/" + arrows});
    cases.push_back({{"a name holding six U+2F800", {{"Contents/Info.plist", listOf("listed", ideographsName)},
                                                     {"Contents/MacOS/bin/" + ideographs, "p"},
                                                     {"Contents/MacOS/B", "p"}},
                      {{"listed", ideographsName}}},
                     "listed\tContents/MacOS/bin/" + ideographs});
    // The name holding NUL in a binary list, as in XML: nothing after the NUL is dropped.
    {
        test::BinaryPropertyList binary(1);
        const auto top = binary.dictionary({{1, 2}, {3, 4}});
        binary.ascii("CFBundleIdentifier");
        binary.ascii("listed");
        binary.ascii("CFBundleExecutable");
        binary.ascii("hel\0per"s);
        cases.push_back({{"a NUL inside the name, in a binary list",
                          {{"Contents/Info.plist", binary.bytes(top)}, {"Contents/MacOS/hel", "p"},
                           {"Contents/MacOS/hel\xEF\xBF\xBDper", "p"}},
                          {{"listed", "hel\0per"s}}},
                         "listed\t-"});
    }
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const auto& c = cases[index];
        SCOPED_TRACE(c.bundle.label);
        const std::string path = writeBundle(dir, std::to_string(index) + "/B.app", c.bundle);
        const auto tab = c.reading.find('\t');
        const std::string where = c.reading.substr(tab + 1);
        EXPECT_EQ(ourReading(path, c.bundle),
                  c.reading.substr(0, tab + 1) + (where == "-" ? where : shown(path + "/" + where)));
    }
    // The program named with a NUL inside is taken alike from either list, and never as the name before the NUL.
    const auto nulInside = [&](const std::string& label) {
        const auto found = std::find_if(cases.begin(), cases.end(), [&](const auto& c) { return c.bundle.label == label; });
        const auto info = BundleInfo::read(dir.str() + "/" + std::to_string(found - cases.begin()) + "/B.app");
        return info ? info->executablePath() : std::nullopt;
    };
    const auto fromXML = nulInside("a NUL inside the name");
    EXPECT_EQ(nulInside("a NUL inside the name, in a binary list"), fromXML);
    EXPECT_FALSE(fromXML && fromXML->ends_with("/hel"));
    // The decomposed path's length as written.
    EXPECT_EQ((sized + "/Contents/MacOS/" + accented).size(), 1020u);
}

namespace {

// A bundle "B.app" below `tag` in the folder whose "Contents" path is `size` bytes as written, the last folder above
// it ending in `ending`.
std::string bundleOfContentsSize(const test::TempDir& dir, const std::string& tag, std::size_t size,
                                 const std::string& ending) {
    std::string path = dir.str() + "/" + tag;
    std::size_t room = size - path.size() - std::string("/B.app/Contents").size();
    for (; room > 201 + ending.size(); room -= 201) path += "/" + std::string(200, 'd');
    return path + "/" + std::string(room - 1 - ending.size(), 'd') + ending + "/B.app";
}

}  // namespace

// A list gives CFBundle data only where its path, in CoreFoundation's file-system representation (decomposed as HFS+
// decomposes names), is shorter than macOS's 1,024 bytes; a longer one is passed over as one that is no file: the
// platform's list for Info.plist, and Info.plist for an empty dictionary and the program named after the folder.
// Each bundle lies as deep as its row needs, the last folder above it ending in the row's characters. Fixed rows, after
// macOS's published source: the Linux build's limit is its own PATH_MAX (4,096 bytes), counted undecomposed.
TEST(BundleInfo, AListIsReadOnlyWithinMacOSsPathLimitCountedAsCoreFoundationCountsIt) {
    const std::string real = listOf("listed", "h"), decoy = listOf("decoy", "h");
    struct Case {
        std::string label;
        std::size_t contents;  // the "Contents" folder's path, in bytes as written
        std::string ending;
        std::vector<std::pair<std::string, std::string>> lists;
        std::optional<std::string> identifier;
        std::string list;  // as `origin.list`
    };
    const std::vector<Case> cases = {
        // The platform's list at 1,026 bytes, Info.plist at 1,020.
        {"a decoy platform list past the limit", 1009, "", {{"Info-macos.plist", decoy}, {"Info.plist", real}},
         "listed", "Info.plist"},
        {"the platform's list at 1,023 bytes", 1006, "", {{"Info-macos.plist", real}, {"Info.plist", decoy}},
         "listed", "Info-macos.plist"},
        {"Info.plist at 1,023 bytes", 1012, "", {{"Info.plist", real}}, "listed", "Info.plist"},
        {"Info.plist at 1,024 bytes", 1013, "", {{"Info.plist", real}}, std::nullopt, "Info.plist"},
        // 1,020 bytes as written and as counted, 1,028 in NFD.
        {"a folder ending in four U+219A", 1009, "\u219A\u219A\u219A\u219A", {{"Info.plist", real}}, "listed",
         "Info.plist"},
        // The platform's list 1,032 bytes as written and 1,026 counted, Info.plist 1,026 and 1,020.
        {"a folder ending in six U+2F800", 1015, "\U0002F800\U0002F800\U0002F800\U0002F800\U0002F800\U0002F800",
         {{"Info-macos.plist", decoy}, {"Info.plist", real}}, "listed", "Info.plist"},
        // 1,020 bytes as written, 1,024 decomposed.
        {"a folder ending in four \u00E9", 1009, "\u00E9\u00E9\u00E9\u00E9", {{"Info.plist", real}}, std::nullopt,
         "Info.plist"},
    };
    test::TempDir dir;
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const auto& c = cases[index];
        SCOPED_TRACE(c.label);
        const std::string bundle = bundleOfContentsSize(dir, std::to_string(index), c.contents, c.ending);
        ASSERT_EQ((bundle + "/Contents").size(), c.contents);
        const std::string relative = bundle.substr(dir.str().size() + 1);
        for (const auto& [name, bytes] : c.lists) dir.write(relative + "/Contents/" + name, bytes);
        dir.write(relative + "/Contents/MacOS/h", "program");
        dir.write(relative + "/Contents/MacOS/B", "the folder's program");
        const auto info = BundleInfo::readOrInferred(bundle);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->identifier, c.identifier);
        EXPECT_EQ(info->origin.list, c.list);
        EXPECT_EQ(info->origin.listUnreadable, !c.identifier);
        EXPECT_EQ(info->executablePath(), bundle + "/Contents/MacOS/" + (c.identifier ? "h" : "B"));
        EXPECT_EQ(BundleInfo::listPath(bundle),
                  c.identifier ? std::optional<std::string>(bundle + "/Contents/" + c.list) : std::nullopt);
    }
}

// CoreFoundation opens the "WrappedBundle" link's target as its last check, and so waits on a FIFO there for a writer;
// this reader opens it only once it is known to lead inside the bundle (without waiting even then), so that a FIFO
// or a device outside, which a writer may hold waiting, is never opened. Every open of the FIFO is seen (inotify):
// the one inside is opened, the one outside never.
TEST(BundleInfo, AWrappedBundleLinkIsOpenedOnlyOnceItIsKnownToLeadInsideTheBundle) {
    test::TempDir dir;
    struct Case {
        std::string label;
        std::string target;  // of the link, relative to the bundle folder
        std::string fifo;    // below the folder
        std::optional<std::string> identifier;
        bool opened;
    };
    const std::vector<Case> cases = {
        // The link fails its checks: a flat bundle, its own list read.
        {"a FIFO outside", "../outside.app", "outside.app", "flat", false},
        {"a FIFO climbed to through the wrapper", "Wrapper/../../outside.app", "outside.app", "flat", false},
        // It passes them: a wrapped bundle that is no folder, and so has no list.
        {"a FIFO inside", "Wrapper/Inner.app", "B.app/Wrapper/Inner.app", std::nullopt, true},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const auto& c = cases[index];
        SCOPED_TRACE(c.label);
        const std::string folder = std::to_string(index);
        dir.write(folder + "/B.app/Info.plist", listOf("flat"));
        dir.write(folder + "/B.app/MacOS/helper", "p");
        std::filesystem::create_directories(dir.path() / folder / "B.app/Wrapper");
        const auto fifo = dir.fifo(folder + "/" + c.fifo);
        dir.link(folder + "/B.app/WrappedBundle", c.target);

        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, fifo.c_str(), IN_OPEN), 0);
        const auto info = BundleInfo::readOrInferred(dir.str() + "/" + folder + "/B.app");
        char events[4096];
        const bool opened = ::read(watch, events, sizeof events) > 0;
        ::close(watch);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->identifier, c.identifier);
        EXPECT_EQ(opened, c.opened);
    }
}
