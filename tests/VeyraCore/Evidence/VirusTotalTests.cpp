/*
 * Tests the VirusTotal file-report client, and the evidence check built on it, against a loopback
 * HTTP server. VirusTotalFixture registers one canned answer for the report path of abcDigest, and
 * lookup sends the digest and key there. VirusTotal::report is also called on its own to turn a
 * status and body into a VirusTotalReport without any network. VirusTotalCheckFixture adds a
 * temporary file, settings with the service on, and a stored key. It runs VirusTotalCheck through
 * the same client, so each check test reads both the resulting EvidenceItem and the server's
 * request log.
 */
#include "VeyraCore/Evidence/VirusTotal.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "VeyraCore/Analyst/AnalystError.hpp"
#include "VeyraCore/Evidence/VirusTotalCheck.hpp"
#include "VeyraCore/Support/JSONValue.hpp"
#include "support/CheckContexts.hpp"
#include "support/LoopbackServer.hpp"
#include "support/TempDir.hpp"

namespace veyra {
namespace {

using test::LoopbackServer;

// The fixtures' server answers only the report path built from this digest, so a lookup must send
// exactly this value to reach a handler.
const std::string abcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Nests the stats at data.attributes.last_analysis_stats, the place report reads counts from; the
// shape cases below remove one level of this nesting at a time.
std::string statsBody(JSONValue stats) {
    return JSONValue::object(
               {{"data", JSONValue::object({{"attributes", JSONValue::object({{"last_analysis_stats", stats}})}})}})
        .data();
}

// VirusTotal on the loopback server, answering every file report with one status and body.
struct VirusTotalFixture {
    // server must stay declared before client: members are initialised in declaration order, and
    // client's base address comes from server.baseURL().
    LoopbackServer server;
    VirusTotal client{server.baseURL()};

