#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "VeyraCore/Support/PathText.hpp"

using namespace veyra;

TEST(PathText, Components) {
    EXPECT_EQ(lastPathComponent("/a/b/"), "b");
    EXPECT_EQ(lastPathComponent("/a/b"), "b");
    EXPECT_EQ(lastPathComponent("/"), "/");
    EXPECT_EQ(lastPathComponent("name"), "name");
    EXPECT_EQ(lastPathComponent(""), "");
    EXPECT_EQ(deletingLastPathComponent("/a/b"), "/a");
    EXPECT_EQ(deletingLastPathComponent("/a"), "/");
    EXPECT_EQ(pathExtension("/Applications/Zoom.APP/"), "APP");
    EXPECT_EQ(pathExtension("/usr/bin/.hidden"), "");
    EXPECT_EQ(appendingPathComponent("/a/", "/b"), "/a/b");
}

// Only a leading "-" can make a tool read the path as an option.
TEST(PathText, AToolOperandNeverLooksLikeAnOption) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"-rf", "./-rf"},         {"--help.app", "./--help.app"}, {"-", "./-"},
        {"/Volumes/-x/Y.app", "/Volumes/-x/Y.app"}, {"a-b", "a-b"}, {"./-x", "./-x"}, {"", ""},
    };
    for (const auto& [path, operand] : cases) EXPECT_EQ(toolOperand(path), operand) << path;
}

TEST(PathText, HomeIsReplacedOnlyAsAWholePath) {
    struct Case { const char* text; const char* home; const char* expected; };
    const Case cases[] = {
        {"/Users/ann/x", "/Users/ann", "~/x"},
        {"/Users/ann", "/Users/ann/", "~"},
        {"/Users/anna/x", "/Users/ann", "/Users/anna/x"},
        {"/Volumes/B/Users/ann/x", "/Users/ann", "/Volumes/B/Users/ann/x"},
        {"a /Users/ann/x and /Users/ann/y", "/Users/ann", "a ~/x and ~/y"},
        {"'/Users/ann/x'", "/Users/ann", "'~/x'"},
        {"/Users/ann.bak/x", "/Users/ann", "/Users/ann.bak/x"},
        {"/Users/ann/x", "/", "/Users/ann/x"},
        {"/Users/ann/x", "", "/Users/ann/x"},
        {"~/Users/ann", "/Users/ann", "~/Users/ann"},
        {"file:///Users/ann/Downloads/x.zip", "/Users/ann", "file://~/Downloads/x.zip"},
        {"open file:///Users/ann", "/Users/ann", "open file://~"},
        {"file:///Users/anna/x", "/Users/ann", "file:///Users/anna/x"},
        {"http:///Users/ann/x", "/Users/ann", "http:///Users/ann/x"},
        {"file://host/Users/ann/x", "/Users/ann", "file://host/Users/ann/x"},
    };
    for (const auto& c : cases) EXPECT_EQ(abbreviatingHome(c.text, c.home), c.expected) << c.text;
}
