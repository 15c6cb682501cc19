/*
 * Converts analysis depths to and from raw text through one shared table, and lists every case in
 * table order. modelID and effort are per-case switches giving the texts sent with an analysis
 * request.
 */
#include "VeyraCore/Settings/AnalysisDepth.hpp"

#include "VeyraCore/Support/RawValues.hpp"

namespace veyra {

namespace {

// The table's order fixes allAnalysisDepths' order, and its size must match that array's 3.
constexpr RawValueTable<AnalysisDepth, 3> kTexts = {{
    {AnalysisDepth::fast, "fast"},
    {AnalysisDepth::balanced, "balanced"},
    {AnalysisDepth::deep, "deep"},
}};

}  // namespace

std::string rawValue(AnalysisDepth depth) { return rawValueIn(kTexts, depth); }
std::optional<AnalysisDepth> parseAnalysisDepth(std::string_view text) { return parseRawValueIn(kTexts, text); }

const std::array<AnalysisDepth, 3>& allAnalysisDepths() {
    static constexpr auto cases = casesIn(kTexts);
    return cases;
}

std::string modelID(AnalysisDepth depth) {
    switch (depth) {
        case AnalysisDepth::fast: return "claude-sonnet-5";
        case AnalysisDepth::balanced: return "claude-opus-5";
        case AnalysisDepth::deep: return "claude-fable-5-1";
    }
    // Reached only for a value outside the named cases; the result is empty text.
    return {};
}

std::string effort(AnalysisDepth depth) {
    switch (depth) {
        case AnalysisDepth::fast: return "low";
        case AnalysisDepth::balanced: return "medium";
        case AnalysisDepth::deep: return "high";
    }
    return {};
}

}  // namespace veyra
