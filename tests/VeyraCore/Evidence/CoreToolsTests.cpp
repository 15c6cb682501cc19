/*
 * Checks the tool handlers CoreTools builds for the analyst. lookup_publisher answers a team ID
 * from a PublisherDirectory and checks its input strictly. The handler list offers virustotal_hash
 * only when the setting is on and an API key is stored. That handler accepts only the sha256 found
 * in the evidence, checks it before any request, and turns the service's HTTP replies into JSON.
 * VirusTotalService connects the handler to a LoopbackServer, so requests and their headers can be
 * counted and inspected.
 */
#include "VeyraCore/Evidence/CoreTools.hpp"

#include <gtest/gtest.h>

#include "VeyraCore/Analyst/ToolRegistry.hpp"
#include "VeyraCore/Settings/InMemorySecretStore.hpp"
#include "support/CheckContexts.hpp"
#include "support/LoopbackServer.hpp"

namespace veyra {
namespace {

using test::LoopbackServer;

// The subject's hash. It is the sha256 fact in the evidence and also the path segment of the
// expected lookup request.
const std::string digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

PublisherDirectory directory() {
    // One trusted publisher has known product names. A second publisher with a 20-character team
    // ID sets no trust, and lookups report it as "normal".
    return PublisherDirectory({Publisher{.teamID = "BJ4HAAB9B3",
                                         .name = "Zoom Video Communications, Inc.",
                                         .trust = PublisherTrust::trusted,
                                         .knownNames = {"zoom.us", "Zoom"}},
                               Publisher{.teamID = "ABCDEFGHIJKLMNOPQRST", .name = "Twenty", .knownNames = {}}},
                              {});
}

// The VirusTotal handler compares each requested hash against this fact.
std::vector<EvidenceItem> evidenceWithDigest() { return {test::factsItem("sha256", {{"sha256", digest}})}; }

std::vector<std::string> names(const std::vector<ToolHandler>& handlers) {
    std::vector<std::string> result;
    for (const auto& handler : handlers) result.push_back(handler.tool.name);
    return result;
}

JSONValue run(const ToolHandler& handler, const JSONValue& input) { return handler.run(input, std::nullopt); }

TEST(CoreToolsTests, LookupPublisher) {
    const auto tool = CoreTools::lookupPublisher(directory());
    EXPECT_EQ(tool.tool.name, "lookup_publisher");
    EXPECT_EQ(tool.tool.description,
              "Look a Team ID up in the known-publisher directory. Returns the publisher name, trust level and the "
              "product names it is known for.");
    EXPECT_EQ(tool.tool.inputSchema,
              JSONValue::parse(R"({"type":"object","properties":{"team_id":{"type":"string"}},"required":["team_id"]})"));

    struct Case {
        JSONValue input;
        JSONValue result;
    };
    const JSONValue required = JSONValue::object({{"error", "team_id required"}});
    // Lookup is exact: lower case and a leading space both miss, and the summary keeps the input
    // as given. An empty string is still a valid miss. A 21-character ID, a number, a missing
    // field or a non-object input all return the "team_id required" error, so length is checked
    // before lookup: 20 characters resolve, and adding "U" is rejected.
    const Case cases[] = {
        {JSONValue::object({{"team_id", "BJ4HAAB9B3"}}),
         JSONValue::object({{"known", true},
                            {"name", "Zoom Video Communications, Inc."},
                            {"trust", "trusted"},
                            {"products", JSONValue::array({"zoom.us", "Zoom"})},
                            {"summary", "BJ4HAAB9B3 is Zoom Video Communications, Inc."}})},
        {JSONValue::object({{"team_id", "bj4haab9b3"}}),
         JSONValue::object({{"known", false}, {"summary", "bj4haab9b3 is not a known publisher"}})},
        {JSONValue::object({{"team_id", " BJ4HAAB9B3"}}),
         JSONValue::object({{"known", false}, {"summary", " BJ4HAAB9B3 is not a known publisher"}})},
        {JSONValue::object({{"team_id", "ABCDEFGHIJKLMNOPQRST"}}),
         JSONValue::object({{"known", true},
                            {"name", "Twenty"},
                            {"trust", "normal"},
                            {"products", JSONValue::array()},
                            {"summary", "ABCDEFGHIJKLMNOPQRST is Twenty"}})},
        {JSONValue::object({{"team_id", ""}}), JSONValue::object({{"known", false}, {"summary", " is not a known publisher"}})},
        {JSONValue::object({{"team_id", "ABCDEFGHIJKLMNOPQRSTU"}}), required},
        {JSONValue::object({{"team_id", 42}}), required},
        {JSONValue::object(), required},
        {JSONValue("BJ4HAAB9B3"), required},
    };
    // The input is printed with a failure so that it names the failing case.
    for (const auto& c : cases) EXPECT_EQ(run(tool, c.input), c.result) << c.input.data();
}

TEST(CoreToolsTests, VirusTotalIsOfferedOnlyWhenEnabledWithAKey) {
    struct Case {
        bool enabled;
        std::optional<std::string> key;
        std::vector<std::string> names;
    };
    // An empty stored key still counts as a key, so only a missing secret or a disabled setting
    // hides virustotal_hash.
    const Case cases[] = {
        {true, "k", {"lookup_publisher", "virustotal_hash"}},
        {true, "", {"lookup_publisher", "virustotal_hash"}},
        {true, std::nullopt, {"lookup_publisher"}},
        {false, "k", {"lookup_publisher"}},
    };
    for (const auto& c : cases) {
        InMemorySecretStore secrets;
        if (c.key) secrets.setSecret(c.key, SecretKey::virusTotalAPIKey);
        Settings settings;
        settings.virusTotalEnabled = c.enabled;
        EXPECT_EQ(names(CoreTools::handlers(directory(), secrets, settings, evidenceWithDigest())), c.names);
    }
}

// VirusTotal on the loopback server.
struct VirusTotalService {
    LoopbackServer server;
    ToolHandler tool;

