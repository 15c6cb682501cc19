#include <gtest/gtest.h>

#include "VeyraCore/Support/UTF8Decoding.hpp"

using namespace veyra;

TEST(UTF8Decoding, ReplacesEachMaximalIllFormedPart) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case { std::string in; std::string out; };
    const Case cases[] = {
        {"plain", "plain"},
        {"\xD7\x91\xE2\x80\xA6\xF0\x9F\x98\x80", "\xD7\x91\xE2\x80\xA6\xF0\x9F\x98\x80"},
        {"a\xFF" "b", "a" + r + "b"},
        {"\xE2\x82", r},                 // a cut-off sequence is one replacement
        {"\xE2\x82" "a", r + "a"},
        {"\xC0\x80", r + r},             // overlong lead bytes are never valid
        {"\xED\xA0\x80", r + r + r},     // surrogates are not characters
        {"\xF4\x90\x80\x80", r + r + r + r},
        {"\x80\x80", r + r},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(decodingUTF8Lossy(c.in), c.out);
}
