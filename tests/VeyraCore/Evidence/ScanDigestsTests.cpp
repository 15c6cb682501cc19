#include "VeyraCore/Evidence/ScanDigests.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "VeyraCore/Evidence/Collector.hpp"
#include "VeyraCore/Evidence/OfficialManifestCheck.hpp"
#include "VeyraCore/Evidence/Sha256Check.hpp"
#include "VeyraCore/Evidence/VirusTotalCheck.hpp"
#include "VeyraCore/Support/Command.hpp"
#include "VeyraCore/Support/JSONValue.hpp"
#include "support/CheckContexts.hpp"
#include "support/LoopbackServer.hpp"
#include "support/TempDir.hpp"

namespace veyra {
namespace {

using namespace std::chrono_literals;
using test::LoopbackServer;

// Not the file's real digest: what the checks report can only have come from the hasher.
const std::string kCountedDigest = "00000000000000000000000000000000000000000000000000000000000c0de5";

// A hasher that counts its readings. Each reading can be held until the test lets it go, and then either answers
// or fails; a held reading ends early, with the stop error, when it is asked to stop.
class CountingHasher {
public:
    ScanDigests::Hasher hasher() {
        return [this](const std::string& path, std::stop_token stop) {
            std::unique_lock lock(mutex_);
            const int reading = ++readings_;
            counted_.notify_all();
            changed_.wait(lock, stop, [&] { return released_ >= reading; });
            if (stop.stop_requested() && released_ < reading) {
                ++stopped_;
                counted_.notify_all();
                throw Error("the SHA-256 of " + path + " was stopped");
            }
            if (failing_ >= reading) throw Error("cannot read " + path + ": Input/output error");
            return kCountedDigest;
        };
    }

    // Every reading up to the n-th answers (or fails, for those up to `failUpTo`) once let go.
    void release(int upTo, int failUpTo = 0) {
        {
            std::lock_guard lock(mutex_);
            released_ = upTo;
            failing_ = failUpTo;
        }
        changed_.notify_all();
    }
    // Wait until the n-th reading has started, or until n readings were stopped; false when that has not come
    // within a bound only a hang reaches.
    bool waitForStart(int reading) {
        std::unique_lock lock(mutex_);
        return counted_.wait_for(lock, 60s, [&] { return readings_ >= reading; });
    }
    bool waitForStop(int count) {
        std::unique_lock lock(mutex_);
        return counted_.wait_for(lock, 60s, [&] { return stopped_ >= count; });
    }
    int readings() const {
        std::lock_guard lock(mutex_);
        return readings_;
    }
    int stopped() const {
        std::lock_guard lock(mutex_);
        return stopped_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::condition_variable counted_;
    int readings_ = 0;
    int released_ = 0;
    int failing_ = 0;
    int stopped_ = 0;
};

TEST(ScanDigestsTests, OneDigestServesTheHashManifestAndVirusTotalChecksOfAScan) {
    test::TempDir dir;
    LoopbackServer server;
    server.get("/releases/2.0.14/manifest.json", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(JSONValue::object({{"sha256", kCountedDigest}}).data(), "application/json");
    });
    server.get("/api/v3/files/" + kCountedDigest, [](const httplib::Request&, httplib::Response& response) {
        response.status = 404;
    });
    const Publisher maker{.teamID = "Q6L2SF6YDW",
                          .name = "Anthropic PBC",
                          .manifest = ManifestSource{.urlTemplate = server.url("/releases/{version}/manifest.json"),
                                                     .identifiers = {"claude"},
                                                     .format = "plain",
                                                     .platformKey = "darwin-arm64"}};
    auto context = test::checkContext("claude");
    context.publishers = PublisherDirectory({maker}, {});
    context.settings.virusTotalEnabled = true;
    context.secrets->setSecret(std::string("the-key"), SecretKey::virusTotalAPIKey);
    CountingHasher counting;
    counting.release(100);
    context.digests = std::make_shared<ScanDigests>(counting.hasher());
    auto subject = test::subjectAt(dir.write("bin/claude", "abc").string());
    subject.version = "2.0.14";

