#include <gtest/gtest.h>

#include "VeyraCore/Support/UnicodeText.hpp"

namespace veyra {
namespace {

TEST(UnicodeText, TrimmingTellsSpacesFromLineEnds) {
    // U+00A0 no-break space and U+3000 ideographic space are space separators; U+2028 is a line separator.
    const std::string text = "\xc2\xa0\t Claude \xe3\x80\x80";
    EXPECT_EQ(trimmingWhitespace(text), "Claude");
    EXPECT_EQ(trimmingWhitespace("Claude\n"), "Claude\n");
    EXPECT_EQ(trimmingWhitespace("\xe2\x80\xa8" "a"), "\xe2\x80\xa8" "a");
    EXPECT_EQ(trimmingWhitespaceAndNewlines("\r\n\xe2\x80\xa8 a b\xc2\x85\x0b\x0c"), "a b");
    EXPECT_EQ(trimmingWhitespace("  "), "");
    EXPECT_EQ(trimmingWhitespaceAndNewlines(""), "");
}

TEST(UnicodeText, LowerCaseIsTheDefaultMapping) {
    EXPECT_EQ(lowercased("CLAUDE Code"), "claude code");
    EXPECT_EQ(lowercased("\xc3\x89" "COLE"), "\xc3\xa9" "cole");  // ÉCOLE
    EXPECT_EQ(lowercased("I"), "i");                               // no Turkish dotless i
}

}  // namespace
}  // namespace veyra
