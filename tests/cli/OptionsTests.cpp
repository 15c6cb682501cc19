#include "veyra-cli/Options.hpp"
#include "veyra-cli/Output.hpp"
#include "VeyraCore/Support/Graphemes.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace veyra::cli {
namespace {

struct OptionsCase {
    std::vector<std::string> words;
    std::vector<std::string> positional;
    std::set<std::string> flags;
    std::map<std::string, std::string> values;
};

TEST(OptionsTests, SplitsWordsIntoPositionalFlagsAndValues) {
    const std::vector<OptionsCase> cases = {
        {{"x", "--engine"}, {"x"}, {}, {}},                                   // a trailing option has no value
        {{"--service", "camera", "x"}, {"x"}, {}, {{"--service", "camera"}}},
        {{"--model", "--json", "x"}, {"x"}, {}, {{"--model", "--json"}}},     // a value may begin with "--"
        {{"x", "--json", "--json"}, {"x"}, {"--json"}, {}},
        {{"--depth", "fast", "--depth", "deep"}, {}, {}, {{"--depth", "deep"}}},
        {{"--", "a", "b"}, {"b"}, {}, {{"--", "a"}}},                         // a lone "--" is an option word
        {{"--no-ai", "--no-store", "--slow", "--verbose", "-h"}, {"-h"}, {"--no-ai", "--no-store", "--slow", "--verbose"}, {}},
        {{"--unknown", "v", "--JSON", "w"}, {}, {}, {{"--unknown", "v"}, {"--JSON", "w"}}},
    };
    for (const auto& c : cases) {
        const auto options = Options::parse(c.words);
        EXPECT_EQ(options.positional, c.positional);
        EXPECT_EQ(options.flags, c.flags);
        EXPECT_EQ(options.values, c.values);
    }
}

TEST(OutputTests, ColourNeedsATerminalAndNoNoColorVariable) {
    EXPECT_TRUE(decideColor({}, true));
    EXPECT_FALSE(decideColor({}, false));
    EXPECT_FALSE(decideColor({{"NO_COLOR", ""}}, true));
    EXPECT_FALSE(decideColor({{"NO_COLOR", "0"}}, true));
    EXPECT_EQ(paint("RED", Style::red, true), "\x1b[31mRED\x1b[0m");
    EXPECT_EQ(paint("label", Style::dim, false), "label");
}

TEST(OutputTests, StatusMarks) {
    EXPECT_EQ(mark(EvidenceStatus::pass, false), "\u2714");
    EXPECT_EQ(mark(EvidenceStatus::pass, true), "\x1b[32m\u2714\x1b[0m");
    EXPECT_EQ(mark(EvidenceStatus::warn, true), "\x1b[33m\u25B2\x1b[0m");
    EXPECT_EQ(mark(EvidenceStatus::fail, true), "\x1b[31m\u2718\x1b[0m");
    EXPECT_EQ(mark(EvidenceStatus::info, true), "\x1b[2m\u00B7\x1b[0m");
    EXPECT_EQ(mark(EvidenceStatus::neutral, false), "\u25CB");
    EXPECT_EQ(mark(EvidenceStatus::skipped, true), "\x1b[2m\u2013\x1b[0m");
    EXPECT_EQ(mark(EvidenceStatus::error, true), "\x1b[31m!\x1b[0m");
}

TEST(OutputTests, ScoreWordsAreFiveCharactersWide) {
    EXPECT_EQ(scoreWord(HardScore::red, false), "RED  ");
    EXPECT_EQ(scoreWord(HardScore::red, true), "\x1b[31mRED  \x1b[0m");
    EXPECT_EQ(scoreWord(HardScore::amber, true), "\x1b[33mAMBER\x1b[0m");
    EXPECT_EQ(scoreWord(HardScore::green, true), "\x1b[32mGREEN\x1b[0m");
    EXPECT_EQ(scoreWord(std::nullopt, false), "AMBER");
}

TEST(OutputTests, FittingCountsUserPerceivedCharacters) {
    EXPECT_EQ(fitted("abc", 5), "abc  ");
    EXPECT_EQ(fitted("abcdef", 4), "abcd");
    EXPECT_EQ(fitted("abcd", 4), "abcd");
    EXPECT_EQ(fitted("", 2), "  ");
    EXPECT_EQ(fitted("\u05E9\u05B8\u05DC\u05D5\u05B9\u05DD", 5), "\u05E9\u05B8\u05DC\u05D5\u05B9\u05DD ");  // four characters: the marks join their letters
    EXPECT_EQ(fitted("e\u0301\u00E9x", 2), "e\u0301\u00E9");
    EXPECT_EQ(fitted("\\u{1B}[2J", 3), "\\u{");
}

// U+0600 joins the character after it: padded or cut, the column keeps its width, and so does what follows it.
TEST(OutputTests, FittingGivesAMarkThatJoinsTheNextCharacterASpaceOfItsOwn) {
    const struct {
        std::string text;
        std::size_t width;
        std::string fitted;
    } cases[] = {
        {"ab\u0600", 5, "ab\u0600   "},  // the mark and the first space make one character
        {"ab\u0600", 3, "ab\u0600 "},
        {"ab\u0600cd", 3, "ab\u0600c"},  // cut after the character the mark joins
        {"\u0600", 1, "\u0600 "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fitted(c.text, c.width), c.fitted) << c.fitted;
        EXPECT_EQ(graphemeClusters(fitted(c.text, c.width) + " x").size(), c.width + 2) << c.fitted;
    }
}

TEST(OutputTests, ALineIsOneWrite) {
    std::vector<std::string> writes;
    const Output output([&](std::string_view text) { writes.emplace_back(text); });
    output.line("first");
    output.write("second\nthird\n");
    EXPECT_EQ(writes, (std::vector<std::string>{"first\n", "second\nthird\n"}));
}

// What a write to a file descriptor met is kept for the end of the program: the first failure's reason, and after
// it nothing more is written. A test's sink never fails.
TEST(OutputTests, AFailedWriteIsKeptForTheEnd) {
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0) GTEST_SKIP() << "this system has no /dev/full";
    const Output output = Output::fileDescriptor(full);
    const Output copy = output;
    copy.line("lost");
    output.write("also lost");
    EXPECT_EQ(output.finish(), "No space left on device");
    EXPECT_EQ(copy.finish(), "No space left on device") << "copies share what befell their writes";
    ::close(full);

    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const Output piped = Output::fileDescriptor(ends[1]);
    piped.line("kept");
    EXPECT_EQ(piped.finish(), std::nullopt);
    ::close(ends[1]);
    char read[16] = {};
    EXPECT_EQ(::read(ends[0], read, sizeof read), 5);
    EXPECT_EQ(std::string(read), "kept\n");
    ::close(ends[0]);

    EXPECT_EQ(Output([](std::string_view) {}).finish(), std::nullopt);
}

// A reader that has gone (a pipe into "head" that has read its lines) ends the program by its signal; where that
// signal is ignored, the writes fail with EPIPE, which is no failure of the program's: it goes on as before.
TEST(OutputTests, AReaderThatHasGoneIsNoFailure) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::close(ends[0]);
    sigset_t brokenPipe, previous;
    sigemptyset(&brokenPipe);
    sigaddset(&brokenPipe, SIGPIPE);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &brokenPipe, &previous), 0);
    const Output output = Output::fileDescriptor(ends[1]);
    output.line("nobody reads this");
    output.line("nor this");
    const auto failure = output.finish();
    // The signal each write raised, held by the mask, is taken before the mask is given back.
    const timespec now{};
    while (::sigtimedwait(&brokenPipe, nullptr, &now) == SIGPIPE) {
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(ends[1]);
    EXPECT_EQ(failure, std::nullopt);
}

}  // namespace
}  // namespace veyra::cli
