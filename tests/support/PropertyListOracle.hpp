#pragma once

#include <chrono>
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
// bytes; and, on our side only, "limit" for a list refused for one of our own limits, which is no disagreement where
// CoreFoundation's reading passes one of them (`judged`).
// Values: T and F; i and an integer's low 64 bits as a signed decimal; r and a real's IEEE bits in 16 hex digits
// (rnan for any NaN); d and data in hex; t and a date's milliseconds since 2001, rounded (the oracle's O for a date
// the clock cannot hold, which our readers hold as no value they read: o); a string
// in double quotes as its UTF-16 code units, printable ASCII as is and the rest as \uXXXX; n and the quoted text
// before the first NUL for a string value holding one; [a,b]; {k=v} with keys in the order of their UTF-16 code
// units, entries whose key is no string left out; o for anything else (null, UIDs, sets).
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

// Whether this build requires its oracles (configured with VEYRA_REQUIRE_ORACLES, as CI is): a test that finds none
// then fails where it would skip.
bool oraclesRequired();

// For a test that checks what it can without the oracle, and asks it too where this build has one: the oracle, or
// absent, the test then failing (and going on) in a build that requires its oracles.
std::optional<std::string> oracleIfAny();

// In a test: the oracle, as `oracle`, where this build has one; the test skips, in one line, where it has none, and
// fails there in a build that requires its oracles.
#define REQUIRE_ORACLE(oracle)                                                                                 \
    const auto oracle = ::veyra::test::propertyListOracle();                                                  \
    if (!oracle && ::veyra::test::oraclesRequired())                                                          \
        GTEST_FAIL() << "the oracle this build requires is missing: CoreFoundation's reading of property lists " \
                        "is not compared";                                                                     \
    if (!oracle) GTEST_SKIP() << "no Swift toolchain: CoreFoundation's reading of property lists is not compared"

// The oracle's reading of each list, in order, all read by one run of it. Throws when it cannot run or answers
// with another number of lines.
std::vector<std::string> oracleReadings(const std::string& oracle, const std::vector<std::string>& lists);

// Runs an oracle with `arguments` and gives its output's lines, `expected` of them. Throws, naming the oracle (`name`)
// and what it reads (`things`), when it cannot run, fails, takes longer than `timeout` or answers with another number
// of lines.
std::vector<std::string> oracleLines(const std::string& name, const std::string& oracle,
                                     const std::vector<std::string>& arguments, std::chrono::milliseconds timeout,
                                     std::size_t expected, const std::string& things);

// What CoreFoundation's reading holds, measured on its canonical form as our limits count it: containers nested
// (the top one at 1), containers, values (each key counted), bytes of strings, keys and data as UTF-8 (a string
// holding NUL by what stands before it). Absent for "refused".
struct OracleTree {
    std::string form;
    std::size_t depth = 0;
    std::size_t containers = 0;
    std::size_t values = 0;
    std::size_t textBytes = 0;
    std::string reading{};  // the reading as our printer prints it: a date outside the clock as o
};
std::optional<OracleTree> measuredReading(const std::string& theirs);

// How our reading of a list stands to CoreFoundation's: the same; ours a limit that CoreFoundation's reading passes
// (in the form it read, for the reading mode); or a disagreement, a limit where CoreFoundation's reading passes none
// of ours among them.
enum class Verdict { same, limit, disagree };
Verdict judged(const std::string& bytes, const std::string& ours, const std::string& theirs, ReadingMode mode);

// Whether a disagreement over a list drawn for the XML reader is that reader's to answer: all but those where each
// side read the old text form or refused the bytes (the text form's own tests judge those), so that one side reading
// XML where the other read the text form is judged too.
bool judgedAsXML(const std::string& ours, const std::string& theirs);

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
