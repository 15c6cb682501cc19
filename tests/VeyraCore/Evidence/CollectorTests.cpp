/*
 * Checks how Collector runs evidence checks and derivations. The fast checks of a batch run at the
 * same time, and an item callback receives each item as it finishes. The returned list follows the
 * declared check order, with stray keys last, while the callback sees finishing order. Timeouts,
 * thrown errors and threads that cannot start all become error items carrying the check's key and
 * weight. Slow checks run only on request and come after the derivations, and each derivation sees
 * the fast items plus the items of the derivations before it. FakeCheck bodies block on an
 * Arrivals recorder to force a finishing order, and FakeDerivation records what it was given.
 */
#include "VeyraCore/Evidence/Collector.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>
#include <condition_variable>
#include <mutex>

#include "VeyraCore/Support/Command.hpp"
#include "support/CheckContexts.hpp"

namespace veyra {
namespace {

using namespace std::chrono_literals;

// Records the keys the item callback receives, and lets a check wait until some key has been received.
class Arrivals {
public:
    // Collector threads call this. The key is appended under the lock, and the lock is released
    // before notify_all, so a woken waiter can take the mutex at once.
    void operator()(const EvidenceItem& item) {
        {
            std::lock_guard lock(mutex_);
            keys_.push_back(item.key.rawValue);
        }
        changed_.notify_all();
    }
    void waitFor(const std::string& key) {
        std::unique_lock lock(mutex_);
        // The predicate also covers a key that arrived before the wait began, and it covers
        // spurious wakeups. After 5s the wait returns quietly, so a broken order shows up as a
        // failed expectation rather than a hang.
        changed_.wait_for(lock, 5s, [&] { return std::find(keys_.begin(), keys_.end(), key) != keys_.end(); });
    }
    std::vector<std::string> keys() {
        std::lock_guard lock(mutex_);
        // Returns a copy, so the caller can read it while the callbacks keep appending.
        return keys_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> keys_;
};

struct FakeCheck final : EvidenceCheck {
    std::string name;
    EvidenceWeight itemWeight = EvidenceWeight::medium;
    bool slow = false;
    std::function<EvidenceItem(std::stop_token)> body;
    // run is const and may be called from collector threads, so the counter is mutable and atomic.
    // The tests read it to see how often a check ran.
    mutable std::atomic<int> runs = 0;

