/*
 * Maps each ScanEvent::Kind to its case name and back through one shared table, so that rawValue
 * and parseScanEventKind always read the same pairs.
 */
#include "VeyraCore/Scan/ScanEvent.hpp"

#include "VeyraCore/Support/RawValues.hpp"

namespace veyra {

namespace {

using Kind = ScanEvent::Kind;

// One row per Kind case, in declared order; a new case needs a row here and a table size raised to
// match.
constexpr RawValueTable<Kind, 10> kKinds{{
    {Kind::resolved, "resolved"},
    {Kind::evidence, "evidence"},
    {Kind::hardScore, "hardScore"},
    {Kind::cached, "cached"},
    {Kind::analysis, "analysis"},
    {Kind::verdict, "verdict"},
    {Kind::verdictRejected, "verdictRejected"},
    {Kind::analysisSkipped, "analysisSkipped"},
    {Kind::analysisFailed, "analysisFailed"},
    {Kind::finished, "finished"},
}};

}  // namespace

std::string rawValue(ScanEvent::Kind kind) { return rawValueIn(kKinds, kind); }

std::optional<ScanEvent::Kind> parseScanEventKind(std::string_view text) { return parseRawValueIn(kKinds, text); }

}  // namespace veyra
