#include <gtest/gtest.h>


#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "VeyraCore/Platform/BundleInfo.hpp"
#include "support/AppBundle.hpp"
#include "support/BinaryPropertyList.hpp"
#include "support/PropertyListWriter.hpp"
#include "support/TempDir.hpp"

using namespace veyra;
using namespace std::string_literals;

namespace {

const std::string kSample = std::string(VEYRA_FIXTURES) + "/bundles/Sample.app";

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
    auto binary = BundleInfo::read(dir.str() + "/Binary.app");
    ASSERT_TRUE(binary);
    binary->bundlePath = kSample;
    EXPECT_EQ(*binary, expected);
    EXPECT_EQ(BundleInfo::readContaining(kSample + "/Contents/MacOS/sample"), expected);
}

TEST(BundleInfo, ValuesOfTheWrongTypeCountAsMissing) {
    struct Case { const char* entries; std::optional<std::string> displayName; bool isAgent; };
    const Case cases[] = {
        {"<key>CFBundleName</key><string>Plain</string>", "Plain", false},
        {"<key>CFBundleDisplayName</key><integer>3</integer><key>CFBundleName</key><string>Plain</string>", "Plain",
         false},
        {"<key>LSUIElement</key><true/>", std::nullopt, true},
        {"<key>LSUIElement</key><string>1</string>", std::nullopt, true},
        {"<key>LSUIElement</key><string>true</string>", std::nullopt, false},
        {"<key>LSUIElement</key><string>YES</string>", std::nullopt, false},
        {"<key>LSUIElement</key><integer>1</integer>", std::nullopt, true},
        {"<key>LSUIElement</key><integer>2</integer>", std::nullopt, false},
        {"<key>LSUIElement</key><real>1.0</real>", std::nullopt, true},
        {"<key>LSUIElement</key><false/>", std::nullopt, false},
        {"<key>LSUIElement</key><array/>", std::nullopt, false},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        dir.write("A.app/Contents/Info.plist",
                  xmlPlist(std::string("<dict><key>CFBundleIdentifier</key><integer>7</integer>") + c.entries +
                           "<key>NSCameraUsageDescription</key><integer>1</integer></dict>"));
        const auto info = BundleInfo::read(dir.str() + "/A.app");
        ASSERT_TRUE(info) << c.entries;
        EXPECT_EQ(info->displayName, c.displayName) << c.entries;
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

    // XML holds no NUL character: an XML list holding one is no list, whatever else it declares.
    EXPECT_EQ(BundleInfo::read(dir.str() + "/Fuzzed.app"), std::nullopt);
    const auto wide = BundleInfo::read(dir.str() + "/WideName.app");
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->displayName, std::nullopt);
    EXPECT_EQ(wide->identifier, "com.example");
    // A binary key holding NUL is a key of its own: no name is declared.
    EXPECT_EQ(BundleInfo::read(dir.str() + "/WideKey.app"), BundleInfo{.bundlePath = dir.str() + "/WideKey.app"});
    EXPECT_EQ(BundleInfo::read(dir.str() + "/XMLKey.app"), std::nullopt);
    EXPECT_EQ(BundleInfo::read(dir.str() + "/Executable.app"), std::nullopt);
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

    // The declared text itself is kept as it is.
    test::TempDir dir;
    dir.write("Climb.app/Contents/Info.plist",
              xmlPlist("<dict><key>CFBundleExecutable</key><string>../../../Other.app/Contents/MacOS/X</string></dict>"));
    const auto read = BundleInfo::read(dir.str() + "/Climb.app");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->executable, "../../../Other.app/Contents/MacOS/X");
    EXPECT_EQ(read->executablePath(), std::nullopt);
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
        const BundleInfo expected{.bundlePath = bundle, .displayName = c.displayName, .executable = c.executable};
        EXPECT_EQ(BundleInfo::read(bundle), std::nullopt) << c.bundle;
        EXPECT_TRUE(BundleInfo::isBundle(bundle)) << c.bundle;
        EXPECT_EQ(BundleInfo::readOrInferred(bundle), expected) << c.bundle;
        EXPECT_EQ(BundleInfo::mainExecutablePath(bundle),
                  c.executable ? bundle + "/Contents/MacOS/" + *c.executable : bundle)
            << c.bundle;
    }
    const std::string zoom = dir.str() + "/zoom.us.app";
    EXPECT_EQ(BundleInfo::readOrInferredContaining(zoom + "/Contents/MacOS/helper"),
              (BundleInfo{.bundlePath = zoom, .displayName = "zoom.us", .executable = "zoom.us"}));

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

// Whatever refuses an Info.plist, the bundle keeps the program and the name macOS takes for it; a readable one is
// read as it always was.
TEST(BundleInfo, EveryWayOfRefusingAnInfoPlistLeavesTheBundleItsProgramAndName) {
    test::TempDir dir;
    const test::AppBundle facts{.identifier = "us.zoom.xos", .name = "zoom.us", .shortVersion = "6.2.0",
                                .executable = "zoom.us"};
    const std::string readable = facts.writeTo(dir, "readable/zoom.us.app");
    dir.write("readable/zoom.us.app/Contents/MacOS/zoom.us", "program");
    const BundleInfo declared{.bundlePath = readable, .identifier = "us.zoom.xos", .displayName = "zoom.us",
                              .shortVersion = "6.2.0", .executable = "zoom.us"};
    EXPECT_EQ(BundleInfo::read(readable), declared);
    EXPECT_EQ(BundleInfo::readOrInferred(readable), declared);

    for (const auto& refused : test::refusedInfoPlists(facts)) {
        const std::string bundle = dir.str() + "/" + refused.how + "/zoom.us.app";
        dir.write(refused.how + "/zoom.us.app/Contents/MacOS/zoom.us", "program");
        if (refused.bytes) dir.write(refused.how + "/zoom.us.app/Contents/Info.plist", *refused.bytes);
        EXPECT_EQ(BundleInfo::read(bundle), std::nullopt) << refused.how;
        EXPECT_EQ(BundleInfo::readOrInferred(bundle),
                  (BundleInfo{.bundlePath = bundle, .displayName = "zoom.us", .executable = "zoom.us"}))
            << refused.how;
        EXPECT_EQ(BundleInfo::mainExecutablePath(bundle), bundle + "/Contents/MacOS/zoom.us") << refused.how;
    }
}
