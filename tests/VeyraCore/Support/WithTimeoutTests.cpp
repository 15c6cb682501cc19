#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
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
