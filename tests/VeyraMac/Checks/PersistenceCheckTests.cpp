#include "VeyraMac/Checks/PersistenceCheck.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <stop_token>
#include <utility>

#include "VeyraCore/Evidence/Collector.hpp"
#include "VeyraCore/Support/BoundedFile.hpp"
#include "VeyraCore/Support/FileError.hpp"
#include "VeyraCore/Support/Stopwatch.hpp"
#include "VeyraCore/Platform/BundleInfo.hpp"
#include "support/AppBundle.hpp"
#include "support/BinaryPropertyList.hpp"
#include "support/CheckContexts.hpp"
#include "support/DecoyLists.hpp"
#include "support/PropertyListWriter.hpp"
#include "support/RefusingFileAccess.hpp"
#include "support/TempDir.hpp"

namespace veyra {
namespace {

using test::TempDir;
using namespace std::string_literals;

// Text as it stands in an XML list's string.
std::string xmlEscaped(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        if (c == '&') escaped += "&amp;";
        else if (c == '<') escaped += "&lt;";
        else if (c == '>') escaped += "&gt;";
        else escaped += c;
    }
    return escaped;
}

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

// A launch list declaring a Mac multi-byte encoding is read by Apple's table, as launchd reads it, and names the
// program; in MacJapanese even its ASCII goes through the table. So is one in ISO-2022-JP-3, by its escapes.
TEST(PersistenceCheckTests, AListInAMacMultiByteEncodingNamesTheProgram) {
    const std::pair<std::string, std::string> encodings[] = {
        {"x-mac-japanese", "\x89\xEF\x8B\x63"},     {"x-mac-trad-chinese", "\xB7\x7C\xC4\xB3"},
        {"x-mac-simp-chinese", "\xBB\xE1\xD2\xE9"}, {"x-mac-korean", "\xC8\xB8\xC0\xC7"},
        {"iso-2022-jp-3", "\x1B$(Q\x32\x71\x35\x44\x1B(B"},
    };
    for (const auto& [encoding, word] : encodings) {
        SCOPED_TRACE(encoding);
        const LaunchFolders folders;
        folders.dir.write("jane/Library/LaunchAgents/com.example.updater.plist",
                          "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\n<plist version=\"1.0\">\n<dict>\n"
                          "<key>Comment</key><string>" + word + "</string><key>ProgramArguments</key><array>"
                          "<string>/Applications/Tool.app/Contents/MacOS/Tool</string></array>\n</dict>\n</plist>\n");
        const auto item = folders.check().run(tool(), test::checkContext(), {});
        EXPECT_EQ(item.summary, "launches automatically via ~/Library/LaunchAgents/com.example.updater.plist");
    }
}

TEST(PersistenceCheckTests, PassesOverListsThatAreHostileMalformedOrOfTheWrongShape) {
    const LaunchFolders folders;
    const std::string path = "/Applications/Tool.app/Contents/MacOS/Tool";
    const auto& dir = folders.dir;
    dir.write("jane/Library/LaunchAgents/not-a-list.txt", xmlList("<key>Program</key><string>" + path + "</string>"));
    dir.write("jane/Library/LaunchAgents/array.plist",
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>" + path + "</string></array></plist>");
    dir.write("jane/Library/LaunchAgents/types.plist",
              xmlList("<key>Program</key><array><string>" + path + "</string></array>"
                      "<key>ProgramArguments</key><string>" + path + "</string>"
                      "<key>BundleProgram</key><integer>1</integer><key>Label</key><true/>"));
    dir.write("jane/Library/LaunchAgents/empty.plist", "");
    std::filesystem::create_directories(folders.daemons);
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

    // A list no reader takes may still be one that launchd's reader would: it is said to be unread.
    dir.write("jane/Library/LaunchAgents/broken.plist", "<plist><dict><key>Program</key><string>" + path);
    const auto broken = folders.check().run(subject, test::checkContext(), {});
    EXPECT_EQ(broken.status, EvidenceStatus::info);
    EXPECT_EQ(broken.summary, "not registered to launch automatically (not every launch list was read)");
    EXPECT_EQ(broken.facts, (std::map<std::string, std::string>{}));
}

TEST(PersistenceCheckTests, AnArgumentIsReadUpToItsFirstNULAsLaunchdReadsIt) {
    const LaunchFolders folders;
    const std::string path = "/Applications/Tool.app/Contents/MacOS/Tool";
    const std::string nul(1, '\0');
    folders.dir.write("jane/Library/LaunchAgents/binary.plist", binaryList("com.other", path + nul + "tail"));
    folders.dir.write("jane/Library/LaunchAgents/long.plist",
                      binaryList("com.other", path + nul + std::string(40, 'x')));  // its count follows the marker
    // XML keeps the character in text as the binary form does.
    folders.dir.write("LaunchDaemons/xml.plist", xmlList("<key>Program</key><string>" + path + nul + "x</string>\n"));
    // Before the NUL it names another program.
    folders.dir.write("LaunchDaemons/other.plist", binaryList("com.other", "/usr/bin/tr" + nul + path));

    auto subject = tool();
    subject.bundleID = std::nullopt;
    subject.bundlePath = std::nullopt;
    const auto item = folders.check().run(subject, test::checkContext(), {});
    const auto hits = std::set<std::string>{"~/Library/LaunchAgents/binary.plist", "~/Library/LaunchAgents/long.plist",
                                            folders.dir.str() + "/LaunchDaemons/xml.plist"};
    ASSERT_TRUE(item.raw);
    std::set<std::string> reported;
    for (std::size_t start = 0; start <= item.raw->size();) {
        const auto end = std::min(item.raw->find('\n', start), item.raw->size());
        reported.insert(item.raw->substr(start, end - start));
        start = end + 1;
    }
    EXPECT_EQ(reported, hits);
    EXPECT_EQ(item.facts, (std::map<std::string, std::string>{{"persistence.present", "true"}}));
    EXPECT_EQ(item.summary.find('\0'), std::string::npos);
    EXPECT_FALSE(item.summary.ends_with(" (not every launch list was read)")) << item.summary;
}

// The program's own launch list, written with a decoy where another reader than launchd's would take it, is named as
// launchd reads it, or said to be unread: never "not registered".
TEST(PersistenceCheckTests, AListWithADecoyIsReadAsLaunchdReadsItOrSaidToBeUnread) {
    const std::string path = "/Applications/Tool.app/Contents/MacOS/Tool";
    using Dictionary = PropertyListValue::Dictionary;
    const Dictionary real{{"Label", "com.example.real"}, {"ProgramArguments", PropertyListValue::Array{path}}};
    const Dictionary decoy{{"Label", "com.other"}, {"ProgramArguments", PropertyListValue::Array{"/usr/bin/true"}}};
    auto subject = tool();
    subject.bundleID = std::nullopt;
    subject.bundlePath = std::nullopt;
    for (const auto& list : test::decoyLists(real, decoy)) {
        SCOPED_TRACE(list.how);
        const LaunchFolders folders;
        folders.dir.write("jane/Library/LaunchAgents/case.plist", list.bytes);
        const auto item = folders.check().run(subject, test::checkContext(), {});
        EXPECT_EQ(item.status, EvidenceStatus::info);
        if (list.readsReal) {
            EXPECT_EQ(item.summary, "launches automatically via ~/Library/LaunchAgents/case.plist");
            EXPECT_EQ(item.facts, (std::map<std::string, std::string>{{"persistence.present", "true"}}));
        } else {
            EXPECT_EQ(item.summary, "not registered to launch automatically (not every launch list was read)");
            EXPECT_EQ(item.facts, (std::map<std::string, std::string>{}));
        }
    }
}

// A launch list in one of the single-byte Mac encodings, a word of its script in an unrelated value, is read as macOS
// reads it and names the program.
TEST(PersistenceCheckTests, ALaunchListInAMacEncodingNamesTheProgram) {
    const std::pair<std::string, std::string> encodings[] = {
        {"x-mac-arabic", "\xD9\xD1\xC8\xEA"},
        {"x-mac-hebrew", "\xF9\xEC\xE5\xED"},
        {"x-mac-ukrainian", "\x93\xEA\xF0\xE0\xBB\xED\xE0"},
        {"viscii", "Vi\xAEt"},
    };
    for (const auto& [encoding, word] : encodings) {
        SCOPED_TRACE(encoding);
        const LaunchFolders folders;
        folders.dir.write("jane/Library/LaunchAgents/case.plist",
                          "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\n<plist version=\"1.0\"><dict>"
                          "<key>Label</key><string>com.example.helper</string><key>Comment</key><string>" + word +
                          "</string><key>ProgramArguments</key><array>"
                          "<string>/Applications/Tool.app/Contents/MacOS/Tool</string></array></dict></plist>\n");
        const auto item = folders.check().run(tool(), test::checkContext(), {});
        EXPECT_EQ(item.summary, "launches automatically via ~/Library/LaunchAgents/case.plist");
        EXPECT_EQ(item.facts, (std::map<std::string, std::string>{{"persistence.present", "true"}}));
    }
}

// launchd's reader is not CoreFoundation's: the program's own launch list written to read as one list in binary and as
// another in the old text form names the program whichever reading names it, and the row says that the readings
// disagree. A list read fully in every form, none naming the program, is still no list of it.
TEST(PersistenceCheckTests, AListNamesTheProgramWhenAnyReadingOfItDoes) {
    const std::string path = "/opt/ac/agent";
    using Dictionary = PropertyListValue::Dictionary;
    const Dictionary own{{"Label", "com.acme.a"}, {"Program", path}};
    const Dictionary ownArguments{{"Label", "com.acme.a"}, {"ProgramArguments", PropertyListValue::Array{path}}};
    const Dictionary other{{"Label", "com.other"}, {"Program", "/usr/bin/true"}};
    const Dictionary another{{"Label", "com.another"}, {"ProgramArguments", PropertyListValue::Array{"/bin/false"}}};
    const std::string named = "launches automatically via ~/Library/LaunchAgents/case.plist";
    const std::string disputed = named + " (named by one reading of a list that others read otherwise)";
    const std::string unread = "not registered to launch automatically (not every launch list was read)";
    const std::string none = "not registered to launch automatically";
    struct Case {
        std::string name;
        std::string bytes;
        std::string summary;
        bool besideUnread = false;  // beside it, a list no reader takes
    };
    const std::vector<Case> cases = {
        {"binary names it, the old text form another", test::binaryTextPolyglot(own, another), disputed},
        {"the old text form names it, binary another", test::binaryTextPolyglot(other, ownArguments), disputed},
        {"the old text form names it, beside a list unread", test::binaryTextPolyglot(other, ownArguments),
         named + " (named by one reading of a list that others read otherwise; not every launch list was read)", true},
        {"both name it", test::binaryTextPolyglot(own, ownArguments), named},
        {"neither names it", test::binaryTextPolyglot(other, another), none},
        {"the old text form names it, binary malformed", test::binaryTextPolyglot(other, ownArguments, true), named},
        // Another reader may read a binary list that CoreFoundation refuses for an object malformed.
        {"malformed binary names it, the old text form another", test::binaryTextPolyglot(own, another, true),
         unread},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LaunchFolders folders;
        folders.dir.write("jane/Library/LaunchAgents/case.plist", c.bytes);
        if (c.besideUnread) folders.dir.write("LaunchDaemons/broken.plist", "<plist><dict><key>Program</key>");
        const auto item = folders.check().run(test::subjectAt(path), test::checkContext(), {});
        EXPECT_EQ(item.summary, c.summary);
        using Facts = std::map<std::string, std::string>;
        if (c.summary.starts_with("launches")) {
            EXPECT_EQ(item.status, EvidenceStatus::info);
            EXPECT_EQ(item.raw, "~/Library/LaunchAgents/case.plist");
            EXPECT_EQ(item.facts, (Facts{{"persistence.present", "true"}}));
        } else if (c.summary == none) {
            EXPECT_EQ(item.status, EvidenceStatus::pass);
            EXPECT_EQ(item.facts, (Facts{{"persistence.present", "false"}}));
        } else {
            EXPECT_EQ(item.status, EvidenceStatus::info);
            EXPECT_EQ(item.facts, Facts{});
        }
    }
}

// Every reading of a list costs the budget what it built: lists whose binary reading is small and whose old-text
// reading holds some 4,000 values are read only until those readings have spent it. Each names the program in both.
TEST(PersistenceCheckTests, EachReadingOfAListCostsTheBudget) {
    const LaunchFolders folders;
    const std::string program = folders.dir.str() + "/apps/tool";
    auto subject = test::subjectAt(program);
    subject.bundleID = "com.acme.tool";
    const PropertyListValue::Dictionary binary{{"Label", "com.acme.tool"}};
    const PropertyListValue::Dictionary text{
        {"Label", program}, {"ProgramArguments", PropertyListValue::Array(4000, PropertyListValue("-v"))}};
    const std::string list = test::binaryTextPolyglot(binary, text);
    const std::size_t planted = 20;
    EXPECT_LT(list.size() * planted, PersistenceCheck::readBudget / 4);
    for (std::size_t index = 0; index < planted; ++index)
        folders.dir.write("jane/Library/LaunchAgents/planted-" + std::to_string(index) + ".plist", list);

    // Time enough that only the budget leaves a list unread.
    auto context = test::checkContext();
    context.timeout = std::chrono::minutes(10);
    const auto item = folders.check().run(subject, context, {});
    EXPECT_TRUE(item.summary.ends_with(".plist (not every launch list was read)")) << item.summary;
    ASSERT_TRUE(item.raw);
    const auto read = static_cast<std::size_t>(std::count(item.raw->begin(), item.raw->end(), '\n')) + 1;
    // Each list read whole costs what its text reading built; once what is left cannot hold that reading, a list is
    // still found by its binary reading alone, at the cost of its bytes.
    const std::size_t whole = 4000 * PersistenceCheck::valueCost;
    EXPECT_GE(read, PersistenceCheck::readBudget / (whole + list.size()));
    EXPECT_LT(read, planted);
}

// Where the bundle's identifier could not be read, a list that names the program by it alone cannot be found: finding
// nothing then is no answer, and the summary says why. The facts the scan read when it made the subject are taken.
TEST(PersistenceCheckTests, WithTheBundlesIdentifierUnreadFindingNothingIsNoAnswer) {
    const LaunchFolders folders;
    folders.dir.write("LaunchDaemons/com.example.tool.helper.plist",
                      binaryList("com.example.tool.helper", "/Library/PrivilegedHelperTools/helper"));
    folders.dir.write("Apps/Tool.app/Contents/Info.plist", "<plist><dict><key>unclosed");
    folders.dir.write("Apps/Tool.app/Contents/MacOS/Tool", "program");
    const auto bundle = folders.dir.str() + "/Apps/Tool.app";
    auto subject = test::subjectAt(bundle + "/Contents/MacOS/Tool");
    subject.bundlePath = bundle;
    const auto unread = test::checkContext();
    auto factsAtHand = test::checkContext();
    factsAtHand.subjectBundle = BundleInfo::readOrInferred(bundle);
    const auto read = test::checkContext();

    struct Case {
        std::string label;
        const CheckContext* context;
        bool listReadable;
        EvidenceStatus status;
        std::string summary;
        std::map<std::string, std::string> facts;
    };
    const std::vector<Case> cases = {
        {"unread", &unread, false, EvidenceStatus::info,
         "not registered to launch automatically (the bundle's identifier could not be read)", {}},
        {"unread when the subject was made", &factsAtHand, true, EvidenceStatus::info,
         "not registered to launch automatically (the bundle's identifier could not be read)", {}},
        {"read, without an identifier", &read, true, EvidenceStatus::pass, "not registered to launch automatically",
         {{"persistence.present", "false"}}},
    };
    for (const auto& c : cases) {
        if (c.listReadable) test::AppBundle{.executable = "Tool"}.writeTo(folders.dir, "Apps/Tool.app");
        const auto item = folders.check().run(subject, *c.context, {});
        EXPECT_EQ(item.status, c.status) << c.label;
        EXPECT_EQ(item.summary, c.summary) << c.label;
        EXPECT_EQ(item.facts, c.facts) << c.label;
    }
}

// An identifier too short, or without a letter or digit, would be found in every list: it is searched for only where
// it stands as an argument that names a bundle, so finding nothing is then no answer.
TEST(PersistenceCheckTests, AnIdentifierTooShortOrWithoutALetterOrDigitNamesNothingAndLeavesNoAnswer) {
    const LaunchFolders folders;
    folders.dir.write("jane/Library/LaunchAgents/com.example.password-sync.plist",
                      xmlList("<key>Label</key><string>com.example.password-sync</string>"
                              "<key>Program</key><string>/usr/local/bin/sync-1.2</string>\n"));
    struct Case {
        std::string identifier;
        const char* present;  // "persistence.present", or nothing: no answer
    };
    const std::vector<Case> cases = {
        {".", nullptr},  {"a", nullptr},      {"com", nullptr},  {"-.-.", nullptr},        {"....", nullptr},
        {"\u00B7\u00B7\u00B7\u00B7", nullptr}, {"sync", "false"}, {"1.2", nullptr}, {"m.ex", "false"},
        {"-1.2", "false"}, {"com.example", "true"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        auto subject = test::subjectAt("/Applications/Tool.app/Contents/MacOS/Tool");
        subject.bundleID = c.identifier;
        const auto item = folders.check().run(subject, test::checkContext(), {});
        if (c.present) {
            EXPECT_EQ(item.facts, (std::map<std::string, std::string>{{"persistence.present", c.present}}));
        } else {
            EXPECT_EQ(item.status, EvidenceStatus::info);
            EXPECT_EQ(item.summary,
                      "not registered to launch automatically (the bundle's identifier could not be searched everywhere)");
            EXPECT_EQ(item.facts, (std::map<std::string, std::string>{}));
        }
    }
}

TEST(PersistenceCheckTests, LargeListsCannotSpendTheBudgetBeforeASmallOneAndTheCheckStopsWhenTold) {
    const LaunchFolders folders;
    const std::string path = "/Applications/Tool.app/Contents/MacOS/Tool";
    // More decoys than the budget holds, each as large as a list may be and naming the program too: read, every one
    // would be a hit.
    const std::string head = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Program</key><string>" + path +
                             "</string><key>Padding</key><string>";
    const std::string tail = "</string></dict></plist>\n";
    const std::size_t padding = PersistenceCheck::listSizeCap - 1024 - head.size() - tail.size();
    const std::string decoy = head + std::string(padding, 'p') + tail;
    const auto fit = static_cast<long>((PersistenceCheck::readBudget - PersistenceCheck::listCost) / decoy.size());
    for (long index = 0; index < fit + 8; ++index) {
        folders.dir.write("jane/Library/LaunchAgents/decoy-" + std::to_string(index) + ".plist", decoy);
    }
    folders.dir.write("LaunchDaemons/real.plist", xmlList("<key>Program</key><string>" + path + "</string>\n"));

    // The budget is what ends the reading here, never the check's own deadline, however slow the machine.
    auto unhurried = test::checkContext();
    unhurried.timeout = std::chrono::minutes(10);
    const auto item = folders.check().run(tool(), unhurried, {});
    // The small list first, then the decoys the rest of the budget holds, and the budget is spent.
    ASSERT_TRUE(item.raw);
    EXPECT_EQ(std::count(item.raw->begin(), item.raw->end(), '\n'), fit) << *item.raw;
    EXPECT_TRUE(item.raw->ends_with(folders.daemons + "/real.plist")) << *item.raw;
    EXPECT_TRUE(item.summary.ends_with("/real.plist (not every launch list was read)")) << item.summary;
    EXPECT_EQ(item.facts.at("persistence.present"), "true");

    std::stop_source stopped;
    stopped.request_stop();
    const auto cut = folders.check().run(tool(), test::checkContext(), stopped.get_token());
    EXPECT_EQ(cut.status, EvidenceStatus::info);
    EXPECT_EQ(cut.summary, "not registered to launch automatically (not every launch list was read)");
    EXPECT_EQ(cut.facts.count("persistence.present"), 0u);

    // Its own deadline lies inside the time limit it is given: with none left, nothing is read either.
    auto spent = test::checkContext();
    spent.timeout = std::chrono::milliseconds(0);
    const auto late = folders.check().run(tool(), spent, {});
    EXPECT_EQ(late.summary, "not registered to launch automatically (not every launch list was read)");
    EXPECT_EQ(late.facts.count("persistence.present"), 0u);
}

std::string arguments(const std::vector<std::string>& words) {
    std::string entries = "<key>ProgramArguments</key><array>";
    for (const auto& word : words) entries += "<string>" + word + "</string>";
    return entries + "</array>";
}

// A list of one path of a great many components, `size` bytes long.
std::string manyComponents(std::size_t size) {
    const std::string head = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                             "<key>ProgramArguments</key><array><string>/home";
    const std::string tail = "</string></array></dict></plist>\n";
    std::string path;
    while (head.size() + path.size() + tail.size() + 2 <= size) path += "/a";
    return head + path + std::string(size - head.size() - path.size() - tail.size(), 'a') + tail;
}

// A program under review writes its own launch folder: beside the list that names it, it can plant lists it makes
// as costly to read as it likes. The list naming it is still reported, with the ending that says not every list was
// read where one was left, and the check ends inside the time limit the scan gives it (not "did not finish in
// time").
TEST(PersistenceCheckTests, PlantedListsCannotHideTheProgramsOwnListOrOutlastTheCheck) {
    // A small binary list whose arguments are one path of 8,000 components, referred to 2,048 times.
    test::BinaryPropertyList shared;
    const auto top = shared.dictionary({{1, 2}});
    shared.ascii("ProgramArguments");
    shared.array(std::vector<std::size_t>(2048, 3));
    std::string path = "/home";
    while (path.size() < (16u << 10)) path += "/a";
    shared.ascii(path);

    struct Planted {
        std::string bytes;
        std::size_t count;
    };
    struct Case {
        std::string name;
        std::vector<Planted> planted;
        bool unread;  // a list is left unread
    };
    const std::vector<Case> cases = {
        {"one list over the size limit", {{manyComponents(8'000'000), 1}}, true},
        {"a hundred lists just under it", {{manyComponents(PersistenceCheck::listSizeCap - 64), 100}}, true},
        {"a list that would grow a thousandfold", {{shared.bytes(top), 1}}, true},
        // Each one text referred to about once a byte: 262,000 values and four times 131,000, each list a parse that
        // no deadline could cut short.
        {"lists that would build a value for nearly every byte",
         {{test::plantedLaunchList(PersistenceCheck::listSizeCap - 1), 1},
          {test::plantedLaunchList(PersistenceCheck::listSizeCap / 2 - 1), 4}},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LaunchFolders folders;
        const std::string program = folders.dir.str() + "/apps/evil";
        folders.dir.write("jane/Library/LaunchAgents/com.evil.keep.plist",
                          xmlList("<key>Label</key><string>com.evil.keep</string>" + arguments({program})));
        std::size_t index = 0;
        for (const auto& planted : c.planted) {
            EXPECT_LT(planted.bytes.size(), kPropertyListReadCap);
            for (std::size_t copy = 0; copy < planted.count; ++copy) {
                folders.dir.write("jane/Library/LaunchAgents/planted-" + std::to_string(index++) + ".plist",
                                  planted.bytes);
            }
        }

        const auto context = test::checkContext();  // the limit of a fast check in a scan
        const Collector collector({std::make_shared<PersistenceCheck>(folders.check())}, {});
        const Stopwatch stopwatch;
        const auto items = collector.collect(test::subjectAt(program), context, false, {});
        const auto elapsed = stopwatch.elapsed();
        EXPECT_EQ(items.size(), 1u);
        if (items.empty()) continue;
        EXPECT_EQ(items[0].status, EvidenceStatus::info);
        EXPECT_EQ(items[0].summary, "launches automatically via ~/Library/LaunchAgents/com.evil.keep.plist"s +
                                        (c.unread ? " (not every launch list was read)" : ""));
        EXPECT_EQ(items[0].raw, "~/Library/LaunchAgents/com.evil.keep.plist");
        EXPECT_EQ(items[0].facts, (std::map<std::string, std::string>{{"persistence.present", "true"}}));
        // The collector waits for the check; a check that ran past its limit would read as an error above.
        EXPECT_LT(elapsed, context.timeout * 10);
    }
}

// A list costs the budget what it holds once expanded where that is more than its bytes: planted lists of a few KiB,
// each within every limit of a list but together expanding to far more than the budget, are read only until what
// they hold has spent it. Each is labelled with the program's path, so that each one read is a hit.
TEST(PersistenceCheckTests, EachListCostsTheBudgetWhatItHoldsOnceExpanded) {
    struct Case {
        std::string name;
        std::string (*list)(const std::string& program);
        std::size_t expanded;  // what each holds once expanded, at least: its text, or its values at their cost
        bool unread;           // the budget is spent before the last of them
    };
    const std::size_t planted = 48;
    const Case cases[] = {
        {"a 4,000-byte path referred to 64 times",
         [](const std::string& program) { return test::sharedPathLaunchList(program, 4000, 64); }, 64 * 4000, true},
        // 261,760 bytes of text, and 4,090 values that cost more.
        {"a 64-byte path referred to 4,090 times",
         [](const std::string& program) { return test::sharedPathLaunchList(program, 64, 4090); },
         4090 * PersistenceCheck::valueCost, true},
        // 210,000 bytes of text, and 4,000 values that cost more.
        {"arrays 500 deep, each holding a 60-byte text 7 times",
         [](const std::string& program) { return test::deepLaunchList(program, 500, 60, 7); },
         500 * 8 * PersistenceCheck::valueCost, true},
        {"a 4,000-byte path referred to once",
         [](const std::string& program) { return test::sharedPathLaunchList(program, 4000, 1); }, 4000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LaunchFolders folders;
        const std::string program = folders.dir.str() + "/apps/tool";
        folders.dir.write("jane/Library/LaunchAgents/com.evil.keep.plist",
                          xmlList("<key>Label</key><string>com.evil.keep</string>" + arguments({program})));
        const std::string list = c.list(program);
        EXPECT_LT(list.size() * planted, PersistenceCheck::readBudget / 4);
        if (list.size() * planted >= PersistenceCheck::readBudget / 4) continue;
        for (std::size_t index = 0; index < planted; ++index)
            folders.dir.write("jane/Library/LaunchAgents/planted-" + std::to_string(index) + ".plist", list);

        // Time enough that only the budget leaves a list unread.
        auto context = test::checkContext();
        context.timeout = std::chrono::minutes(10);
        const auto item = folders.check().run(test::subjectAt(program), context, {});
        EXPECT_TRUE(item.raw);
        if (!item.raw) continue;
        EXPECT_NE(item.raw->find("~/Library/LaunchAgents/com.evil.keep.plist"), std::string::npos);
        const auto read = static_cast<std::size_t>(std::count(item.raw->begin(), item.raw->end(), '\n'));
        EXPECT_EQ(item.facts.at("persistence.present"), "true");
        if (c.unread) {
            EXPECT_TRUE(item.summary.ends_with(".plist (not every launch list was read)")) << item.summary;
            EXPECT_LE(read, PersistenceCheck::readBudget / c.expanded);
            EXPECT_GE(read, PersistenceCheck::readBudget / c.expanded / 2);
        } else {
            EXPECT_FALSE(item.summary.ends_with(")")) << item.summary;
            EXPECT_EQ(read, planted);
        }
    }
}

// A binary list labelled "com.example.tool" whose arguments repeat one text until the list holds `values` values (the
// list itself, its keys and each copy counted).
// Labelled "com.example.tool", and under a repeated key first `true`, then an array of `values` references to it:
// the reading keeps the first.
std::string labelledWithRepeatedKey(std::size_t values) {
    test::BinaryPropertyList list(2);
    list.dictionary({{1, 2}, {3, 4}, {3, 5}});
    list.ascii("Label");
    list.ascii("com.example.tool");
    list.ascii("KeepAlive");
    list.boolean(true);
    list.array(std::vector<std::size_t>(values, 4));
    return list.bytes();
}

std::string labelledWithValues(std::size_t values) {
    test::BinaryPropertyList list;
    const auto top = list.dictionary({{1, 2}, {3, 4}});
    list.ascii("Label");
    list.ascii("com.example.tool");
    list.ascii("ProgramArguments");
    list.array(std::vector<std::size_t>(values - 5, 5));
    list.ascii("--verbose");
    return list.bytes(top);
}

// A binary list labelled "com.example.tool" that the reader refuses for one of its own limits: nested deeper than
// it reads.
std::string labelledTooDeep() {
    test::BinaryPropertyList list;
    const auto top = list.dictionary({{1, 2}, {3, 4}});
    list.ascii("Label");
    list.ascii("com.example.tool");
    list.ascii("Nested");
    for (std::size_t level = 0; level < 600; ++level)
        list.array(level + 1 < 600 ? std::vector<std::size_t>{5 + level} : std::vector<std::size_t>{});
    return list.bytes(top);
}

// The same with a key holding NUL: a key of its own, which leaves the list readable.
std::string labelledWithKeyHoldingNUL() {
    test::BinaryPropertyList list;
    const auto top = list.dictionary({{1, 2}, {3, 4}});
    list.ascii("Label");
    list.ascii("com.example.tool");
    list.ascii("Key\0Held"s);
    list.ascii("value");
    return list.bytes(top);
}

// Whether a list names the program is decided on what it means, not on how it is spelled, and nothing found where
// not every list was read is no answer. A list past the size, value or text cap, or refused by the reader for
// another of its limits, is not read, whatever it holds; only one that is no property list is no launch list.
TEST(PersistenceCheckTests, ListsNameTheProgramInAnySpellingOfItsPathAndByItsIdentifierAlone) {
    const std::string unrelated = xmlList("<key>Label</key><string>com.other.agent</string>" +
                                          arguments({"/opt/other/bin/agent", "--app",
                                                     "/Applications/Other.app/Contents/MacOS/Other"}));
    struct Case {
        std::string name;
        std::string list;  // ~/Library/LaunchAgents/case.plist; "DIR" stands for the test's folder
        std::optional<std::string> identifier;
        bool hit;
        std::size_t decoys = 0;  // empty lists read before it
        bool unread = false;     // not every list is read
        std::size_t size = 0;    // when set, white space in place of "PAD" makes the list this long
    };
    const std::string padded = xmlList("<key>Program</key><string>DIR/apps/tool</string>PAD");
    const std::size_t sizeCap = PersistenceCheck::listSizeCap;
    const std::size_t valueCap = PersistenceCheck::listValueCap;
    // Text once expanded: the label, the keys and each reference to the one 16 KiB path.
    const std::size_t textAround = std::string("Label" "com.example.tool" "ProgramArguments").size();
    const std::size_t pathSize = 16u << 10;
    const std::size_t pathsWithin = (PersistenceCheck::listTextCap - textAround) / pathSize;
    const std::string manyArguments = arguments(std::vector<std::string>(valueCap, "--verbose"));
    const auto ampersands = [](std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) text += "&amp;";
        return text;
    };
    const std::vector<Case> cases = {
        {"decoys spend the budget", xmlList("<key>Program</key><string>DIR/apps/tool</string>"), {}, false, 2048, true},
        {"at the size cap", padded, {}, true, 0, false, sizeCap},
        {"one byte over the size cap", padded, {}, false, 0, true, sizeCap + 1},
        {"binary at the value cap", labelledWithValues(valueCap), "com.example.tool", true},
        {"binary one value over it", labelledWithValues(valueCap + 1), "com.example.tool", false, 0, true},
        {"XML over the value cap", xmlList("<key>Label</key><string>com.example.tool</string>" + manyArguments),
         "com.example.tool", false, 0, true},
        // What the reading drops once read counts nothing against the cap.
        {"XML: over the value cap under a key a later one replaces",
         xmlList("<key>Label</key><string>com.example.tool</string><key>Program</key>" + manyArguments.substr(std::string("<key>ProgramArguments</key>").size()) +
                 "<key>Program</key><string>DIR/apps/tool</string>"),
         {}, true},
        {"XML: values in plist elements",
         xmlList("<key>ProgramArguments</key><array>" + test::repeated("<plist><string>-v</string></plist>", 200) +
                 test::repeated("<string>-v</string>", valueCap - 16 - 200) + "</array>" +
                 "<key>Program</key><plist><string>DIR/apps/tool</string></plist>"),
         {}, true},
        {"XML: archivers' UIDs",
         xmlList("<key>Program</key><string>DIR/apps/tool</string><key>UIDs</key><array>" +
                 test::repeated("<dict><key>CF$UID</key><integer>1</integer></dict>", 1400) + "</array>"),
         {}, true},
        {"text: over the value cap under a key a later one replaces",
         "{Program = (" + test::repeated("a,", valueCap) + "a); Program = \"DIR/apps/tool\";}", {}, true},
        {"strings file: the same", "Program = (" + test::repeated("a,", valueCap) + "a); Program = \"DIR/apps/tool\";",
         {}, true},
        {"binary: over the value cap under the later of equal keys", labelledWithRepeatedKey(valueCap + 1),
         "com.example.tool", true},
        // More values once expanded than bytes, far fewer than the value cap: read.
        {"binary sharing one array ten times", test::sharedArrayLaunchList(), "com.example.tool", true},
        {"binary text within the text cap",
         test::sharedPathLaunchList("com.example.tool", pathSize, pathsWithin), "com.example.tool", true},
        {"binary text past the text cap",
         test::sharedPathLaunchList("com.example.tool", pathSize, pathsWithin + 1), "com.example.tool", false, 0, true},
        {"binary nested too deep", labelledTooDeep(), "com.example.tool", false, 0, true},
        {"binary key holding NUL", labelledWithKeyHoldingNUL(), "com.example.tool", true},
        // A key of its own, as the binary one is.
        {"XML key holding NUL", xmlList("<key>Label</key><string>com.example.tool</string><key>A\0B</key><true/>"s),
         "com.example.tool", true},
        {"not a property list: unread", "<plist><dict><key>Label</key><string>com.example.tool</string>",
         "com.example.tool", false, 0, true},
        {"double slash", xmlList("<key>Program</key><string>DIR//apps/tool</string>"), {}, true},
        {"dot", xmlList("<key>Program</key><string>DIR/apps/./tool</string>"), {}, true},
        {"dot dot", xmlList("<key>BundleProgram</key><string>DIR/apps/../apps/tool</string>"), {}, true},
        {"home in a command", xmlList(arguments({"/bin/sh", "-c", "exec ~/../apps/tool"})), {}, true},
        {"longer argument", xmlList(arguments({"/bin/sh", "-c", "exec DIR/apps/tool --background"})), {}, true},
        {"real hit", xmlList("<key>Program</key><string>DIR/apps/tool</string>"), {}, true},
        // Entity and character references, as many as a list holds, are read as launchd reads them.
        {"129 &amp; in a comment",
         xmlList("<!-- " + ampersands(129) + " --><key>Program</key><string>DIR/apps/tool</string>"), {}, true},
        {"10,000 &amp; beside the path",
         xmlList("<key>Comment</key><string>" + ampersands(10'000) + "</string>"
                 "<key>Program</key><string>DIR/apps/tool</string>"),
         {}, true},
        {"129 &amp; and the identifier written in references",
         xmlList("<key>Label</key><string>com&#x2E;example&#46;tool</string>" + arguments({ampersands(129)})),
         "com.example.tool", true},
        {"10,000 &amp; and an unknown entity: no property list, unread",
         xmlList("<key>Label</key><string>com.example.tool</string><key>Comment</key><string>" + ampersands(10'000) +
                 "&bogus;</string>"),
         "com.example.tool", false, 0, true},
        {"identifier com.", unrelated, "com.", false},
        {"identifier /opt", unrelated, "/opt", false},
        {"identifier Contents", unrelated, "Contents", false},
        {"label extends the identifier", xmlList("<key>Label</key><string>COM.Example.Tool.helper</string>"),
         "com.example.tool", true},
        {"label longer than the identifier", xmlList("<key>Label</key><string>com.example.toolbox</string>"),
         "com.example.tool", false},
        {"identifier as an argument", xmlList(arguments({"/usr/bin/open", "-b", "com.example.tool"})),
         "com.example.tool", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LaunchFolders folders;
        const std::string dir = folders.dir.str();
        std::string list = c.list;
        for (std::size_t at; (at = list.find("DIR")) != std::string::npos;) list.replace(at, 3, dir);
        if (c.size > 0) list.replace(list.find("PAD"), 3, std::string(c.size + 3 - list.size(), ' '));
        EXPECT_TRUE(c.size == 0 || list.size() == c.size);
        if (c.size != 0 && list.size() != c.size) continue;
        folders.dir.write("jane/Library/LaunchAgents/case.plist", list);
        for (std::size_t index = 0; index < c.decoys; ++index) {
            folders.dir.write("LaunchDaemons/decoy-" + std::to_string(index) + ".plist", "");
        }
        auto subject = test::subjectAt(dir + "/apps/tool");
        subject.bundleID = c.identifier;

        const auto item = folders.check().run(subject, test::checkContext(), {});
        using Facts = std::map<std::string, std::string>;
        if (c.hit) {
            EXPECT_EQ(item.status, EvidenceStatus::info);
            EXPECT_EQ(item.summary, "launches automatically via ~/Library/LaunchAgents/case.plist");
            EXPECT_EQ(item.facts, (Facts{{"persistence.present", "true"}}));
        } else if (c.unread) {
            EXPECT_EQ(item.status, EvidenceStatus::info);
            EXPECT_EQ(item.summary, "not registered to launch automatically (not every launch list was read)");
            EXPECT_EQ(item.facts, Facts{});
        } else {
            EXPECT_EQ(item.status, EvidenceStatus::pass);
            EXPECT_EQ(item.summary, "not registered to launch automatically");
            EXPECT_EQ(item.facts, (Facts{{"persistence.present", "false"}}));
        }
    }
}

// launchd loads every list whose name ends in ".plist" in any letter case, and a shell reads the command a list runs:
// the app is found however the list's name is written and however a shell spells its path or its identifier. Its
// identifier names a text only where it stands whole; a shorter or longer one, or one that is part of another, names
// nothing.
TEST(PersistenceCheckTests, AcmeNotesIsFoundInEveryListLaunchdLoadsAndHoweverAShellSpellsIt) {
    struct Case {
        std::string name;
        std::string file;     // in ~/Library/LaunchAgents
        std::string entries;  // of the list; "JANE" stands for the home folder
        bool hit;
        std::string identifier = "com.acme.notes";
    };
    const std::string agent = "com.acme.notes.agent.plist";
    const std::string program = "JANE/Applications/Acme Notes.app/Contents/MacOS/Acme Notes";
    const auto shell = [](const std::string& command) { return arguments({"/bin/sh", "-c", command}); };
    const std::vector<Case> cases = {
        {"extension in capitals", "com.acme.notes.agent.PLIST", "<key>Program</key><string>" + program + "</string>",
         true},
        {"extension in mixed case", "Agent.Plist", shell("exec '" + program + "' --hidden"), true},
        {"a name launchd does not load", "com.acme.notes.agent.plist.off",
         "<key>Program</key><string>" + program + "</string>", false},
        {"open -b ID", agent, shell("open -b com.acme.notes"), true},
        {"the identifier after a longer one", agent, shell("open -b com.acme.notes-beta || open -b com.acme.notes"),
         true},
        {"the identifier in quotes", agent,
         shell("osascript -e 'tell application id \"COM.ACME.NOTES\" to launch'"), true},
        {"the identifier with an escape", agent, shell("open -b com.acme\\.notes"), true},
        {"$HOME and an escaped space", agent, shell("open $HOME/Applications/Acme\\ Notes.app"), true},
        {"${HOME} in double quotes", agent, shell("open -g \"${HOME}/Applications/Acme Notes.app\""), true},
        {"$HOME quoted apart from the rest", agent,
         shell("exec \"$HOME\"/Applications/Acme\\ Notes.app/Contents/MacOS/Acme' 'Notes --hidden"), true},
        {"a shell within a shell", agent,
         arguments({"/bin/zsh", "-c", "sh -c 'cd /tmp; open $HOME/Applications/Acme\\ Notes.app'"}), true},
        {"$HOME starting the program", agent, "<key>Program</key><string>$HOME/Applications/Acme Notes.app</string>",
         true},
        {"com. in com.apple.TextEdit", agent, shell("open -b com.apple.TextEdit"), false, "com."},
        {"a longer identifier in the list", agent,
         shell("open -b com.acme.notes.beta; open -b com.acme.notes-beta; open -b com.acme.notesbeta") +
             "<key>Label</key><string>com.acme.notesbeta</string>",
         false},
        {"a longer identifier of the app", agent, shell("open -b com.acme.notes"), false, "com.acme.notes.beta"},
        {"the identifier inside another", agent, shell("open -b org.com.acme.notes; /opt/xcom.acme.notes/run"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LaunchFolders folders;
        std::string entries = c.entries;
        for (std::size_t at; (at = entries.find("JANE")) != std::string::npos;) entries.replace(at, 4, folders.home);
        folders.dir.write("jane/Library/LaunchAgents/" + c.file, xmlList(entries));
        const std::string bundle = folders.home + "/Applications/Acme Notes.app";
        auto subject = test::subjectAt(bundle + "/Contents/MacOS/Acme Notes");
        subject.bundlePath = bundle;
        subject.bundleID = c.identifier;

        const auto item = folders.check().run(subject, test::checkContext(), {});
        using Facts = std::map<std::string, std::string>;
        if (c.hit) {
            EXPECT_EQ(item.status, EvidenceStatus::info);
            EXPECT_EQ(item.summary, "launches automatically via ~/Library/LaunchAgents/" + c.file);
            EXPECT_EQ(item.facts, (Facts{{"persistence.present", "true"}}));
        } else {
            EXPECT_EQ(item.status, EvidenceStatus::pass);
            EXPECT_EQ(item.summary, "not registered to launch automatically");
            EXPECT_EQ(item.facts, (Facts{{"persistence.present", "false"}}));
        }
    }
}

// An identifier the bundle's list holds but that cannot be used (empty, of another type, or holding NUL) is as good as
// unread: a list naming the program by its identifier cannot be found, and finding nothing is no pass.
TEST(PersistenceCheckTests, AnIdentifierThatCannotBeUsedLeavesFindingNothingNoAnswer) {
    test::BinaryPropertyList withNUL;
    withNUL.dictionary({{1, 2}, {3, 4}});
    withNUL.ascii("CFBundleIdentifier");
    withNUL.utf16(u"com.example.tool\0x"s);
    withNUL.ascii("CFBundleExecutable");
    withNUL.ascii("Tool");
    const std::vector<std::pair<std::string, std::string>> lists = {
        {"empty", xmlList("<key>CFBundleIdentifier</key><string></string><key>CFBundleExecutable</key>"
                          "<string>Tool</string>\n")},
        {"an integer", xmlList("<key>CFBundleIdentifier</key><integer>7</integer><key>CFBundleExecutable</key>"
                               "<string>Tool</string>\n")},
        {"holding NUL", withNUL.bytes()},
    };
    for (const auto& [label, list] : lists) {
        SCOPED_TRACE(label);
        const LaunchFolders folders;
        folders.dir.write("LaunchDaemons/com.example.tool.helper.plist",
                          binaryList("com.example.tool.helper", "/Library/PrivilegedHelperTools/helper"));
        folders.dir.write("Apps/Tool.app/Contents/Info.plist", list);
        folders.dir.write("Apps/Tool.app/Contents/MacOS/Tool", "program");
        const auto bundle = folders.dir.str() + "/Apps/Tool.app";
        // The subject as a scan makes it, from the facts it read.
        const auto facts = BundleInfo::readOrInferred(bundle);
        ASSERT_TRUE(facts);
        auto subject = test::subjectAt(bundle + "/Contents/MacOS/Tool");
        subject.bundlePath = bundle;
        subject.bundleID = facts->identifier;
        auto context = test::checkContext();
        context.subjectBundle = facts;
        const auto item = folders.check().run(subject, context, {});
        EXPECT_EQ(item.status, EvidenceStatus::info);
        EXPECT_EQ(item.summary, "not registered to launch automatically (the bundle's identifier could not be read)");
        EXPECT_EQ(item.facts, (std::map<std::string, std::string>{}));
    }
}

// The list's command as the shells it starts read it: a comment ends a line's words (a quote in it is no quote), a
// shell run by a shell reads the argument after its own "-c", and an operator ends a word. An identifier of any form
// names the program where a bundle identifier stands as an argument (`open -b`, AppleScript's `application id`); one
// too short to be searched for anywhere else leaves finding nothing no answer.
TEST(PersistenceCheckTests, AShellsWordsAndAnIdentifierAsAnArgumentNameTheProgram) {
    enum class Outcome { hit, pass, unsearched };
    struct Case {
        std::string name;
        std::string command;  // run by "/bin/sh -c"
        Outcome outcome;
        std::string identifier = "AcmeNotes";
    };
    const std::string none = "not registered to launch automatically";
    const std::vector<Case> cases = {
        {"a quote in a comment", "echo hi # it's 5\" tall\nopen ~/Applications/Acme\\ Notes.app", Outcome::hit},
        {"a command in a comment", "echo hi # open ~/Applications/Acme\\ Notes.app", Outcome::pass},
        {"a \"#\" inside a word", "echo a#b; open ~/Applications/Acme\\ Notes.app", Outcome::hit},
        {"a shell run by a shell", "A=\"a'b\\\"c\" sh -c 'open ~/Applications/Acme\\ Notes.app'", Outcome::hit},
        {"a pattern the shell expands", "open ~/Applications/Acme*.app", Outcome::hit},
        {"a pattern in quotes", "open ~/Applications/\"Acme*\".app", Outcome::pass},
        {"a pattern escaped", "open ~/Applications/Acme\\*.app", Outcome::pass},
        {"open -b, no dot", "open -b AcmeNotes", Outcome::hit},
        {"open -gb", "/usr/bin/open -gb acmenotes", Outcome::hit},
        {"open --bundle", "open -g --bundle AcmeNotes --args -x", Outcome::hit},
        {"an operator ends the word before open", "true;open -b AcmeNotes", Outcome::hit},
        {"application id", "osascript -e 'tell application id \"AcmeNotes\" to launch'", Outcome::hit},
        {"app id, escaped quotes", "osascript -e \"tell app id \\\"acmenotes\\\" to activate\"", Outcome::hit},
        {"another identifier after open -b", "open -b AcmeNotesBeta; open -b Acme", Outcome::pass},
        {"the identifier as another argument", "echo AcmeNotes; open --args -b AcmeNotes", Outcome::pass},
        {"a short identifier after open -b", "open -b Acm", Outcome::hit, "Acm"},
        {"a short identifier in an AppleScript", "osascript -e 'launch app id \"Acm\"'", Outcome::hit, "Acm"},
        {"a short identifier elsewhere", "echo Acm", Outcome::unsearched, "Acm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LaunchFolders folders;
        std::string command = c.command;
        folders.dir.write("jane/Library/LaunchAgents/agent.plist",
                          xmlList("<key>Label</key><string>agent</string>" +
                                  arguments({"/bin/sh", "-c", xmlEscaped(command)})));
        const std::string bundle = folders.home + "/Applications/Acme Notes.app";
        auto subject = test::subjectAt(bundle + "/Contents/MacOS/Acme Notes");
        subject.bundlePath = bundle;
        subject.bundleID = c.identifier;

        const auto item = folders.check().run(subject, test::checkContext(), {});
        using Facts = std::map<std::string, std::string>;
        switch (c.outcome) {
        case Outcome::hit:
            EXPECT_EQ(item.summary, "launches automatically via ~/Library/LaunchAgents/agent.plist");
            EXPECT_EQ(item.facts, (Facts{{"persistence.present", "true"}}));
            break;
        case Outcome::pass:
            EXPECT_EQ(item.status, EvidenceStatus::pass);
            EXPECT_EQ(item.summary, none);
            EXPECT_EQ(item.facts, (Facts{{"persistence.present", "false"}}));
            break;
        case Outcome::unsearched:
            EXPECT_EQ(item.status, EvidenceStatus::info);
            EXPECT_EQ(item.summary, none + " (the bundle's identifier could not be searched everywhere)");
            EXPECT_EQ(item.facts, Facts{});
            break;
        }
    }
}

// A list the scan cannot read, or a launch folder that is there and cannot be listed, may hold the program's own list,
// which launchd reads as root: the search is then incomplete. A folder or list that is not there holds nothing.
TEST(PersistenceCheckTests, AListOrFolderThatCannotBeReadLeavesTheSearchIncomplete) {
    struct Case {
        std::string name;
        std::string folder;  // refused, in the test's folder
        std::string list;    // refused, in the test's folder
        int code;
        bool unread;
    };
    const std::vector<Case> cases = {
        {"a folder that may not be listed", "jane/Library/LaunchAgents", "", EACCES, true},
        {"a folder that fails to be listed", "LaunchDaemons", "", EIO, true},
        {"a list that may not be read", "", "LaunchDaemons/com.acme.notes.plist", EACCES, true},
        {"a list that is not permitted", "", "jane/Library/LaunchAgents/other.plist", EPERM, true},
        {"a list gone since it was listed", "", "LaunchDaemons/com.acme.notes.plist", ENOENT, false},
        {"a folder that is not there", "missing", "", ENOENT, false},
        {"nothing refused", "", "", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LaunchFolders folders;
        folders.dir.write("jane/Library/LaunchAgents/other.plist", xmlList("<key>Label</key><string>x</string>"));
        folders.dir.write("LaunchDaemons/com.acme.notes.plist", xmlList("<key>Label</key><string>y</string>"));
        auto files = std::make_shared<test::RefusingFileAccess>();
        if (!c.folder.empty()) files->refusedFolder = folders.dir.str() + "/" + c.folder;
        if (!c.list.empty()) files->refusedFile = folders.dir.str() + "/" + c.list;
        files->code = c.code;
        auto platform = std::make_shared<Platform>();
        platform->home = folders.home;
        platform->files = files;
        const PersistenceCheck check({folders.agents, folders.dir.str() + "/missing", folders.daemons}, platform);
        const auto item = check.run(tool(), test::checkContext(), {});
        if (c.unread) {
            EXPECT_EQ(item.status, EvidenceStatus::info);
            EXPECT_EQ(item.summary, "not registered to launch automatically (not every launch list was read)");
            EXPECT_EQ(item.facts, (std::map<std::string, std::string>{}));
        } else {
            EXPECT_EQ(item.status, EvidenceStatus::pass);
            EXPECT_EQ(item.summary, "not registered to launch automatically");
        }
    }
}

// A path names the program by the file it leads to, as launchd's job reaches it: through links (".." after a link
// as the kernel takes it), by a hard link, relative to the job's working folder or "/", and as glob(3) expands an
// argument under "EnableGlobbing"; and, where it leads nowhere here, by its text as APFS compares names (letter case
// and Unicode normalization aside). Each row holds one of these rules alone.
TEST(PersistenceCheckTests, APathNamesTheProgramByTheFileItLeadsTo) {
    enum class Outcome { hit, pass, unread };
    struct Case {
        std::string name;
        std::string entries;  // "DIR" stands for the test's folder, "REL" for it without its leading "/"
        Outcome outcome;
        bool elsewhere = false;  // the app is "/Applications/Acme Notes.app", not on this machine
        bool asBundle = false;   // the app scanned as a bundle, by its folder, as the command line takes it
    };
    const std::string shell = "<key>ProgramArguments</key><array><string>/bin/sh</string><string>-c</string><string>";
    const std::string end = "</string></array>";
    const auto open = [](const std::string& path) { return arguments({"/usr/bin/open", path}); };
    const std::vector<Case> cases = {
        {"a link to the app folder", open("DIR/links/app"), Outcome::hit},
        {"a link to the app folder in a shell", shell + "open DIR/links/app --hide" + end, Outcome::hit},
        {"lnk/.. where lnk is a link", "<key>Program</key><string>DIR/links/macos/../MacOS/Acme Notes</string>",
         Outcome::hit},
        {"lnk/.. as text leads elsewhere", "<key>Program</key><string>DIR/links/../MacOS/Acme Notes</string>",
         Outcome::pass},
        {"a hard link to the program", "<key>Program</key><string>DIR/bin/notes</string>", Outcome::hit},
        {"a hard link to the program of the app scanned by its folder", "<key>Program</key><string>DIR/bin/notes</string>",
         Outcome::hit, false, true},
        {"a link in the working folder", "<key>WorkingDirectory</key><string>DIR/links</string>" + open("app"),
         Outcome::hit},
        {"a relative working folder, from /", "<key>WorkingDirectory</key><string>REL/links</string>" + open("app"),
         Outcome::hit},
        {"relative to /", "<key>Program</key><string>REL/jane/Applications/Acme Notes.app/Contents/MacOS/Acme Notes"
                          "</string>", Outcome::hit},
        {"./ in the working folder, elsewhere",
         "<key>WorkingDirectory</key><string>/Applications/Acme Notes.app/Contents/MacOS</string>"
         "<key>Program</key><string>./Acme Notes</string>",
         Outcome::hit, true},
        {"another letter case, elsewhere",
         "<key>Program</key><string>/applications/ACME NOTES.APP/Contents/MacOS/Acme Notes</string>", Outcome::hit,
         true},
        {"decomposed, elsewhere", "<key>Program</key><string>/Applications/Acme Notes.app/Contents/MacOS/Acme Notes"
                                  "</string>", Outcome::hit, true},
        {"globbing through a link", "<key>EnableGlobbing</key><true/>" + open("DIR/links/a*"), Outcome::hit},
        {"a shell's pattern through a link", shell + "open DIR/links/a?p" + end, Outcome::hit},
        {"globbing, elsewhere", "<key>EnableGlobbing</key><true/>" + open("/Applications/Acme*.app"), Outcome::hit,
         true},
        {"globbing from home", "<key>EnableGlobbing</key><true/>" + open("~/Applications/Acme*.app"), Outcome::hit},
        {"no globbing", open("~/Applications/Acme*.app"), Outcome::pass},
        {"globbing matching another app", "<key>EnableGlobbing</key><true/>" + open("~/Applications/Acme*z.app"),
         Outcome::pass},
        {"a link to the folder above the app", open("DIR/links/applications"), Outcome::pass},
        // Looked up without being opened: a FIFO with no writer is never waited on.
        {"a FIFO as the program", "<key>Program</key><string>DIR/fifo</string>" + open("DIR/fifo"), Outcome::pass},
        // glob(3) would try each place for each "*" in turn in every name of the folder: past two, unread.
        {"a pattern of three stars", "<key>EnableGlobbing</key><true/>" + open("DIR/links/*a*p*p"), Outcome::unread},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LaunchFolders folders;
        const std::string dir = folders.dir.str();
        const std::string bundle = folders.home + "/Applications/Acme Notes.app";
        folders.dir.write("jane/Applications/Acme Notes.app/Contents/MacOS/Acme Notes", "program");
        folders.dir.write("jane/Applications/Acme Notes.app/Contents/Info.plist", "list");
        std::filesystem::create_directories(dir + "/links");
        std::filesystem::create_directories(dir + "/bin");
        std::filesystem::create_directory_symlink(bundle, dir + "/links/app");
        std::filesystem::create_directory_symlink(bundle + "/Contents/MacOS", dir + "/links/macos");
        std::filesystem::create_directory_symlink(folders.home + "/Applications", dir + "/links/applications");
        std::filesystem::create_hard_link(bundle + "/Contents/MacOS/Acme Notes", dir + "/bin/notes");
        folders.dir.fifo("fifo");
        std::string entries = c.entries;
        for (std::size_t at; (at = entries.find("DIR")) != std::string::npos;) entries.replace(at, 3, dir);
        for (std::size_t at; (at = entries.find("REL")) != std::string::npos;) entries.replace(at, 3, dir.substr(1));
        folders.dir.write("jane/Library/LaunchAgents/agent.plist",
                          xmlList("<key>Label</key><string>agent</string>" + entries));
        // "é" as one character in the app's name, as two in the "decomposed" row's list.
        const std::string app = c.elsewhere ? c.name.starts_with("decomposed") ? "/Applications/Acm\u00e9 Notes.app"
                                                                               : "/Applications/Acme Notes.app"
                                            : bundle;
        if (c.name.starts_with("decomposed")) {
            entries.replace(entries.find("Acme Notes.app"), 4, "Acme\u0301");
            folders.dir.write("jane/Library/LaunchAgents/agent.plist",
                              xmlList("<key>Label</key><string>agent</string>" + entries));
        }
        auto subject = test::subjectAt(c.asBundle ? app : app + "/Contents/MacOS/Acme Notes");
        subject.bundlePath = app;
        subject.bundleID = "com.acme.notes";

        const auto item = folders.check().run(subject, test::checkContext(), {});
        using Facts = std::map<std::string, std::string>;
        if (c.outcome == Outcome::hit) {
            EXPECT_EQ(item.summary, "launches automatically via ~/Library/LaunchAgents/agent.plist");
            EXPECT_EQ(item.facts, (Facts{{"persistence.present", "true"}}));
        } else if (c.outcome == Outcome::unread) {
            EXPECT_EQ(item.status, EvidenceStatus::info);
            EXPECT_EQ(item.summary, "not registered to launch automatically (not every launch list was read)");
            EXPECT_EQ(item.facts, Facts{});
        } else {
            EXPECT_EQ(item.status, EvidenceStatus::pass);
            EXPECT_EQ(item.summary, "not registered to launch automatically");
            EXPECT_EQ(item.facts, (Facts{{"persistence.present", "false"}}));
        }
    }
}

}  // namespace
}  // namespace veyra
