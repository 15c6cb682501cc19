#include "VeyraCore/Evidence/OfficialManifestCheck.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "VeyraCore/Evidence/Collector.hpp"
#include "VeyraCore/Support/AsciiCase.hpp"
#include "VeyraCore/Evidence/ScanDigests.hpp"
#include "VeyraCore/Support/Command.hpp"
#include "VeyraCore/Support/JSONValue.hpp"
#include "VeyraCore/Support/HttpClient.hpp"
#include "support/CheckContexts.hpp"
#include "support/LoopbackServer.hpp"
#include "support/TempDir.hpp"

namespace veyra {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;

const std::string abcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// A maker whose manifests lie on the loopback server, covering programs named "claude".
struct ManifestFixture {
    LoopbackServer server;
    test::TempDir dir;
    std::string program = dir.write("bin/claude", "abc").string();
    CheckContext context = test::checkContext("claude");
    Subject subject = test::subjectAt(program);

    explicit ManifestFixture(const std::string& format = "claudeCode",
                             std::string urlTemplate = "") {
        if (urlTemplate.empty()) urlTemplate = server.url("/releases/{version}/manifest.json");
        const Publisher maker{.teamID = "Q6L2SF6YDW",
                              .name = "Anthropic PBC",
                              .source = PublisherSource::builtin,
                              .trust = PublisherTrust::normal,
                              .knownNames = {"Claude"},
                              .manifest = ManifestSource{.urlTemplate = urlTemplate,
                                                         .identifiers = {"claude"},
                                                         .format = format,
                                                         .platformKey = "darwin-arm64",
                                                         .pathMarkers = {"/ClaudeCode.app/"}}};
        context.publishers = PublisherDirectory({maker}, {});
        subject.version = "2.0.14";
    }

    void publish(const std::string& version, const std::string& body, int status = 200) {
        server.get("/releases/" + version + "/manifest.json", [=](const httplib::Request&, httplib::Response& response) {
            response.status = status;
            response.set_content(body, "application/json");
        });
    }

    static std::string claudeManifest(const std::string& checksum) {
        return JSONValue::object({{"version", "2.0.14"},
                                  {"platforms", JSONValue::object({{"darwin-arm64",
                                                                    JSONValue::object({{"checksum", checksum}})}})}})
            .data();
    }

    EvidenceItem run() const { return OfficialManifestCheck().run(subject, context, {}); }
};

TEST(OfficialManifestCheckTests, AMatchingChecksumPassesAndNamesThePublisher) {
    ManifestFixture fixture;
    const auto body = ManifestFixture::claudeManifest(asciiUppercased(abcDigest));
    fixture.publish("2.0.14", body);

    const auto item = fixture.run();

    EXPECT_EQ(item.key.rawValue, "official_manifest");
    EXPECT_EQ(item.weight, EvidenceWeight::decisive);
    EXPECT_EQ(item.status, EvidenceStatus::pass);
    EXPECT_EQ(item.summary, "matches 127.0.0.1 manifest for 2.0.14 (darwin-arm64)");
    EXPECT_EQ(item.raw, body);
    EXPECT_EQ(item.method, "GET " + fixture.server.url("/releases/2.0.14/manifest.json"));
    EXPECT_EQ(item.facts, (std::map<std::string, std::string>{{"manifest.match", "true"},
                                                              {"manifest.source", "127.0.0.1"},
                                                              {"publisher.name", "Anthropic PBC"}}));
    ASSERT_EQ(fixture.server.requestCount(), 1u);
    EXPECT_EQ(fixture.server.requests()[0].method, "GET");
}

TEST(OfficialManifestCheckTests, AMismatchFailsAndDoesNotVouchForThePublisher) {
    ManifestFixture fixture;
    fixture.publish("2.0.14", ManifestFixture::claudeManifest(std::string(64, '0')));

    const auto item = fixture.run();

    EXPECT_EQ(item.status, EvidenceStatus::fail);
    EXPECT_EQ(item.summary, "DOES NOT match the official 2.0.14 release");
    EXPECT_EQ(item.facts, (std::map<std::string, std::string>{{"manifest.match", "false"},
                                                              {"manifest.source", "127.0.0.1"}}));
}

TEST(OfficialManifestCheckTests, APlainManifestCarriesItsChecksumAtTheTop) {
    ManifestFixture fixture("plain");
    fixture.publish("2.0.14", JSONValue::object({{"sha256", abcDigest}}).data());
    EXPECT_EQ(fixture.run().status, EvidenceStatus::pass);
}

TEST(OfficialManifestCheckTests, NoManifestPublishedIsInformation) {
    ManifestFixture fixture;  // nothing published: the server answers 404
    const auto item = fixture.run();
    const auto url = fixture.server.url("/releases/2.0.14/manifest.json");
    EXPECT_EQ(item, (EvidenceItem{.key = "official_manifest",
                                  .status = EvidenceStatus::info,
                                  .weight = EvidenceWeight::decisive,
                                  .summary = "no manifest published for version 2.0.14 (HTTP 404)",
                                  .raw = url,
                                  .method = "GET 127.0.0.1",
                                  .durationMs = item.durationMs,
                                  .facts = {}}));
}

TEST(OfficialManifestCheckTests, MalformedManifests) {
    {
        ManifestFixture fixture;
        fixture.publish("2.0.14", "<html>not json</html>");
        EXPECT_THROW(fixture.run(), DecodingError);
    }
    for (const auto& body : {JSONValue::object({{"platforms", JSONValue::object({{"linux-x64", JSONValue::object(
                                                                                     {{"checksum", abcDigest}})}})}}),
                             JSONValue::object({{"platforms", JSONValue::object({{"darwin-arm64", JSONValue::object(
                                                                                        {{"checksum", 42}})}})}}),
                             JSONValue::array({abcDigest})}) {
        ManifestFixture fixture;
        fixture.publish("2.0.14", body.data());
        const auto item = fixture.run();
        EXPECT_EQ(item, (EvidenceItem{.key = "official_manifest",
                                      .status = EvidenceStatus::error,
                                      .weight = EvidenceWeight::decisive,
                                      .summary = "manifest has no checksum for darwin-arm64",
                                      .durationMs = 0}));
    }
}

TEST(OfficialManifestCheckTests, RawOutputIsCutAt2000BytesAsText) {
    ManifestFixture fixture("plain");
    // "é" takes bytes 2000 and 2001, so the cut leaves half of it.
    std::string body = R"({"sha256":")" + abcDigest + R"(","notes":")";
    body += std::string(1999 - body.size(), 'x') + "\u00E9\"}";
    fixture.publish("2.0.14", body);

