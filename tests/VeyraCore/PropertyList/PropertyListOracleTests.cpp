#include <gtest/gtest.h>

#include <random>

#include "support/DecoyLists.hpp"
#include "support/PropertyListOracle.hpp"
#include "support/PropertyListWriter.hpp"
#include "VeyraMac/Checks/PersistenceCheck.hpp"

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

// A limit on our side passes only where CoreFoundation's own reading passes one of our limits, as its tree measures:
// nesting, values (each key counted), containers, text as UTF-8; a set's members count, though our printer and
// readers hold a set as nothing. A date outside the clock is a value our readers do not hold, never a limit.
TEST(PropertyListOracle, ALimitIsNoDisagreementOnlyWhereCoreFoundationsReadingPassesOne) {
    using enum Verdict;
    const std::string small(100, 'x');
    const std::string big(1000, 'x');
    const auto keys = [](std::size_t count) {
        std::string entries;
        for (std::size_t i = 0; i < count; ++i) entries += (i ? ",\"" : "\"") + std::to_string(i) + "\"=T";
        return "{" + entries + "}";
    };
    struct Case {
        const char* name;
        const std::string& bytes;
        std::string ours;
        std::string theirs;
        ReadingMode mode;
        Verdict verdict;
    };
    const Case cases[] = {
        {"the same reading", small, "xml\t[T,\"a\"]", "xml\t[T,\"a\"]", ReadingMode::parse, same},
        {"another value", small, "xml\t[T]", "xml\t[F]", ReadingMode::parse, disagree},
        {"another form", small, "xml\tT", "openstep\tT", ReadingMode::parse, disagree},
        {"a limit where CoreFoundation refuses", small, "limit", "refused", ReadingMode::parse, disagree},
        {"a limit on a small tree", small, "limit", "xml\t[T]", ReadingMode::parse, disagree},
        {"nested 512 deep", small, "limit", "xml\t" + repeated("[", 512) + repeated("]", 512), ReadingMode::parse,
         disagree},
        {"nested 513 deep", small, "limit", "xml\t" + repeated("[", 513) + repeated("]", 513), ReadingMode::parse,
         limit},
        {"nested 513 deep through dictionaries",small, "limit",
         "xml\t" + repeated("{\"k\"=", 513) + "T" + repeated("}", 513), ReadingMode::parse, limit},
        {"nested 513 deep inside a set", small, "limit", "binary\ts[" + repeated("[", 512) + repeated("]", 512) + "]",
         ReadingMode::parse, limit},
        {"a set read as nothing", small, "binary\t[o]", "binary\t[s[T,\"a\"]]", ReadingMode::parse, same},
        {"a date outside the clock", small, "limit", "xml\t[O]", ReadingMode::parse, disagree},
        {"a date outside the clock, read as nothing", small, "binary\to", "binary\tO", ReadingMode::parse, same},
        {"a date outside the clock in XML, read as nothing", small, "xml\t[o]", "xml\t[O]", ReadingMode::parse,
         same},
        {"more containers than a list may hold", small, "limit", "xml\t[" + repeated("[],", 16384) + "[]]",
         ReadingMode::parse, limit},
        {"as many containers as a list may hold", small, "limit", "xml\t[" + repeated("[],", 16382) + "[]]",
         ReadingMode::parse, disagree},
        // 101 values in 100 bytes of a binary list; in XML or the text form values are not held to the bytes.
        {"more binary values than bytes", small, "limit", "binary\t[" + repeated("T,", 99) + "T]",
         ReadingMode::parse, limit},
        {"as many binary values as bytes", small, "limit", "binary\t[" + repeated("T,", 98) + "T]",
         ReadingMode::parse, disagree},
        {"more XML values than bytes", small, "limit", "xml\t[" + repeated("T,", 99) + "T]", ReadingMode::parse,
         disagree},
        // A launch list: 4,096 values (each key one), and as much text as it may be long.
        {"a launch list of 4,097 values", big, "limit", "xml\t" + keys(2048), ReadingMode::launchList, limit},
        {"a launch list of 4,095 values", big, "limit", "xml\t" + keys(2047), ReadingMode::launchList, disagree},
        {"the same 4,097 values, no launch list", big, "limit", "xml\t" + keys(2048), ReadingMode::parse, disagree},
        {"a launch list holding more text than it may", big, "limit",
         "xml\t[\"" + repeated("\\ud83d\\ude00", PersistenceCheck::listTextCap / 4) + "\",\"a\"]",
         ReadingMode::launchList, limit},
        {"a launch list holding as much text as it may", big, "limit",
         "xml\t[\"" + repeated("\\ud83d\\ude00", PersistenceCheck::listTextCap / 4) + "\"]",
         ReadingMode::launchList, disagree},
        {"a string holding NUL, measured before it", big, "limit",
         "xml\t[n\"" + repeated("x", PersistenceCheck::listTextCap) + "\"]", ReadingMode::launchList, disagree},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(judged(c.bytes, c.ours, c.theirs, c.mode), c.verdict) << c.name;
    }
}

// A disagreement over a hostile XML list is the XML reader's to answer unless both sides read the old text form or
// refused the bytes: one side reading XML and the other the text form is judged.
TEST(PropertyListOracle, AReadingInXMLAgainstOneInTheTextFormIsJudged) {
    EXPECT_TRUE(judgedAsXML("openstep\t{}", "xml\t{}"));
    EXPECT_TRUE(judgedAsXML("xml\t{}", "openstep\t{}"));
    EXPECT_TRUE(judgedAsXML("refused", "xml\tT"));
    EXPECT_TRUE(judgedAsXML("limit", "openstep\t\"a\""));
    EXPECT_FALSE(judgedAsXML("openstep\t\"a\"", "openstep\t\"b\""));
    EXPECT_FALSE(judgedAsXML("refused", "openstep\t\"b\""));
    EXPECT_FALSE(judgedAsXML("openstep\t\"a\"", "refused"));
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
