#include <gtest/gtest.h>

#include <random>

#include "support/PropertyListOracle.hpp"
#include "support/PropertyListWriter.hpp"

namespace veyra::test {
namespace {

// The oracle runs CoreFoundation's own hand-written XML reader, not a conforming XML parser and not Foundation's
// newer Swift decoder: a tag ends at its first ">", even inside quotes.
TEST(PropertyListOracle, RunsCoreFoundationsOwnReader) {
    REQUIRE_ORACLE(oracle);
    const auto readings = oracleReadings(*oracle, {
        "<plist><dict><key a='>'>K</key><string>v</string></dict></plist>",
        "{a = (1, <0a0b>);}",
        "not a list <",
    });
    EXPECT_EQ(readings[0], "xml\t{\"'>K\"=\"v\"}");
    EXPECT_EQ(readings[1], "openstep\t{\"a\"=[\"1\",d0a0b]}");
    EXPECT_EQ(readings[2], "refused");
}

// Plain lists of every kind of value, written as a writer writes them, read alike by both sides: the two printers
// agree on what a reading is.
TEST(PropertyListOracle, PlainListsReadAlike) {
    REQUIRE_ORACLE(oracle);
    std::mt19937_64 random(11);
    std::vector<std::string> lists;
    for (int index = 0; index < 300; ++index) {
        const auto value = randomPropertyListValue(random);
        lists.push_back(binaryPropertyList(value));
        lists.push_back(xmlPropertyList(value));
    }
    const auto comparison = compareWithOracle(*oracle, lists);
    for (const auto& disagreement : comparison.disagreements) {
        ADD_FAILURE() << "list " << disagreement.index << ": " << shownBytes(lists[disagreement.index])
                      << "\n  ours:       " << disagreement.ours.substr(0, 600)
                      << "\n  CoreFoundation: " << disagreement.theirs.substr(0, 600);
    }
}

}  // namespace
}  // namespace veyra::test
