#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "VeyraCore/PropertyList/PropertyListValue.hpp"

namespace veyra::test {

// CoreFoundation as the judge of our property-list readers. The oracle is a small Swift program (tools/plist-oracle)
// that reads lists with CoreFoundation's own CFPropertyListCreateWithData, as built into the Swift toolchain's
// Foundation, and prints each reading in the canonical form below; `canonicalReading` prints ours in the same form.
//
// One line a list: the form ("binary", "xml" or "openstep"), a tab and the value; "refused" when no form takes the
// bytes; and, on our side only, "limit" for a list refused for one of our own limits, which is no disagreement.
// Values: T and F; i and an integer's low 64 bits as a signed decimal; r and a real's IEEE bits in 16 hex digits
// (rnan for any NaN); d and data in hex; t and a date's milliseconds since 2001, rounded (o for a date the clock
// cannot hold); a string in double quotes as its UTF-16 code units, printable ASCII as is and the rest as \uXXXX; n
// and the quoted text before the first NUL for a string value holding one; [a,b]; {k=v} with keys in the order of
// their UTF-16 code units, entries whose key is no string left out; o for anything else (null, UIDs, sets).
std::string canonicalValue(const PropertyListValue& value);
// A text as built by our readers (UTF-8, a lone surrogate in its own three-byte form) as UTF-16 code units.
std::u16string codeUnits(const std::string& text);
std::string canonicalReading(const PropertyListValue::Bounded& reading);

// Ours, as the scan reads an Info.plist (`parseBounded`) and as the persistence check reads a launch list
// (`parseWithin` with the launch-list limits).
enum class ReadingMode { parse, launchList };
std::string ourReading(const std::string& bytes, ReadingMode mode = ReadingMode::parse);

// The oracle's path when this build has one (swiftc was found when it was configured); absent otherwise.
std::optional<std::string> propertyListOracle();

// In a test: the oracle, as `oracle`, where this build has one; the test skips, in one line, where it has none.
#define REQUIRE_ORACLE(oracle)                                                                        \
    const auto oracle = ::veyra::test::propertyListOracle();                                         \
    if (!oracle) GTEST_SKIP() << "no Swift toolchain: CoreFoundation's reading of property lists is not compared"

// The oracle's reading of each list, in order, all read by one run of it. Throws when it cannot run or answers
// with another number of lines.
std::vector<std::string> oracleReadings(const std::string& oracle, const std::vector<std::string>& lists);

// Where ours and CoreFoundation's differ, outside the limit class.
struct Disagreement {
    std::size_t index;
    std::string ours;
    std::string theirs;
};
struct Comparison {
    std::vector<Disagreement> disagreements;
    std::size_t limits = 0;  // lists we refused for a limit
};
Comparison compareWithOracle(const std::string& oracle, const std::vector<std::string>& lists,
                             ReadingMode mode = ReadingMode::parse);

// A list's bytes for a failure message: printable ASCII as is, the rest as \xHH, cut after `max` bytes.
std::string shownBytes(const std::string& bytes, std::size_t max = 600);

}  // namespace veyra::test