    explicit VirusTotalService(std::vector<EvidenceItem> evidence = evidenceWithDigest()) {
        InMemorySecretStore secrets({{SecretKey::virusTotalAPIKey, "vt-key"}});
        Settings settings;
        settings.virusTotalEnabled = true;
        // at(1) depends on virustotal_hash coming after lookup_publisher, the order the previous
        // test expects. VirusTotal(server.baseURL()) points the client at the loopback server.
        tool = CoreTools::handlers(directory(), secrets, settings, evidence, VirusTotal(server.baseURL())).at(1);
    }
    void answer(int status, std::string body) {
        // status and body are captured by value because the server calls the route later, after
        // this method has returned. The test calls answer again and expects the newer reply.
        server.get("/api/v3/files/" + digest, [=](const httplib::Request&, httplib::Response& response) {
            response.status = status;
            response.set_content(body, "application/json");
        });
    }
};

TEST(CoreToolsTests, VirusTotalRefusesEveryHashButTheSubjectsBeforeSendingAnything) {
    VirusTotalService service;
    const JSONValue required = JSONValue::object({{"error", "sha256 required"}});
    const JSONValue refused = JSONValue::object({{"error", "only the subject's hash may be checked"}});
    std::string upper = digest;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The hash is compared exactly, so the upper-cased digest is refused. The 64 'a' hash is well
    // formed but is not the subject's, so it is refused too. Wrong lengths, non-strings and a
    // missing field are reported as required, which means the format is checked before the match.
    const std::pair<JSONValue, JSONValue> cases[] = {
        {JSONValue::object({{"sha256", upper}}), refused},
        {JSONValue::object({{"sha256", std::string(64, 'a')}}), refused},
        {JSONValue::object({{"sha256", digest.substr(1)}}), required},
        {JSONValue::object({{"sha256", digest + "0"}}), required},
        {JSONValue::object({{"sha256", 7}}), required},
        {JSONValue::object(), required},
    };
    for (const auto& [input, result] : cases) EXPECT_EQ(run(service.tool, input), result) << input.data();
    // None of the cases above sent a request.
    EXPECT_EQ(service.server.requestCount(), 0u);

    // With no hash in the evidence, nothing can be checked.
    VirusTotalService without({test::factsItem("codesign.identity", {{"signer.kind", "unsigned"}})});
    // When the evidence holds no sha256, even the digest itself is refused.
    EXPECT_EQ(run(without.tool, JSONValue::object({{"sha256", digest}})), refused);
}

TEST(CoreToolsTests, VirusTotalLooksTheSubjectsHashUp) {
    const JSONValue input = JSONValue::object({{"sha256", digest}});
    VirusTotalService service;
    service.answer(200, R"({"data":{"attributes":{"last_analysis_stats":{"malicious":2,"suspicious":1,"harmless":60,"undetected":10}}}})");
    const auto result = run(service.tool, input);
    // The summary counts only malicious engines against the total. Here that is 2 flagged out of
    // 2+1+60+10 = 73, and the suspicious one is not counted as flagged.
    EXPECT_EQ(result, JSONValue::object({{"found", true},
                                         {"malicious", 2},
                                         {"suspicious", 1},
                                         {"harmless", 60},
                                         {"undetected", 10},
                                         {"summary", "2 of 73 engines flag it"}}));
    ASSERT_EQ(service.server.requestCount(), 1u);
    // The stored API key is sent in the x-apikey header.
    EXPECT_EQ(service.server.requests()[0].headers.find("x-apikey")->second, "vt-key");
    const ToolRegistry registry(std::nullopt, {service.tool});
    EXPECT_EQ(registry.summary(result, "virustotal_hash"), "2 of 73 engines flag it");

    service.answer(404, "{}");
    // A 404 means the hash is unknown. It becomes found=false with every count at zero, not an
    // error.
    EXPECT_EQ(run(service.tool, input), JSONValue::object({{"found", false},
                                                           {"malicious", 0},
                                                           {"suspicious", 0},
                                                           {"harmless", 0},
                                                           {"undetected", 0},
                                                           {"summary", "hash not known to VirusTotal"}}));
    service.answer(401, "wrong key");
    // Any other failing status becomes an error naming the code and the response body.
    EXPECT_EQ(run(service.tool, input), JSONValue::object({{"error", "HTTP 401: wrong key"}}));
}

}  // namespace
}  // namespace veyra
