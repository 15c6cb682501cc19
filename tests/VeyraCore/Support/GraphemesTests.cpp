#include <gtest/gtest.h>

#include "VeyraCore/Support/Graphemes.hpp"

using namespace veyra;

TEST(Graphemes, UserPerceivedCharacters) {
    const std::string text =
        "ae\xCC\x81\r\n\xF0\x9F\x87\xAE\xF0\x9F\x87\xB1\xD7\xA9";  // a, é (combining), CRLF, flag, shin
    const auto clusters = graphemeClusters(text);
    ASSERT_EQ(clusters.size(), 5u);
    EXPECT_EQ(clusters[1], "e\xCC\x81");
    EXPECT_EQ(clusters[2], "\r\n");
    EXPECT_EQ(prefixGraphemes(text, 2), "ae\xCC\x81");
    EXPECT_EQ(prefixGraphemes(text, 50), text);
    EXPECT_EQ(prefixGraphemes(text, 0), "");
    EXPECT_EQ(suffixGraphemes(text, 2), "\xF0\x9F\x87\xAE\xF0\x9F\x87\xB1\xD7\xA9");
    EXPECT_EQ(suffixGraphemes(text, 4), "e\xCC\x81\r\n\xF0\x9F\x87\xAE\xF0\x9F\x87\xB1\xD7\xA9");
    EXPECT_EQ(suffixGraphemes(text, 50), text);
    EXPECT_EQ(suffixGraphemes(text, 0), "");
    EXPECT_EQ(suffixGraphemes("", 3), "");
    EXPECT_TRUE(graphemeClusters("").empty());
}
