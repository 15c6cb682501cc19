#include <gtest/gtest.h>

#include <random>

#include "support/DecoyLists.hpp"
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

// The decoy lists the scan and the persistence check are tested on say what macOS makes of each: CoreFoundation reads
// the real dictionary from it, or refuses it whole.
TEST(PropertyListOracle, DecoyListsSayWhatCoreFoundationReads) {
    REQUIRE_ORACLE(oracle);
    using Dictionary = PropertyListValue::Dictionary;
    const Dictionary real{{"CFBundleIdentifier", "us.zoom.xos"},
                          {"CFBundleName", "zoom.us"},
                          {"Arguments", PropertyListValue::Array{"/opt/zoom", "--run"}}};
    const Dictionary decoy{{"CFBundleIdentifier", "com.acme.notes"},
                           {"CFBundleName", "Acme Notes"},
                           {"Arguments", PropertyListValue::Array{"/usr/bin/true"}}};
    const auto decoys = decoyLists(real, decoy);
    std::vector<std::string> lists;
    for (const auto& list : decoys) lists.push_back(list.bytes);
    const auto readings = oracleReadings(*oracle, lists);
    const std::string realEntries = canonicalValue(PropertyListValue(real));
    for (std::size_t index = 0; index < decoys.size(); ++index) {
        SCOPED_TRACE(decoys[index].how);
        const auto& reading = readings[index];
        if (!decoys[index].readsReal) {
            EXPECT_EQ(reading, "refused");
            continue;
        }
        // Every key of the real dictionary holds its real value (the decoy may stand under keys of its own).
        for (const auto& [key, value] : real) {
            const std::string entry = canonicalValue(PropertyListValue(Dictionary{{key, value}}));
            const std::string inside = entry.substr(1, entry.size() - 2);
            EXPECT_TRUE(reading.find("{" + inside) != std::string::npos ||
                        reading.find("," + inside) != std::string::npos)
                << key << ": " << reading;
        }
    }
}

}  // namespace
}  // namespace veyra::test
