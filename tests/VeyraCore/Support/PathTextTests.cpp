#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "VeyraCore/Support/PathText.hpp"
#include "support/TempDir.hpp"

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
// The fold gives what the standard library gives, on every path of up to nine characters built from a name
// character, "." and "/" (and up to seven with a second name character), and stays quick on a path of a great many
// components.
TEST(PathText, FoldingAPathGivesWhatTheStandardLibraryGivesInOnePass) {
    const auto sweep = [](std::string_view alphabet, std::size_t longest) {
        std::vector<std::string> level{""};
        for (std::size_t length = 1; length <= longest; ++length) {
            std::vector<std::string> next;
            for (const auto& path : level) {
                for (const char c : alphabet) next.push_back(path + c);
            }
            for (const auto& path : next) {
                const auto expected = std::filesystem::path(path).lexically_normal().string();
                EXPECT_EQ(lexicallyNormal(path), expected) << path;
                if (lexicallyNormal(path) != expected) return;  // the first path of the sweep that differs is enough
            }
            level = std::move(next);
        }
    };
    sweep("a./", 9);
    sweep("ab./", 7);
    EXPECT_EQ(lexicallyNormal(""), "");

    std::string many = "/home";
    std::string expected = "/home";
    while (many.size() < (8u << 20)) {
        many += "/a/./b/..";
        expected += "/a";
    }
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(lexicallyNormal(many), expected + "/");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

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

// HOME given through a link: texts may name the home folder by either path (lsof and realpath report the real one).
TEST(PathText, HomeThroughALinkIsReplacedUnderBothNames) {
    const test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "real");
    const auto link = dir.link("link", dir.path() / "real").string();
    const auto real = std::filesystem::canonical(dir.path() / "real").string();
    const auto home = HomeFolder::resolving(link);
    EXPECT_EQ(home.realPath, real);
    struct Case { std::string text; std::string expected; };
    const Case cases[] = {
        {link + "/x", "~/x"},
        {real + "/x", "~/x"},
        {real, "~"},
        {"a " + link + "/x and " + real + "/y", "a ~/x and ~/y"},
        {real + "ity/x", real + "ity/x"},
        {"/Volumes/B" + real + "/x", "/Volumes/B" + real + "/x"},
    };
    for (const auto& c : cases) EXPECT_EQ(abbreviatingHome(c.text, home), c.expected) << c.text;

    // A home that is no link, or that does not resolve, has only the one name.
    EXPECT_EQ(HomeFolder::resolving(real).realPath, "");
    EXPECT_EQ(HomeFolder::resolving(real + "/").realPath, "");
    EXPECT_EQ(HomeFolder::resolving("/nonexistent/home").realPath, "");
    EXPECT_EQ(abbreviatingHome("/nonexistent/home/x", HomeFolder::resolving("/nonexistent/home")), "~/x");
    EXPECT_EQ(abbreviatingHome("/x", HomeFolder::resolving("")), "/x");
}
