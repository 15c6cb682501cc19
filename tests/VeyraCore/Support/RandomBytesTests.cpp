/*
 * Checks that `randomBytes` gives an empty string for zero and exactly 32 bytes when asked, with
 * two draws differing.
 */
#include "VeyraCore/Support/RandomBytes.hpp"

#include <gtest/gtest.h>

namespace veyra {
namespace {

TEST(RandomBytes, GivesTheCountAskedForAndANewDrawEachTime) {
    EXPECT_EQ(randomBytes(0), std::string());
    const auto first = randomBytes(32);
    const auto second = randomBytes(32);
    // Stops the test before dereferencing if either draw failed.
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->size(), 32u);
    EXPECT_NE(*first, *second);
}

}  // namespace
}  // namespace veyra
