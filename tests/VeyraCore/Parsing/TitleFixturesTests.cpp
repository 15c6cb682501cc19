#include "VeyraCore/Parsing/PromptParser.hpp"

#include <gtest/gtest.h>

#include "support/TempDir.hpp"

namespace veyra {
namespace {

// Every dialog title in the fixture file is read exactly as its entry expects, or, with "expected" null, not read
// at all. Titles that no pattern reads are collected there (see CONTRIBUTING.md).
TEST(TitleFixturesTests, EveryRecordedTitleReadsAsRecorded) {
    const auto fixtures = JSONValue::parse(test::readFile(std::string(VEYRA_FIXTURES) + "/prompts/titles.json"));
    const auto* entries = fixtures.ifArray();
    ASSERT_TRUE(entries);
    ASSERT_FALSE(entries->empty());
    const PromptParser parser(PromptParser::builtinPatterns());
    for (const auto& entry : *entries) {
        const ObjectReader reader(entry, "title fixture");
        const auto title = reader.string("title");
        const auto parsed = parser.parse(title);
        const auto* expected = reader.optionalValue("expected");
        if (expected == nullptr) {
            EXPECT_FALSE(parsed) << "read by pattern #" << parsed->patternIndex << ": " << title;
            continue;
        }
        EXPECT_TRUE(parsed) << "not read: " << title;
        if (!parsed) continue;
        const ObjectReader want(*expected, "expected");
        EXPECT_EQ(parsed->requester, want.string("requester")) << title;
        EXPECT_EQ(parsed->phrase, want.string("phrase")) << title;
        EXPECT_EQ(shortName(parsed->service), want.string("service")) << title;
        EXPECT_EQ(parsed->target, want.optionalString("target")) << title;
        EXPECT_EQ(parsed->locale, want.string("locale")) << title;
        EXPECT_EQ(parsed->patternIndex, want.integer("pattern")) << title;
    }
}

}  // namespace
}  // namespace veyra
