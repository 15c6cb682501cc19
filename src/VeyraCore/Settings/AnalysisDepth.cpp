#include "VeyraCore/Settings/AnalysisDepth.hpp"

namespace veyra {

std::string rawValue(AnalysisDepth depth) {
    switch (depth) {
        case AnalysisDepth::fast: return "fast";
        case AnalysisDepth::balanced: return "balanced";
        case AnalysisDepth::deep: return "deep";
    }
    return {};
}

std::optional<AnalysisDepth> parseAnalysisDepth(std::string_view text) {
    for (auto depth : allAnalysisDepths()) {
        if (rawValue(depth) == text) return depth;
    }
    return std::nullopt;
}

const std::vector<AnalysisDepth>& allAnalysisDepths() {
    static const std::vector<AnalysisDepth> cases = {AnalysisDepth::fast, AnalysisDepth::balanced,
                                                     AnalysisDepth::deep};
    return cases;
}

std::string modelID(AnalysisDepth depth) {
    switch (depth) {
        case AnalysisDepth::fast: return "claude-sonnet-5";
        case AnalysisDepth::balanced: return "claude-opus-5";
        case AnalysisDepth::deep: return "claude-fable-5-1";
    }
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
