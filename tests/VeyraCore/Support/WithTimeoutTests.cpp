#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <stdexcept>
#include <thread>

#include "VeyraCore/Support/WithTimeout.hpp"

using namespace veyra;
using namespace std::chrono_literals;

namespace {

long long msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// Sleeps for `duration` unless asked to stop; true when it slept the whole time.
bool sleepUnlessStopped(std::chrono::milliseconds duration, std::stop_token token) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, token, duration, [] { return false; });
    return !token.stop_requested();
}

}  // namespace

TEST(WithTimeout, OperationThatFinishesFirstGivesItsValue) {
    const auto start = std::chrono::steady_clock::now();
    const int value = withTimeout(60s, [] {
        std::this_thread::sleep_for(10ms);
        return 42;
    });
    EXPECT_EQ(value, 42);
    EXPECT_LT(msSince(start), 10000);  // not the limit's minute
}

TEST(WithTimeout, LimitThatPassesFirstStopsTheOperation) {
    const auto start = std::chrono::steady_clock::now();
    bool sleptThrough = true;
    try {
        withTimeout(100ms, [&](std::stop_token token) { sleptThrough = sleepUnlessStopped(5s, token); });
        ADD_FAILURE();
    } catch (const TimeoutError& error) {
        EXPECT_EQ(error.description(), "timed out");
    }
    EXPECT_FALSE(sleptThrough);
    EXPECT_GE(msSince(start), 100);
    EXPECT_LT(msSince(start), 100 + 10000);
}

TEST(WithTimeout, OperationThatIgnoresTheStopHoldsTheCallerAndStillTimesOut) {
    const auto start = std::chrono::steady_clock::now();
    bool ended = false;
    EXPECT_THROW(withTimeout(50ms,
                             [&] {
                                 std::this_thread::sleep_for(200ms);
                                 ended = true;
                                 return std::string("late");
                             }),
                 TimeoutError);
    EXPECT_TRUE(ended);  // nothing of the operation runs on after the call
    EXPECT_GE(msSince(start), 200);
}

TEST(WithTimeout, OperationThatFailsFirstGivesItsError) {
    try {
        withTimeout(1s, []() -> int { throw std::runtime_error("broken"); });
        ADD_FAILURE();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "broken");
    }
    // An error raised after the limit passed is reported as the time-out.
    EXPECT_THROW(withTimeout(20ms,
                             [](std::stop_token token) {
                                 sleepUnlessStopped(5s, token);
                                 throw std::runtime_error("cancelled");
                             }),
                 TimeoutError);
}

// The clock decides which came first, not when the watching thread gets to run. Here the operation and the watcher
// share one processor at a real-time priority, so the watcher, woken at the limit, waits behind the operation until
// it ends: as on a busy machine where it wakes late. An operation that ends past its limit still times out (a
// transfer's own time limit, ending just after the analysis's, was reported as its error instead).
TEST(WithTimeout, AnOperationThatEndsPastItsLimitTimesOutWhenTheWatcherWakesLate) {
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    int policy = 0;
    sched_param savedParameters{};
    ASSERT_EQ(pthread_getschedparam(pthread_self(), &policy, &savedParameters), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const sched_param realTime{.sched_priority = 1};
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &realTime) != 0) {
        sched_setaffinity(0, sizeof saved, &saved);
        GTEST_SKIP() << "this machine grants no real-time priority";
    }
    bool timedOut = false;
    try {
        withTimeout(20ms, [] {
            const auto end = std::chrono::steady_clock::now() + 100ms;
            while (std::chrono::steady_clock::now() < end) {
            }
            return 1;
        });
    } catch (const TimeoutError&) {
        timedOut = true;
    }
    pthread_setschedparam(pthread_self(), policy, &savedParameters);
    sched_setaffinity(0, sizeof saved, &saved);
    EXPECT_TRUE(timedOut);
}