    // The fast pass, then the slow pass on request, as the scan pipeline runs them with one holder.
    const auto checks = std::vector<Collector::Check>{std::make_shared<Sha256Check>(),
                                                      std::make_shared<OfficialManifestCheck>(),
                                                      std::make_shared<VirusTotalCheck>(VirusTotal(server.baseURL()))};
    const auto fast = Collector(checks, {}).collect(subject, context, false, {});
    const auto slow = Collector({checks[2]}, {}).collect(subject, context, true, {});

    EXPECT_EQ(counting.readings(), 1);
    ASSERT_EQ(fast.size(), 2u);
    ASSERT_EQ(slow.size(), 1u);
    EXPECT_EQ(fast[0].facts.at("sha256"), kCountedDigest);
    EXPECT_EQ(fast[1].status, EvidenceStatus::pass) << fast[1].summary;
    EXPECT_EQ(slow[0].summary, "hash not known to VirusTotal");
    EXPECT_EQ(server.requests().back().target, "/api/v3/files/" + kCountedDigest);

    // A check given no holder reads the file by itself.
    EXPECT_EQ(Sha256Check().run(subject, test::checkContext(), {}).summary,
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(counting.readings(), 1);
}

TEST(ScanDigestsTests, AskersWaitingTogetherShareOneReadingUntilTheLastOneStops) {
    CountingHasher counting;
    ScanDigests digests(counting.hasher());

    // Two askers wait; the first gives up, the reading goes on for the second.
    std::stop_source first, second;
    std::string secondValue;
    std::jthread secondAsker([&] { secondValue = digests.digest("/tool", second.get_token()); });
    ASSERT_TRUE(counting.waitForStart(1));
    std::jthread firstAsker([&] {
        EXPECT_THROW(digests.digest("/tool", first.get_token()), Error);
    });
    std::this_thread::sleep_for(20ms);  // the first asker is waiting too
    first.request_stop();
    firstAsker.join();
    EXPECT_EQ(counting.stopped(), 0);
    counting.release(1);
    secondAsker.join();
    EXPECT_EQ(secondValue, kCountedDigest);
    EXPECT_EQ(counting.readings(), 1);

    // A finished digest serves every later asker, also one whose stop is already requested.
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_EQ(digests.digest("/tool", stopped.get_token()), kCountedDigest);
    EXPECT_EQ(counting.readings(), 1);
    // Another file is another reading.
    counting.release(2);
    EXPECT_EQ(digests.digest("/other"), kCountedDigest);
    EXPECT_EQ(counting.readings(), 2);
}

TEST(ScanDigestsTests, AStoppedOrFailedReadingNeverServesALaterAsker) {
    CountingHasher counting;
    ScanDigests digests(counting.hasher());

    // The only asker stops: the reading stops with it and is not kept.
    std::stop_source stop;
    std::jthread stopper([&] {
        counting.waitForStart(1);
        stop.request_stop();
    });
    try {
        digests.digest("/tool", stop.get_token());
        FAIL() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(error.description(), "the SHA-256 of /tool was stopped");
    }
    stopper.join();
    EXPECT_EQ(counting.stopped(), 1);  // the reading itself was stopped before the asker returned

    // The next asker starts again; that reading fails, and its failure reaches the asker unchanged.
    counting.release(2, 2);
    try {
        digests.digest("/tool");
        FAIL() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(error.description(), "cannot read /tool: Input/output error");
    }
    // And the one after it starts again too.
    counting.release(3, 2);
    EXPECT_EQ(digests.digest("/tool"), kCountedDigest);
    EXPECT_EQ(counting.readings(), 3);
}

TEST(ScanDigestsTests, AClaimDroppedUnwaitedStopsAReadingNobodyElseWants) {
    CountingHasher counting;
    ScanDigests digests(counting.hasher());
    digests.ask("/tool");  // dropped at once
    ASSERT_TRUE(counting.waitForStart(1));
    EXPECT_TRUE(counting.waitForStop(1));
    EXPECT_EQ(counting.stopped(), 1);
    counting.release(2);
    EXPECT_EQ(digests.digest("/tool"), kCountedDigest);
    EXPECT_EQ(counting.readings(), 2);
}

}  // namespace
}  // namespace veyra
