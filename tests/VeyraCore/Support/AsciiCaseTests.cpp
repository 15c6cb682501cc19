#include "VeyraCore/Support/AsciiCase.hpp"

#include <gtest/gtest.h>

namespace veyra {
namespace {

TEST(AsciiCase, ChangesOnlyTheAsciiLetters) {
    struct Case {
        std::string text;
        std::string lower;
        std::string upper;
    };
    const Case cases[] = {
        {"", "", ""},
        {"HTTPS", "https", "HTTPS"},
        {"He-IL_x", "he-il_x", "HE-IL_X"},
        {"@[`{09", "@[`{09", "@[`{09"},  // the neighbours of the letter ranges
        {"Éé İı ßẞ", "Éé İı ßẞ", "Éé İı ßẞ"},  // UTF-8 bytes stay
        {"Ab\xC3\x28", "ab\xC3\x28", "AB\xC3\x28"},  // and so do bytes that are not UTF-8
    };
    for (const auto& c : cases) {
        EXPECT_EQ(asciiLowercased(c.text), c.lower) << c.text;
        EXPECT_EQ(asciiUppercased(c.text), c.upper) << c.text;
    }
}

}  // namespace
}  // namespace veyra
