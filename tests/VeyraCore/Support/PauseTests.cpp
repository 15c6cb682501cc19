/*
 * Checks that pause sleeps its whole duration and returns true, returns true at once for a
 * negative duration, and returns false early once a stop is requested on the token it is given.
 */
#include "VeyraCore/Support/Pause.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace veyra {
namespace {

using namespace std::chrono_literals;

TEST(PauseTests, SleepsItsWholeDurationUnlessAStopCutsItShort) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(pause(50ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
    EXPECT_TRUE(pause(-1s));

    std::stop_source source;
    start = std::chrono::steady_clock::now();
    // The jthread joins when the test ends, and its stop request lands about 50ms into the first
    // 30s pause.
    std::jthread stopper([&] {
        std::this_thread::sleep_for(50ms);
        source.request_stop();
    });
    EXPECT_FALSE(pause(30s, source.get_token()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_FALSE(pause(30s, source.get_token()));  // already stopped: returns at once
}

}  // namespace
}  // namespace veyra
