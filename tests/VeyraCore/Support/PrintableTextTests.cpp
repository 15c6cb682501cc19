#include <gtest/gtest.h>

#include "VeyraCore/Support/PrintableText.hpp"

using namespace veyra;

TEST(PrintableText, ControlAndDirectionCharactersAndStrayBytesBecomeVisible) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"\x1B[31mred", "\\u{1B}[31mred"},                      // ESC
        {"a\rb\nc", "a\\u{D}b\\u{A}c"},                           // CR, LF
        {std::string("a\0b", 3), "a\\u{0}b"},                     // NUL
        {"\x7F", "\\u{7F}"},                                      // DEL
        {"\xC2\x85\xC2\x9B", "\\u{85}\\u{9B}"},                   // C1: next line, control sequence introducer
        {"abc\xE2\x80\xAE" "fdp.exe", "abc\\u{202E}fdp.exe"},     // right-to-left override
        {"\xE2\x80\xAA\xE2\x80\xAC", "\\u{202A}\\u{202C}"},       // embedding and its end
        {"\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "\\u{2066}\\u{2067}\\u{2068}\\u{2069}"},  // isolates
        {"a\xE2\x80\xA8" "b\xE2\x80\xA9" "c", "a\\u{2028}b\\u{2029}c"},  // line and paragraph separators
        {"abc\xD8\x9C" "123", "abc\\u{61C}123"},                 // the Arabic letter mark
        {"\xFF", "\\x{FF}"},                                      // bytes that are not UTF-8
        {"Zo\xC3" "om", "Zo\\x{C3}om"},
        {"\xC0\x80", "\\x{C0}\\x{80}"},                           // an overlong NUL
        {"\xE2\x82", "\\x{E2}\\x{82}"},                           // a cut character
        {"\xED\xA0\x80", "\\x{ED}\\x{A0}\\x{80}"},                // a surrogate
    };
    for (const auto& c : cases) {
        EXPECT_EQ(printable(c.text), c.shown) << c.shown;
        EXPECT_FALSE(isPrintable(c.text)) << c.shown;
    }
}

TEST(PrintableText, OrdinaryTextStaysAsItIs) {
    for (const std::string text : {
             "",
             "zoom.us",
             "a\tb",                                                  // tab
             "/Applications/Zoom.app/Contents/MacOS/zoom.us",
             "\xE2\x80\x9CZoom\xE2\x80\x9D \xC2\xB7 \xE2\x86\x92 caf\xC3\xA9 \xF0\x9F\x8E\xA5",  // quotes, dot, arrow, é, emoji
             "\xD7\x96\xD7\x95\xD7\x9D\xE2\x80\x8F \xD7\x9E\xD7\x91\xD7\xA7\xD7\xA9\xE2\x80\x8E",  // Hebrew with U+200F, U+200E
         }) {
        EXPECT_EQ(printable(text), text);
        EXPECT_TRUE(isPrintable(text)) << text;
    }
}
