#include "VeyraCore/Support/Hex.hpp"

#include <gtest/gtest.h>

namespace veyra {
namespace {

TEST(Hex, EncodesEveryByteAsTwoLowerCaseDigits) {
    const unsigned char bytes[] = {0x00, 0x09, 0x0a, 0x0f, 0x10, 0x7f, 0x80, 0xa5, 0xff};
    EXPECT_EQ(lowerHex(bytes, sizeof bytes), "00090a0f107f80a5ff");
    EXPECT_EQ(lowerHex(bytes, 0), "");
}

TEST(Hex, ReadsADigitOfEitherCaseAndNothingElse) {
    const std::pair<char, int> cases[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},
                                          {'g', -1}, {'G', -1}, {'/', -1}, {':', -1}, {'`', -1}, {'@', -1},
                                          {' ', -1}, {'\0', -1}, {'\xC3', -1}};
    for (const auto& [c, value] : cases) EXPECT_EQ(hexDigitValue(c), value) << static_cast<int>(c);
}

}  // namespace
}  // namespace veyra
