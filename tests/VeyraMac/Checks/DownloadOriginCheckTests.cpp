/*
 * DownloadOriginCheck is tested here as it weighs two extended attributes of the file,
 * com.apple.quarantine and com.apple.provenance, together with the addresses mdls reports under
 * kMDItemWhereFroms, and returns one high-weight "quarantine" row. Attributes are real user.*
 * attributes on Linux, read through LinuxExtendedAttributes. mdls is a FakeTool with scripted
 * output whose recorded arguments are checked too. Cases cover parsing mdls output, the decision
 * table, escaped agent names, bundled subjects, a failing, slow or missing mdls, a path that looks
 * like an option, and a file that is gone.
 */
#include "VeyraMac/Checks/DownloadOriginCheck.hpp"

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include "VeyraMac/Platform/LinuxExtendedAttributes.hpp"
#include "support/CheckContexts.hpp"
#include "support/FakeTool.hpp"
#include "support/TempDir.hpp"

namespace veyra {
namespace {

using test::FakeTool;
using test::TempDir;

// mdls's raw answers: a list of addresses (printed without a final line feed), and the marker for none.
const std::string kWhereFroms = "(\n    \"https://dl.example.com/tool.zip?x=1\",\n    \"https://example.com/download\"\n)";
const std::string kNoWhereFroms = "(null)";

// Only attributes, mdls and home are filled in; every other part of Platform keeps its default.
std::shared_ptr<Platform> platformWith(const SystemTool& mdls) {
    auto platform = std::make_shared<Platform>();
    platform->attributes = std::make_shared<LinuxExtendedAttributes>();
    platform->tools.mdls = mdls;
    platform->home = "/Users/jane";
    return platform;
}

void setAttribute(const std::string& path, const std::string& name, const std::string& value) {
    // Linux lets an ordinary process set attributes only in the user namespace, hence the "user."
    // prefix; the check's reader is expected to find them under the bare name.
    ASSERT_EQ(::setxattr(path.c_str(), ("user." + name).c_str(), value.data(), value.size(), 0), 0) << name;
}

TEST(DownloadOriginCheckTests, SpotlightsAddressesAreTheLinesThatLookLikeAddresses) {
    // Each quoted line becomes one address, with quotes and the trailing comma removed, kept in
    // mdls's order.
    EXPECT_EQ(DownloadOriginCheck::parseWhereFroms(kWhereFroms),
              (std::vector<std::string>{"https://dl.example.com/tool.zip?x=1", "https://example.com/download"}));
    // The "(null)" marker and empty output both give no addresses.
    EXPECT_TRUE(DownloadOriginCheck::parseWhereFroms(kNoWhereFroms).empty());
    EXPECT_TRUE(DownloadOriginCheck::parseWhereFroms("").empty());
    // Only spaces, parentheses, commas and quotes are stripped; the scheme test is case-sensitive.
    EXPECT_EQ(DownloadOriginCheck::parseWhereFroms("\n\n  ftp://files.example.org/a,\nHTTPS://x.example\n\t\"http://t\"\n"
                                                   "\"mailto:a@b\"\n  \"http://a (1)\",\n)"),
              (std::vector<std::string>{"ftp://files.example.org/a", "http://a (1)"}));
}

TEST(DownloadOriginCheckTests, DecidesTheOriginFromTheAttributesAndTheAddresses) {
    struct Case {
        std::optional<std::string> quarantine;
        bool provenance;
        std::string whereFroms;
        EvidenceStatus status;
        std::string summary;
        std::map<std::string, std::string> facts;
        // rawEnd is the tail the raw text must end with; the quarantine line at the start is
        // checked separately.
        std::string rawEnd;
    };
    // The third quarantine field is the agent. A host from the first address passes; a recognised
    // agent without one is info; no agent, an unrecognised agent, or an unusable first address
    // without quarantine warns; no quarantine and no addresses pass, with or without provenance.
    // Provenance does not lift the warning for an unrecognised agent, and the upper-case helper
    // name still matches.
    const std::vector<Case> cases = {
        {"0083;65a1b2c3;Safari;4B7E", false, kWhereFroms, EvidenceStatus::pass,
         "downloaded from dl.example.com via Safari",
         {{"download.url", "dl.example.com"}, {"download.source", "known"}},
         "kMDItemWhereFroms: https://dl.example.com/tool.zip?x=1, https://example.com/download\nhost: dl.example.com"},
        // A host with no agent: an empty third field.
        {"0083;65a1b2c3;;4B7E", false, kWhereFroms, EvidenceStatus::pass, "downloaded from dl.example.com",
         {{"download.url", "dl.example.com"}, {"download.source", "known"}}, "\nhost: dl.example.com"},
        {"0083;65a1b2c3;Firefox Developer Edition;", false, kNoWhereFroms, EvidenceStatus::info,
         "arrived via Firefox Developer Edition, original address unknown", {{"download.source", "known"}},
         "kMDItemWhereFroms: (none)"},
        {"0083;65a1b2c3;GOOGLE CHROME HELPER", false, "", EvidenceStatus::info,
         "arrived via GOOGLE CHROME HELPER, original address unknown", {{"download.source", "known"}}, "(none)"},
        {"0083;65a1b2c3", false, kNoWhereFroms, EvidenceStatus::warn, "quarantined with no known origin",
         {{"download.source", "unknown"}}, "(none)"},
        {"0083;65a1b2c3;Fetchy McFetchface;", true, kNoWhereFroms, EvidenceStatus::warn,
         "quarantined with no known origin (agent: Fetchy McFetchface)", {{"download.source", "unknown"}}, "(none)"},
        // Addresses, but the first has no host, and no quarantine.
        {std::nullopt, false, "(\n    \"https://\",\n    \"https://example.com/\"\n)", EvidenceStatus::warn,
         "quarantined with no known origin", {{"download.source", "unknown"}},
         "kMDItemWhereFroms: https://, https://example.com/"},
        {std::nullopt, true, kNoWhereFroms, EvidenceStatus::pass,
         "no quarantine flag; provenance recorded (installed by a signed installer or package manager)",
         {{"download.source", "none"}}, "com.apple.provenance: present\nkMDItemWhereFroms: (none)"},
        {std::nullopt, false, kNoWhereFroms, EvidenceStatus::pass,
         "no download record (installed from the App Store, a package, or built locally)",
         {{"download.source", "none"}}, "com.apple.provenance: (none)\nkMDItemWhereFroms: (none)"},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh file and fake mdls, so attributes and recorded runs never carry
        // over.
        TempDir dir;
        const auto file = dir.write("tool", "x").string();
        if (c.quarantine) setAttribute(file, "com.apple.quarantine", *c.quarantine);
        // Provenance is stored with an empty value; the raw text reports it only as present.
        if (c.provenance) setAttribute(file, "com.apple.provenance", "");
        const FakeTool mdls(dir, "mdls", {.stdout = c.whereFroms});
        const auto item = DownloadOriginCheck(platformWith(mdls.tool())).run(test::subjectAt(file), test::checkContext(), {});
        SCOPED_TRACE(c.summary);
        EXPECT_EQ(item.key, EvidenceKey("quarantine"));
        EXPECT_EQ(item.weight, EvidenceWeight::high);
        EXPECT_EQ(item.status, c.status);
        EXPECT_EQ(item.summary, c.summary);
        EXPECT_EQ(item.facts, c.facts);
        EXPECT_EQ(item.method, "getxattr, mdls");
        EXPECT_TRUE(item.raw);
        if (item.raw) {
            // The first raw line repeats the quarantine value as stored, or "(none)" when it is
            // absent.
            EXPECT_TRUE(item.raw->starts_with("com.apple.quarantine: " + c.quarantine.value_or("(none)") + "\n"))
                << *item.raw;
            EXPECT_TRUE(item.raw->ends_with(c.rawEnd)) << *item.raw;
        }
        // mdls runs exactly once per check with the subject path last, even when the attributes
        // alone would decide.
        EXPECT_EQ(mdls.runs(), (std::vector<std::vector<std::string>>{{"-name", "kMDItemWhereFroms", "-raw", file}}));
    }
}

// The system writes a space in the agent's name as "\x20": such escapes of printable characters are decoded before the
// agent is matched and shown; other escapes, and broken ones, stay as written. The raw text keeps the value as read.
TEST(DownloadOriginCheckTests, EscapedAgentNamesAreDecodedBeforeMatchingAndShowing) {
    struct Case {
        std::string quarantine;
        std::string whereFroms;
        EvidenceStatus status;
        std::string summary;
    };
    // A fourth field after the agent does not change which agent is matched.
    const std::vector<Case> cases = {
        {R"(0001;5697ed13;Google\x20Chrome.app;6A1F8B1E-1C0B-4E0E-8E1D-2B7F5C9A3D10)", kNoWhereFroms,
         EvidenceStatus::info, "arrived via Google Chrome.app, original address unknown"},
        {R"(0083;65a1b2c3;Microsoft\x20Edge;)", kNoWhereFroms, EvidenceStatus::info,
         "arrived via Microsoft Edge, original address unknown"},
        {R"(0083;65a1b2c3;Brave\x20Browser;)", kNoWhereFroms, EvidenceStatus::info,
         "arrived via Brave Browser, original address unknown"},
        {R"(0081;65a1b2c3;Google\x20Chrome;)", kWhereFroms, EvidenceStatus::pass,
         "downloaded from dl.example.com via Google Chrome"},
        // Upper-case digits and a quote decode too.
        {R"(0083;65a1b2c3;Fetchy\x5FMc\x22Fetchface\x22;)", kNoWhereFroms, EvidenceStatus::warn,
         R"(quarantined with no known origin (agent: Fetchy_Mc"Fetchface"))"},
        // A control character, a byte above 0x7E and broken escapes stay as written, so "Microsoft\x09Edge" is no
        // "Microsoft Edge".
        {R"(0083;65a1b2c3;Microsoft\x09Edge\x7f\xC3\xA9\xZZ\x2;)", kNoWhereFroms, EvidenceStatus::warn,
         R"(quarantined with no known origin (agent: Microsoft\x09Edge\x7f\xC3\xA9\xZZ\x2))"},
        {R"(0083;65a1b2c3;Fetchy\x)", kNoWhereFroms, EvidenceStatus::warn,
         R"(quarantined with no known origin (agent: Fetchy\x))"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto file = dir.write("tool", "x").string();
        setAttribute(file, "com.apple.quarantine", c.quarantine);
        const FakeTool mdls(dir, "mdls", {.stdout = c.whereFroms});
        const auto item = DownloadOriginCheck(platformWith(mdls.tool())).run(test::subjectAt(file), test::checkContext(), {});
        EXPECT_EQ(item.status, c.status) << c.quarantine;
        EXPECT_EQ(item.summary, c.summary) << c.quarantine;
        EXPECT_TRUE(item.raw->starts_with("com.apple.quarantine: " + c.quarantine + "\n")) << *item.raw;
    }
}

TEST(DownloadOriginCheckTests, ExaminesTheBundleOfABundledSubjectAndGivesItsWholeRawText) {
    TempDir dir;
    const auto bundle = dir.path() / "Tool.app";
    std::filesystem::create_directories(bundle / "Contents/MacOS");
    // The quarantine is set on the .app folder, while the subject is the executable inside it.
    setAttribute(bundle.string(), "com.apple.quarantine", "0081;65a1b2c3;Brave Browser;");
    // An IPv6 literal with a port: the host shown drops the brackets and the port.
    const FakeTool mdls(dir, "mdls", {.stdout = "(\n    \"https://[2001:db8::1]:8443/get\"\n)"});
    auto subject = test::subjectAt((bundle / "Contents/MacOS/Tool").string());
    subject.bundlePath = bundle.string();
    const auto item = DownloadOriginCheck(platformWith(mdls.tool())).run(subject, test::checkContext(), {});
    EXPECT_EQ(item.summary, "downloaded from 2001:db8::1 via Brave Browser");
    // The raw lines come in a fixed order: quarantine, provenance, the addresses joined by ", ",
    // then the host.
    EXPECT_EQ(item.raw, "com.apple.quarantine: 0081;65a1b2c3;Brave Browser;\n"
                        "com.apple.provenance: (none)\n"
                        "kMDItemWhereFroms: https://[2001:db8::1]:8443/get\n"
                        "host: 2001:db8::1");
    // mdls is asked about the bundle path as well.
    EXPECT_EQ(mdls.runs().at(0).back(), bundle.string());
}

TEST(DownloadOriginCheckTests, AFailingSlowOrMissingSpotlightLeavesTheDecisionToTheAttributes) {
    TempDir dir;
    const auto file = dir.write("tool", "x").string();
    setAttribute(file, "com.apple.quarantine", "0083;65a1b2c3;curl;");
    const FakeTool failing(dir, "failing", {.stdout = kWhereFroms, .status = 1});
    const FakeTool slow(dir, "slow", {.stdout = kWhereFroms, .sleepSeconds = 5});
    // Three failures of mdls: a non-zero exit even with valid output, a run longer than its 200 ms
    // limit, and a program that does not exist. Each is read as no addresses, leaving the
    // recognised agent to give info.
    for (const auto& mdls : {failing.tool(), slow.tool(std::chrono::milliseconds(200)),
                             SystemTool{(dir.path() / "missing").string(), std::chrono::seconds(1)}}) {
        const auto item = DownloadOriginCheck(platformWith(mdls)).run(test::subjectAt(file), test::checkContext(), {});
        EXPECT_EQ(item.status, EvidenceStatus::info) << mdls.path;
        EXPECT_EQ(item.summary, "arrived via curl, original address unknown") << mdls.path;
        EXPECT_TRUE(item.raw->ends_with("kMDItemWhereFroms: (none)")) << mdls.path;
    }
}

TEST(DownloadOriginCheckTests, APathThatLooksLikeAnOptionStillNamesTheFile) {
    TempDir dir;
    const FakeTool mdls(dir, "mdls", {.stdout = kNoWhereFroms});
    // A relative path starting with "-" reaches mdls as "./-rf", so it cannot be taken for an
    // option; the item itself is not examined.
    DownloadOriginCheck(platformWith(mdls.tool())).run(test::subjectAt("-rf"), test::checkContext(), {});
    EXPECT_EQ(mdls.runs(), (std::vector<std::vector<std::string>>{{"-name", "kMDItemWhereFroms", "-raw", "./-rf"}}));
}

TEST(DownloadOriginCheckTests, AMissingFileHasNoDownloadRecord) {
    TempDir dir;
    // A missing file carries no attributes and mdls fails with a message, which the check reads as
    // no addresses; the outcome is the same pass as for a file with no record.
    const FakeTool mdls(dir, "mdls", {.stderr = "could not find file", .status = 1});
    const auto item = DownloadOriginCheck(platformWith(mdls.tool()))
                          .run(test::subjectAt(dir.str() + "/gone"), test::checkContext(), {});
    EXPECT_EQ(item.status, EvidenceStatus::pass);
    EXPECT_EQ(item.summary, "no download record (installed from the App Store, a package, or built locally)");
    EXPECT_EQ(item.facts, (std::map<std::string, std::string>{{"download.source", "none"}}));
}

}  // namespace
}  // namespace veyra
