/*
 * Checks splitLines against a table that gives, for each text, the lines it keeps and the lines
 * left once empty ones are skipped.
 */
#include "VeyraCore/Support/TextLines.hpp"

#include <gtest/gtest.h>

namespace veyra {
namespace {

TEST(TextLines, SplitsAtLineFeedsAndKeepsOrSkipsEmptyLines) {
    using Lines = std::vector<std::string>;
    struct Case {
        std::string text;
        Lines kept;
        Lines skipped;
    };
    // A final "\n" ends the last line rather than opening an empty one, so "one\n" gives one line,
    // "\n" one empty line and "" none.
    const Case cases[] = {
        {"", {}, {}},
        {"\n", {""}, {}},
        {"one", {"one"}, {"one"}},
        {"one\n", {"one"}, {"one"}},
        {"one\ntwo", {"one", "two"}, {"one", "two"}},
        {"one\n\n\ntwo\n\n", {"one", "", "", "two", ""}, {"one", "two"}},
        {"\nlead", {"", "lead"}, {"lead"}},
        {"crlf\r\nend\r", {"crlf\r", "end\r"}, {"crlf\r", "end\r"}},  // a carriage return is text
        {std::string("nul\0inside\n", 11), {std::string("nul\0inside", 10)}, {std::string("nul\0inside", 10)}},
    };
    for (const auto& c : cases) {
        // PrintToString shows the failing text with its escapes, an embedded NUL included.
        EXPECT_EQ(splitLines(c.text), c.kept) << ::testing::PrintToString(c.text);
        EXPECT_EQ(splitLines(c.text, EmptyLines::skip), c.skipped) << ::testing::PrintToString(c.text);
    }
}

}  // namespace
}  // namespace veyra
