#include <gtest/gtest.h>

#include <thread>

#include "VeyraCore/Support/Channel.hpp"

using namespace veyra;

TEST(Channel, DeliversInOrderAcrossThreadsAndEnds) {
    Channel<int> channel;
    std::jthread producer([&] {
        for (int i = 0; i < 100; ++i) channel.push(i);
        channel.end();
    });
    for (int i = 0; i < 100; ++i) EXPECT_EQ(channel.pop(), i);
    EXPECT_EQ(channel.pop(), std::nullopt);
    EXPECT_FALSE(channel.push(1));
}

TEST(Channel, StopInterruptsAWaitingPop) {
    Channel<int> channel;
    std::stop_source stop;
    std::jthread stopper([&] { stop.request_stop(); });
    EXPECT_EQ(channel.pop(stop.get_token()), std::nullopt);
    EXPECT_FALSE(channel.hasEnded());
    channel.push(7);
    EXPECT_EQ(channel.tryPop(), 7);
    EXPECT_EQ(channel.tryPop(), std::nullopt);
}