    EvidenceKey key() const override { return name; }
    EvidenceWeight weight() const override { return itemWeight; }
    bool isSlow() const override { return slow; }
    EvidenceItem run(const Subject&, const CheckContext&, std::stop_token stop) const override {
        ++runs;
        // With no body, the check returns its own item at once. The stop token goes to the body so
        // that a blocking body can end when the collector cancels it.
        return body ? body(std::move(stop)) : item(name);
    }
    // The weight (low) and durationMs (7) deliberately differ from the check's weight and from
    // real timing. Comparing a collected item to this value therefore shows that the collector
    // keeps the check's own item as it is.
    static EvidenceItem item(const std::string& key, const std::string& summary = "done") {
        return EvidenceItem{.key = key, .status = EvidenceStatus::pass, .weight = EvidenceWeight::low,
                            .summary = summary, .durationMs = 7, .facts = {{"fact." + key, "1"}}};
    }
};

std::shared_ptr<FakeCheck> check(const std::string& name, std::function<EvidenceItem(std::stop_token)> body = {},
                                 bool slow = false) {
    auto made = std::make_shared<FakeCheck>();
    made->name = name;
    made->body = std::move(body);
    made->slow = slow;
    return made;
}

struct FakeDerivation final : EvidenceDerivation {
    std::optional<std::string> produces;
    // Cleared on every call, so it holds only the keys of the most recent derive input.
    mutable std::vector<std::string> seen;
    std::optional<EvidenceItem> derive(const std::vector<EvidenceItem>& items, const Subject&,
                                       const CheckContext&) const override {
        seen.clear();
        for (const auto& item : items) seen.push_back(item.key.rawValue);
        // Returning nullopt models a derivation with nothing to say, and the collector then adds
        // no item for it.
        if (!produces) return std::nullopt;
        return FakeCheck::item(*produces, "derived");
    }
};

std::vector<std::string> keysOf(const std::vector<EvidenceItem>& items) {
    std::vector<std::string> keys;
    for (const auto& item : items) keys.push_back(item.key.rawValue);
    return keys;
}

const Subject subject = test::subjectAt("/Applications/Tool.app");

TEST(CollectorTests, ReturnsDeclaredOrderWhileTheCallbackSeesFinishingOrder) {
    Arrivals arrivals;
    // a waits for c, and b waits for a, so the only finishing order is c, a, b. That order is
    // reached without waits running out only if the three checks run at the same time.
    auto a = check("a", [&](std::stop_token) { arrivals.waitFor("c"); return FakeCheck::item("a"); });
    auto b = check("b", [&](std::stop_token) { arrivals.waitFor("a"); return FakeCheck::item("b"); });
    auto c = check("c");
    const Collector collector({a, b, c}, {});

    // Arrivals holds a mutex and cannot be copied, so std::ref hands the collector this very
    // recorder.
    const auto items = collector.collect(subject, test::checkContext(), false, std::ref(arrivals));

    EXPECT_EQ(keysOf(items), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(arrivals.keys(), (std::vector<std::string>{"c", "a", "b"}));
    EXPECT_EQ(items[0], FakeCheck::item("a"));  // a check's own item passes unchanged
}

TEST(CollectorTests, ChecksOfABatchRunAtTheSameTime) {
    std::atomic<int> started = 0;
    // Each body counts itself in and polls until three have started or 5s pass. It returns "met"
    // only if all three were running at once. Because the returned key differs from the check's
    // name, the collector returns these items as stray keys.
    auto meet = [&](std::stop_token) {
        ++started;
        const auto giveUp = std::chrono::steady_clock::now() + 5s;
        while (started < 3 && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(1ms);
        return FakeCheck::item(started == 3 ? "met" : "alone");
    };
    const Collector collector({check("x", meet), check("y", meet), check("z", meet)}, {});
    for (const auto& item : collector.collect(subject, test::checkContext(), false, {})) {
        EXPECT_EQ(item.key.rawValue, "met");
    }
}

TEST(CollectorTests, ATimeOutBecomesAnErrorItemOfTheCheck) {
    auto silent = check("slowpoke", [](std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any never;
        std::unique_lock lock(mutex);
        // The predicate is never true, so only a stop request on the token ends this wait. The
        // check therefore finishes only if the collector cancels it when the timeout runs out.
        never.wait(lock, stop, [] { return false; });
        return FakeCheck::item("slowpoke", "too late");
    });
    // A critical weight on the check, unlike the low weight of FakeCheck::item, shows that the
    // error item takes its weight from the check.
    silent->itemWeight = EvidenceWeight::critical;
    auto context = test::checkContext();
    // With 60ms the error item's durationMs must be at least 60, because the check is abandoned
    // only after that long.
    context.timeout = 60ms;

    Arrivals arrivals;
    const auto items = Collector({silent}, {}).collect(subject, context, false, std::ref(arrivals));

    ASSERT_EQ(items.size(), 1u);
    const auto& item = items[0];
    EXPECT_EQ(item.key.rawValue, "slowpoke");
    // An error item carries no raw output, no method and no facts, only the key, weight, summary
    // and elapsed time.
    EXPECT_EQ(item.status, EvidenceStatus::error);
    EXPECT_EQ(item.weight, EvidenceWeight::critical);
    EXPECT_EQ(item.summary, "did not finish in time");
    EXPECT_FALSE(item.raw);
    EXPECT_FALSE(item.method);
    EXPECT_TRUE(item.facts.empty());
    EXPECT_GE(item.durationMs, 60);
    // The timed-out check still reaches the callback, exactly once, as its error item.
    EXPECT_EQ(arrivals.keys(), std::vector<std::string>{"slowpoke"});
}

TEST(CollectorTests, AFailureBecomesAnErrorItemWithItsDescription) {
    // Both the CommandError and the std::runtime_error are turned into summaries from their
    // messages. Each item keeps the check's default medium weight.
    const Collector collector(
        {check("open", [](std::stop_token) -> EvidenceItem { throw CommandError("cannot open /nowhere/tool"); }),
         check("other", [](std::stop_token) -> EvidenceItem { throw std::runtime_error("plain failure"); })},
        {});
    const auto items = collector.collect(subject, test::checkContext(), false, {});
    ASSERT_EQ(items.size(), 2u);
    // durationMs is taken from the result itself because measured time varies between runs.
    EXPECT_EQ(items[0], EvidenceItem::error("open", EvidenceWeight::medium, "cannot open /nowhere/tool",
                                            items[0].durationMs));
    EXPECT_EQ(items[1].status, EvidenceStatus::error);
    EXPECT_EQ(items[1].summary, "plain failure");
}

// In a child process: runs one check as a user allowed no more processes than it has, prints the item's summary
// and exits with 0 when the item is the check's error item.
[[noreturn]] void collectWithoutThreads() {
    // The group is changed before the user, since after setuid the process may no longer be
    // allowed to change its group. Exit code 2 marks a failed setup, and 1 marks a wrong item.
    const rlimit none{0, 0};
    if (::setgid(65534) != 0 || ::setuid(65534) != 0 || ::setrlimit(RLIMIT_NPROC, &none) != 0) ::_exit(2);
    const auto items = Collector({check("threadless")}, {}).collect(subject, test::checkContext(), false, {});
    const bool expected = items.size() == 1 && items[0].key.rawValue == "threadless" &&
                          items[0].status == EvidenceStatus::error && items[0].weight == EvidenceWeight::medium;
    // The summary goes to stderr so that EXPECT_EXIT can match it against the expected message.
    std::fprintf(stderr, "%s\n", items.empty() ? "no item" : items[0].summary.c_str());
    ::_exit(expected ? 0 : 1);
}

TEST(CollectorTests, ACheckWhoseThreadCannotStartBecomesItsErrorItem) {
    // Only root can switch to another user, so other runs skip this test.
    if (::getuid() != 0) GTEST_SKIP() << "needs to change its user";
    // EXPECT_EXIT runs the function in a child process. The child must exit with 0, and its stderr
    // must match the third argument as a regular expression.
    EXPECT_EXIT(collectWithoutThreads(), ::testing::ExitedWithCode(0),
                "cannot start the check: Resource temporarily unavailable");
}

TEST(CollectorTests, DuplicateKeysStayTogetherAtTheFirstPositionAndStrayKeysGoLast) {
    Arrivals arrivals;
    // The first "dup" waits for the stray item, so the later "dup" finishes first. The stray check
    // "s" waits for either "dup", which lets the second one through.
    auto first = check("dup", [&](std::stop_token) { arrivals.waitFor("stray"); return FakeCheck::item("dup", "1st"); });
    auto middle = check("mid");
    auto second = check("dup", [&](std::stop_token) { return FakeCheck::item("dup", "2nd"); });
    auto stray = check("s", [&](std::stop_token) { arrivals.waitFor("dup"); return FakeCheck::item("stray"); });
    // The declared order is s, dup, mid, dup. The expected result puts both "dup" items at the
    // first dup's place, in finishing order. The "stray" item goes last because no check is named
    // "stray", even though its check "s" is declared first.
    const Collector collector({stray, first, middle, second}, {});

    const auto items = collector.collect(subject, test::checkContext(), false, std::ref(arrivals));

    // "2nd" finishes before "1st", which waits for the stray item.
    std::vector<std::string> summaries;
    for (const auto& item : items) summaries.push_back(item.key.rawValue + ":" + item.summary);
    EXPECT_EQ(summaries, (std::vector<std::string>{"dup:2nd", "dup:1st", "mid:done", "stray:done"}));
    // Two checks sharing a key each run exactly once; neither is merged away nor run twice.
    EXPECT_EQ(first->runs, 1);
    EXPECT_EQ(second->runs, 1);
}

TEST(CollectorTests, DerivationsFollowTheFastChecksAndSeeEarlierDerivations) {
    auto publisher = std::make_shared<FakeDerivation>();
    publisher->produces = "publisher";
    auto nothing = std::make_shared<FakeDerivation>();
    auto impersonation = std::make_shared<FakeDerivation>();
    impersonation->produces = "impersonation";
    auto slow = check("virustotal", {}, true);
    // The fast checks are a and b, and the slow one is virustotal. The derivations run in the
    // order publisher, nothing, impersonation.
    const Collector collector({check("a"), slow, check("b")}, {publisher, nothing, impersonation});

    Arrivals arrivals;
    const auto items = collector.collect(subject, test::checkContext(), true, std::ref(arrivals));

    EXPECT_EQ(keysOf(items), (std::vector<std::string>{"a", "b", "publisher", "impersonation", "virustotal"}));
    // publisher sees only the fast items. The later two also see publisher's item, and "nothing"
    // adds no item, so impersonation sees the same list. No derivation ever sees the slow item.
    EXPECT_EQ(publisher->seen, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(nothing->seen, (std::vector<std::string>{"a", "b", "publisher"}));
    EXPECT_EQ(impersonation->seen, (std::vector<std::string>{"a", "b", "publisher"}));
    auto received = arrivals.keys();
    EXPECT_EQ(received.size(), items.size());  // each returned item exactly once, nothing else
    // a and b may arrive in either order, so only the callback entries from index 2 on are
    // compared.
    EXPECT_EQ(std::vector<std::string>(received.begin() + 2, received.end()),
              (std::vector<std::string>{"publisher", "impersonation", "virustotal"}));
}

TEST(CollectorTests, SlowChecksRunOnlyWhenAskedFor) {
    auto slowA = check("network", {}, true);
    auto slowB = check("virustotal", {}, true);
    const Collector slowPass({slowA, slowB}, {});

    // With the slow flag false, a collector holding only slow checks returns nothing and runs no
    // check at all.
    EXPECT_TRUE(slowPass.collect(subject, test::checkContext(), false, {}).empty());
    EXPECT_EQ(slowA->runs, 0);

    EXPECT_EQ(keysOf(slowPass.collect(subject, test::checkContext(), true, {})),
              (std::vector<std::string>{"network", "virustotal"}));
}

TEST(CollectorTests, AnEmptyFastListStillRunsTheDerivations) {
    auto derivation = std::make_shared<FakeDerivation>();
    derivation->produces = "history";
    const auto items = Collector({}, {derivation}).collect(subject, test::checkContext(), false, {});
    EXPECT_EQ(keysOf(items), std::vector<std::string>{"history"});
    // With no checks at all, the derivation is still called, and it gets an empty list.
    EXPECT_TRUE(derivation->seen.empty());
}

TEST(CollectorTests, StandardDerivationsArePublisherImpersonationHistory) {
    const auto& standard = Collector::standardDerivations();
    ASSERT_EQ(standard.size(), 3u);
    // The same address on both calls shows that standardDerivations returns one shared list rather
    // than a fresh one.
    EXPECT_EQ(&standard, &Collector::standardDerivations());
    const auto items = Collector({}, standard).collect(subject, test::checkContext(), false, {});
    // Without signer facts only the history derivation has something to say.
    EXPECT_EQ(keysOf(items), std::vector<std::string>{"history"});
}

}  // namespace
}  // namespace veyra
