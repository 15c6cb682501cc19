/*
 * Checks the shape and uniqueness of UUID::random output, and that UUID::parse reads the
 * hyphenated 36-character form in either case and rejects every other form.
 */
#include <gtest/gtest.h>

#include <set>

#include "VeyraCore/Support/UUID.hpp"

using namespace veyra;

TEST(UUID, RandomIdentifiersAreVersionFourInUpperCase) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const auto text = UUID::random().uuidString();
        EXPECT_EQ(text.size(), 36u) << text;
        // Indexing positions 14 and 19 needs the full length, so a string of the wrong length
        // skips those checks.
        if (text.size() != 36u) continue;
        EXPECT_EQ(text[14], '4') << text;
        // Position 14 holds the version digit and position 19 the variant digit.
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
        EXPECT_EQ(text.find_first_of("abcdef"), std::string::npos) << text;
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(UUID, ReadsEitherCaseAndWritesUpperCase) {
    const auto id = UUID::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(id->lowercasedString(), "e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    // Parsed values compare equal whatever the case of the text they came from.
    EXPECT_EQ(UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), id);
}

TEST(UUID, RejectsOtherForms) {
    // Missing hyphens, one digit too few or too many, braces, an underscore separator, a non-hex
    // digit and a misplaced hyphen all fail.
    for (const char* text : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
                             "E621E1F8-C36C-495A-93FC-0C247A3E6E5FF", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5}",
                             "E621E1F8-C36C-495A-93FC_0C247A3E6E5F", "G621E1F8-C36C-495A-93FC-0C247A3E6E5F",
                             "E621E1F-8C36C-495A-93FC-0C247A3E6E5F"})
        EXPECT_FALSE(UUID::parse(text)) << text;
}