    void answer(int status, std::string body) {
        // The handler captures status and body by value, so the answer stays valid after answer()
        // returns.
        server.get("/api/v3/files/" + abcDigest, [=](const httplib::Request&, httplib::Response& response) {
            response.status = status;
            response.set_content(body, "application/json");
        });
    }
};

TEST(VirusTotalTests, AKnownFileGivesItsCounts) {
    VirusTotalFixture fixture;
    // The four counts sum to 2 + 1 + 60 + 10 = 73, the total in the summary; only malicious counts
    // as flagging.
    fixture.answer(200, statsBody(JSONValue::object(
                            {{"malicious", 2}, {"suspicious", 1}, {"harmless", 60}, {"undetected", 10}})));

    const auto report = fixture.client.lookup(abcDigest, "the-key");

    EXPECT_TRUE(report.found);
    EXPECT_EQ(report.malicious, 2);
    EXPECT_EQ(report.suspicious, 1);
    EXPECT_EQ(report.harmless, 60);
    EXPECT_EQ(report.undetected, 10);
    EXPECT_EQ(report.summary, "2 of 73 engines flag it");
    // Exactly one request was made, and the key travelled in the x-apikey header rather than in
    // the path.
    ASSERT_EQ(fixture.server.requestCount(), 1u);
    const auto request = fixture.server.requests()[0];
    EXPECT_EQ(request.target, "/api/v3/files/" + abcDigest);
    EXPECT_EQ(request.headers.find("x-apikey")->second, "the-key");
}

TEST(VirusTotalTests, ReportsFromAnswers) {
    struct Case {
        std::string name;
        long status;
        std::string body;
        VirusTotalReport expected;
    };
    const std::string none = "known to VirusTotal, no engine flags it";
    // A 404 means not found, whatever the body. A 200 whose stats are missing or not an object is
    // found, with all counts 0. Counts are read as whole numbers: 2.9 becomes 2, while a string,
    // null, 1e30 or any negative reads as 0, so "odd counts" totals 2. The total saturates: 1 +
    // INT64_MAX stays INT64_MAX, and a negative undetected, read as 0, cannot lower it.
    const std::vector<Case> cases = {
        {"not found", 404, "{}", {.found = false, .summary = "hash not known to VirusTotal"}},
        {"not found, any body", 404, "<html>", {.found = false, .summary = "hash not known to VirusTotal"}},
        {"no data", 200, "{}", {.found = true, .summary = none}},
        {"no attributes", 200, R"({"data":{}})", {.found = true, .summary = none}},
        {"stats not an object", 200, R"({"data":{"attributes":{"last_analysis_stats":[]}}})",
         {.found = true, .summary = none}},
        {"nothing malicious", 200, statsBody(JSONValue::object({{"malicious", 0}, {"suspicious", 4}})),
         {.found = true, .suspicious = 4, .summary = none}},
        {"odd counts", 200,
         statsBody(JSONValue::object(
             {{"malicious", 2.9}, {"suspicious", "5"}, {"harmless", 1e30}, {"undetected", JSONValue()}})),
         {.found = true, .malicious = 2, .summary = "2 of 2 engines flag it"}},
        {"total clamped", 200,
         R"({"data":{"attributes":{"last_analysis_stats":{"malicious":1,"harmless":9223372036854775807}}}})",
         {.found = true, .malicious = 1, .harmless = INT64_MAX,
          .summary = "1 of " + std::to_string(INT64_MAX) + " engines flag it"}},
        {"negative counts read as 0", 200,
         statsBody(JSONValue::object({{"malicious", -5}, {"suspicious", -2.5}, {"harmless", 3}})),
         {.found = true, .harmless = 3, .summary = none}},
        {"a negative count cannot pull the total back", 200,
         R"({"data":{"attributes":{"last_analysis_stats":{"malicious":1,"harmless":9223372036854775807,)"
         R"("undetected":-5}}}})",
         {.found = true, .malicious = 1, .harmless = INT64_MAX,
          .summary = "1 of " + std::to_string(INT64_MAX) + " engines flag it"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // report is static and needs no server, so each case checks the parsing alone.
        const auto report = VirusTotal::report(c.status, c.body);
        EXPECT_EQ(report.found, c.expected.found);
        EXPECT_EQ(report.malicious, c.expected.malicious);
        EXPECT_EQ(report.suspicious, c.expected.suspicious);
        EXPECT_EQ(report.harmless, c.expected.harmless);
        EXPECT_EQ(report.undetected, c.expected.undetected);
        EXPECT_EQ(report.summary, c.expected.summary);
    }
}

TEST(VirusTotalTests, OtherAnswersFail) {
    // A 200 whose body is not JSON throws DecodingError rather than giving an empty report. Other
    // statuses throw AnalystError, described as "HTTP <status>: " followed by the body unchanged.
    EXPECT_THROW(VirusTotal::report(200, "not json"), DecodingError);
    for (const long status : {401L, 429L, 500L}) {
        try {
            VirusTotal::report(status, R"({"error":"bad key"})");
            FAIL() << "no error for " << status;
        } catch (const AnalystError& error) {
            EXPECT_EQ(error.description(), "HTTP " + std::to_string(status) + R"(: {"error":"bad key"})");
        }
    }
}

TEST(VirusTotalTests, ARedirectFailsAndTheKeyStaysWithTheService) {
    LoopbackServer elsewhere;
    VirusTotalFixture fixture;
    // The report path answers with a redirect to a second server. lookup must treat the 302 as a
    // failure, and since elsewhere receives no request, the x-apikey header never leaves the
    // service.
    fixture.server.get("/api/v3/files/" + abcDigest, [&](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(elsewhere.url("/collect"), 302);
        response.set_content("moved", "text/plain");
    });
    try {
        fixture.client.lookup(abcDigest, "the-key");
        FAIL() << "a redirect gave a report";
    } catch (const AnalystError& error) {
        // The error keeps the redirect's status and its body.
        EXPECT_EQ(error.status(), 302);
        EXPECT_EQ(error.description(), "HTTP 302: moved");
    }
    EXPECT_EQ(elsewhere.requestCount(), 0u);
}

// A service that answers a byte every half second never falls silent, yet the look-up ends at its limit.
TEST(VirusTotalTests, ALookUpOfATricklingServiceEndsAtItsLimit) {
    LoopbackServer server;
    server.get("/api/v3/files/" + abcDigest, [](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink& sink) {
            // Sixty writes 500 ms apart would take about 30 s, and each write keeps the connection
            // active, so only an overall limit can end the request; is_writable stops the loop
            // once the client has gone.
            for (int i = 0; i < 60 && sink.is_writable(); ++i) {
                sink.write(" ", 1);
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
            sink.write("{}", 2);
            sink.done();
            return true;
        });
    });
    const auto start = std::chrono::steady_clock::now();
    try {
        // The one-second limit is passed to the constructor; running out of time gives an
        // HttpError of kind timedOut, not an AnalystError for a status.
        VirusTotal(server.baseURL(), std::chrono::seconds(1)).lookup(abcDigest, "key");
        ADD_FAILURE() << "a report";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::timedOut);
    }
    // The bound leaves 10 s of slack over the 1 s limit, still far below the 30 s the trickle
    // would last.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1) + std::chrono::seconds(10));
}

TEST(VirusTotalTests, TheDomainIsTheBaseAddressHost) {
    // The default base address is the public service's; for the loopback address the port is
    // dropped and only the host remains.
    EXPECT_EQ(VirusTotal().domain(), "www.virustotal.com");
    EXPECT_EQ(VirusTotal("http://127.0.0.1:8080").domain(), "127.0.0.1");
}

// The check against the loopback service, for a file whose digest is abcDigest.
struct VirusTotalCheckFixture : VirusTotalFixture {
    test::TempDir dir;
    Subject subject = test::subjectAt(dir.write("Tool", "abc").string());
    CheckContext context = test::checkContext();

