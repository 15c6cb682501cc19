#include "VeyraMac/Checks/PersistenceCheck.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/BinaryPropertyList.hpp"
#include "support/CheckContexts.hpp"
#include "support/TempDir.hpp"

namespace veyra {
namespace {

using test::TempDir;

std::string xmlList(const std::string& entries) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + entries + "</dict>\n</plist>\n";
}

// A binary list with a label and one program argument (bytes as given, a NUL included).
std::string binaryList(const std::string& label, const std::string& argument) {
    test::BinaryPropertyList list;
    const auto top = list.dictionary({{1, 2}, {3, 4}});
    list.ascii("Label");
    list.ascii(label);
    list.ascii("ProgramArguments");
    list.array({5});
    list.ascii(argument);
    return list.bytes(top);
}

struct LaunchFolders {
    TempDir dir;
    std::string home = dir.str() + "/jane";
    std::string agents = home + "/Library/LaunchAgents";
    std::string others = dir.str() + "/janet/Library/LaunchAgents";
    std::string daemons = dir.str() + "/LaunchDaemons";

    PersistenceCheck check() const {
        auto platform = std::make_shared<Platform>();
        platform->home = home;
        return PersistenceCheck({agents, others, dir.str() + "/missing", daemons}, platform);
    }
};

Subject tool() {
    auto subject = test::subjectAt("/Applications/Tool.app/Contents/MacOS/Tool");
    subject.bundlePath = "/Applications/Tool.app";
    subject.bundleID = "com.example.tool";
    return subject;
}

TEST(PersistenceCheckTests, ListsEveryLaunchListThatNamesTheProgramInFolderOrder) {
    const LaunchFolders folders;
    folders.dir.write("jane/Library/LaunchAgents/com.example.updater.plist",
                      xmlList("<key>ProgramArguments</key><array><string>/bin/sh</string><string>-c</string>"
                              "<string>exec /Applications/Tool.app/Contents/MacOS/Tool --background</string></array>\n"));
    folders.dir.write("janet/Library/LaunchAgents/com.example.copy.plist",
                      xmlList("<key>Program</key><string>/Applications/Tool.app/Contents/MacOS/Tool</string>\n"));
    // A label naming the bundle identifier counts even with the program elsewhere.
    folders.dir.write("LaunchDaemons/com.example.tool.helper.plist",
                      binaryList("com.example.tool.helper", "/Library/PrivilegedHelperTools/helper"));
    folders.dir.write("LaunchDaemons/com.other.plist", xmlList("<key>Label</key><string>com.other</string>\n"));

    const auto item = folders.check().run(tool(), test::checkContext(), {});
    EXPECT_EQ(item.key, EvidenceKey("persistence"));
    EXPECT_EQ(item.weight, EvidenceWeight::medium);
    EXPECT_EQ(item.status, EvidenceStatus::info);
    // The other user's folder, whose name begins with the home folder's, is not shortened.
    const std::string hits = "~/Library/LaunchAgents/com.example.updater.plist, " + folders.others +
                             "/com.example.copy.plist, " + folders.daemons + "/com.example.tool.helper.plist";
    EXPECT_EQ(item.summary, "launches automatically via " + hits);
    EXPECT_EQ(item.raw, "~/Library/LaunchAgents/com.example.updater.plist\n" + folders.others +
                            "/com.example.copy.plist\n" + folders.daemons + "/com.example.tool.helper.plist");
    EXPECT_EQ(item.method, "LaunchAgents/LaunchDaemons scan");
    EXPECT_EQ(item.facts, (std::map<std::string, std::string>{{"persistence.present", "true"}}));
}

TEST(PersistenceCheckTests, PassesOverListsThatAreHostileMalformedOrOfTheWrongShape) {
    const LaunchFolders folders;
    const std::string path = "/Applications/Tool.app/Contents/MacOS/Tool";
    const auto& dir = folders.dir;
    dir.write("jane/Library/LaunchAgents/not-a-list.txt", xmlList("<key>Program</key><string>" + path + "</string>"));
    dir.write("jane/Library/LaunchAgents/broken.plist", "<plist><dict><key>Program</key><string>" + path);
    dir.write("jane/Library/LaunchAgents/array.plist",
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>" + path + "</string></array></plist>");
    dir.write("jane/Library/LaunchAgents/types.plist",
              xmlList("<key>Program</key><array><string>" + path + "</string></array>"
                      "<key>ProgramArguments</key><string>" + path + "</string>"
                      "<key>BundleProgram</key><integer>1</integer><key>Label</key><true/>"));
    dir.write("jane/Library/LaunchAgents/empty.plist", "");
    // A NUL inside an argument, right after the program's path.
    dir.write("LaunchDaemons/nul.plist", binaryList("com.other", path + std::string(1, '\0') + "tail"));
    ASSERT_EQ(::mkfifo((folders.daemons + "/fifo.plist").c_str(), 0644), 0);
    std::filesystem::create_symlink("/dev/zero", folders.daemons + "/zero.plist");
    std::filesystem::create_directories(folders.daemons + "/folder.plist");

    // An empty bundle identifier is no needle: it would match every list.
    auto subject = tool();
    subject.bundleID = "";
    subject.bundlePath = std::nullopt;
    const auto item = folders.check().run(subject, test::checkContext(), {});
    EXPECT_EQ(item.status, EvidenceStatus::pass);
    EXPECT_EQ(item.summary, "not registered to launch automatically");
    EXPECT_EQ(item.raw, std::nullopt);
    EXPECT_EQ(item.method, "LaunchAgents/LaunchDaemons scan");
    EXPECT_EQ(item.facts, (std::map<std::string, std::string>{{"persistence.present", "false"}}));
    EXPECT_LT(item.durationMs, 10000);
}

}  // namespace
}  // namespace veyra