    const auto item = fixture.run();
    ASSERT_TRUE(item.raw);
    EXPECT_EQ(*item.raw, body.substr(0, 1999) + "\uFFFD");
}

TEST(OfficialManifestCheckTests, SkipsWithoutRequest) {
    {
        ManifestFixture fixture;
        fixture.context.settings.localOnly = true;
        EXPECT_EQ(fixture.run(), EvidenceItem::skipped("official_manifest", EvidenceWeight::decisive, "local-only mode"));
        EXPECT_EQ(fixture.server.requestCount(), 0u);
    }
    {
        ManifestFixture fixture;
        fixture.subject = test::subjectAt(fixture.dir.write("bin/other-tool", "abc").string());
        EXPECT_EQ(fixture.run().summary, "no official manifest source for this program");
    }
    {
        ManifestFixture fixture;
        fixture.subject.version.reset();  // and the path's last component "claude" is no version
        EXPECT_EQ(fixture.run(), EvidenceItem::skipped("official_manifest", EvidenceWeight::decisive,
                                                       "version unknown, cannot look up the manifest"));
        EXPECT_EQ(fixture.server.requestCount(), 0u);
    }
}

TEST(OfficialManifestCheckTests, FindsTheSourceByBundleIdentifierOrPathMarker) {
    ManifestFixture fixture;
    fixture.publish("2.0.14", ManifestFixture::claudeManifest(abcDigest));
    fixture.subject = test::subjectAt(fixture.dir.write("ClaudeCode.app/Contents/Resources/tool", "abc").string());
    fixture.subject.version = "2.0.14";
    EXPECT_EQ(fixture.run().status, EvidenceStatus::pass);
}

TEST(OfficialManifestCheckTests, TakesTheVersionFromThePathWhenTheSubjectHasNone) {
    ManifestFixture fixture;
    fixture.publish("2.1.3", ManifestFixture::claudeManifest(abcDigest));
    fixture.subject = test::subjectAt(fixture.dir.write(".local/share/claude/versions/2.1.3", "abc").string());
    fixture.context.publishers = PublisherDirectory(
        {Publisher{.teamID = "Q6L2SF6YDW",
                   .name = "Anthropic PBC",
                   .source = PublisherSource::builtin,
                   .trust = PublisherTrust::normal,
                   .knownNames = {},
                   .manifest = ManifestSource{.urlTemplate = fixture.server.url("/releases/{version}/manifest.json"),
                                              .identifiers = {},
                                              .format = "claudeCode",
                                              .platformKey = "darwin-arm64",
                                              .pathMarkers = {"/.local/share/claude/versions/"}}}},
        {});
    const auto item = fixture.run();
    EXPECT_EQ(item.summary, "matches 127.0.0.1 manifest for 2.1.3 (darwin-arm64)");
}