    // Turns the service on and stores a key, so every test starts from a check that will send a
    // request and then undoes one condition to test a skip.
    VirusTotalCheckFixture() {
        context.settings.virusTotalEnabled = true;
        context.secrets->setSecret(std::string("the-key"), SecretKey::virusTotalAPIKey);
    }
    // A new VirusTotalCheck wraps the fixture's client, so its requests reach the loopback server;
    // the last argument is passed empty.
    EvidenceItem run() const { return VirusTotalCheck(client).run(subject, context, {}); }
};

TEST(VirusTotalCheckTests, IsASlowHighWeightCheck) {
    const VirusTotalCheck check;
    EXPECT_EQ(check.key().rawValue, "virustotal");
    EXPECT_EQ(check.weight(), EvidenceWeight::high);
    EXPECT_TRUE(check.isSlow());
}

TEST(VirusTotalCheckTests, StatusFollowsTheDetections) {
    struct Case {
        int status;
        std::string body;
        EvidenceStatus expected;
        std::string detections;
        std::string summary;
    };
    // A 404 gives info. Zero malicious gives pass, even with suspicious hits; 1 or 2 give warn; 3
    // gives fail. A negative count reads as 0, so its detections fact is "0" and the status is
    // pass.
    const std::vector<Case> cases = {
        {404, "", EvidenceStatus::info, "0", "hash not known to VirusTotal"},
        {200, statsBody(JSONValue::object({{"malicious", 0}, {"suspicious", 4}})), EvidenceStatus::pass, "0",
         "known to VirusTotal, no engine flags it"},
        {200, statsBody(JSONValue::object({{"malicious", 1}})), EvidenceStatus::warn, "1", "1 of 1 engines flag it"},
        {200, statsBody(JSONValue::object({{"malicious", 2}, {"suspicious", 1}, {"harmless", 60}, {"undetected", 10}})),
         EvidenceStatus::warn, "2", "2 of 73 engines flag it"},
        {200, statsBody(JSONValue::object({{"malicious", 3}})), EvidenceStatus::fail, "3", "3 of 3 engines flag it"},
        {200, statsBody(JSONValue::object({{"malicious", -1}})), EvidenceStatus::pass, "0",
         "known to VirusTotal, no engine flags it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        VirusTotalCheckFixture fixture;
        fixture.answer(c.status, c.body);
        const auto item = fixture.run();
        // durationMs is copied from the item because it measures real time. method names the
        // base-address host with <sha256> in place of the digest, and raw is empty.
        EXPECT_EQ(item, (EvidenceItem{.key = "virustotal",
                                      .status = c.expected,
                                      .weight = EvidenceWeight::high,
                                      .summary = c.summary,
                                      .raw = std::nullopt,
                                      .method = "GET 127.0.0.1/api/v3/files/<sha256>",
                                      .durationMs = item.durationMs,
                                      .facts = {{"virustotal.detections", c.detections}}}));
    }
}

TEST(VirusTotalCheckTests, ARefusedKeyFailsTheCheck) {
    VirusTotalCheckFixture fixture;
    // A refused key is not turned into a status: the check throws the same AnalystError that
    // report raises.
    fixture.answer(401, R"({"error":{"code":"WrongCredentialsError"}})");
    try {
        fixture.run();
        FAIL() << "no error";
    } catch (const AnalystError& error) {
        EXPECT_EQ(error.description(), R"(HTTP 401: {"error":{"code":"WrongCredentialsError"}})");
    }
}

TEST(VirusTotalCheckTests, AStoredEmptyKeyIsStillSent) {
    VirusTotalCheckFixture fixture;
    // An empty string is still a stored key, unlike the nullopt in the skip cases, so the request
    // is made.
    fixture.context.secrets->setSecret(std::string(), SecretKey::virusTotalAPIKey);
    fixture.answer(404, "");
    EXPECT_EQ(fixture.run().status, EvidenceStatus::info);
    EXPECT_EQ(fixture.server.requestCount(), 1u);  // how an empty header travels: HttpClientTests
}

TEST(VirusTotalCheckTests, SkipsWithoutRequestOrHash) {
    struct Case {
        std::string name;
        std::function<void(VirusTotalCheckFixture&)> setUp;
        std::string reason;
    };
    // localOnly gives the same "off" reason even though virusTotalEnabled stays true, and only a
    // nullopt secret counts as no key.
    const std::vector<Case> cases = {
        {"off", [](auto& f) { f.context.settings.virusTotalEnabled = false; }, "VirusTotal is off"},
        {"local only", [](auto& f) { f.context.settings.localOnly = true; }, "VirusTotal is off"},
        {"no key", [](auto& f) { f.context.secrets->setSecret(std::nullopt, SecretKey::virusTotalAPIKey); },
         "no VirusTotal API key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VirusTotalCheckFixture fixture;
        // The subject points at a path that does not exist, so each skip must happen before any
        // hashing.
        fixture.subject = test::subjectAt("/nonexistent/never/hashed");
        c.setUp(fixture);
        EXPECT_EQ(fixture.run(), EvidenceItem::skipped("virustotal", EvidenceWeight::high, c.reason));
        // None of the skip cases reaches the server.
        EXPECT_EQ(fixture.server.requestCount(), 0u);
    }
}

}  // namespace
}  // namespace veyra