TEST(OfficialManifestCheckTests, AVersionCannotLeaveItsPathSegment) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1/../2?x#y z", "/releases/1%2F..%2F2%3Fx%23y%20z/manifest.json"},
        {"..", "/releases/%2E%2E/manifest.json"},  // not "/manifest.json"
        {".", "/releases/%2E/manifest.json"},
        {"2.0.14", "/releases/2.0.14/manifest.json"},
    };
    for (const auto& [version, target] : cases) {
        ManifestFixture fixture;
        fixture.subject.version = version;
        const auto item = fixture.run();
        EXPECT_EQ(fixture.server.requestCount(), 1u) << version;
        if (fixture.server.requestCount() == 0) continue;
        EXPECT_EQ(fixture.server.requests()[0].target, target);
        EXPECT_EQ(item.summary, "no manifest published for version " + version + " (HTTP 404)");
    }
}

TEST(OfficialManifestCheckTests, ABadAddressIsAnErrorItem) {
    ManifestFixture fixture("claudeCode", "no address {version}");
    EXPECT_EQ(fixture.run(), (EvidenceItem{.key = "official_manifest",
                                           .status = EvidenceStatus::error,
                                           .weight = EvidenceWeight::decisive,
                                           .summary = "bad manifest URL",
                                           .durationMs = 0}));
}

TEST(OfficialManifestCheckTests, TransferFailuresFailTheCheck) {
    ManifestFixture fixture("claudeCode", "http://127.0.0.1:" + std::to_string(LoopbackServer::unusedPort()) +
                                              "/releases/{version}/manifest.json");
    EXPECT_THROW(fixture.run(), HttpError);
}

TEST(OfficialManifestCheckTests, ASilentServerRunsIntoTheCollectorsLimit) {
    ManifestFixture fixture;
    fixture.server.get("/releases/2.0.14/manifest.json",
                       [&](const httplib::Request&, httplib::Response&) { fixture.server.holdUntilStopped(60s); });
    fixture.context.timeout = 150ms;

    const auto start = std::chrono::steady_clock::now();
    const auto items = Collector({std::make_shared<OfficialManifestCheck>()}, {})
                           .collect(fixture.subject, fixture.context, false, {});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].status, EvidenceStatus::error);
    EXPECT_EQ(items[0].summary, "did not finish in time");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);  // the request stops when the limit passes
}

TEST(OfficialManifestCheckTests, TheManifestIsFetchedWhileTheFileIsHashed) {
    // The digest is held until the server has the request: were the manifest fetched only after the digest, the
    // check would wait for it in vain.
    ManifestFixture fixture;
    fixture.publish("2.0.14", ManifestFixture::claudeManifest(abcDigest));
    fixture.context.digests = std::make_shared<ScanDigests>([&](const std::string&, std::stop_token) {
        const auto giveUp = std::chrono::steady_clock::now() + 30s;
        while (fixture.server.requestCount() == 0 && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(1ms);
        }
        if (fixture.server.requestCount() == 0) throw Error("the manifest was not asked for while hashing");
        return abcDigest;
    });
    EXPECT_EQ(fixture.run().status, EvidenceStatus::pass);
}

TEST(OfficialManifestCheckTests, AFailedDigestWinsOverWhateverTheAddressOrTheTransferGave) {
    const std::string unreachable =
        "http://127.0.0.1:" + std::to_string(LoopbackServer::unusedPort()) + "/releases/{version}/manifest.json";
    for (const std::string& urlTemplate : {std::string("no address {version}"), unreachable, std::string()}) {
        ManifestFixture fixture("claudeCode", urlTemplate);  // empty: the server, which has nothing published
        fixture.subject.path = (fixture.dir.path() / "bin" / "missing").string();
        try {
            fixture.run();
            ADD_FAILURE() << urlTemplate;
        } catch (const CommandError& error) {
            EXPECT_EQ(error.description(), "cannot open " + fixture.subject.path) << urlTemplate;
        }
    }
}

TEST(OfficialManifestCheckTests, VersionFromPath) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"/x/versions/2.0.14", "2.0.14"},
        {"/x/1.2", "1.2"},
        {"/x/1.2/", "1.2"},
        {"/x/1..2", "1..2"},
        {"/x/\u0661\u0662.\u0663", "\u0661\u0662.\u0663"},  // Arabic-Indic digits are numbers too
        {"/x/2", std::nullopt},
        {"/x/version-1.2", std::nullopt},
        {"/x/1.2-beta", std::nullopt},
        {"/x/.2.", std::nullopt},
        {"/x/claude", std::nullopt},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(OfficialManifestCheck::versionFromPath(path), expected) << path;
    }
}

}  // namespace
}  // namespace veyra
