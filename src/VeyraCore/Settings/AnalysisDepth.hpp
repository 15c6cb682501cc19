#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace veyra {

// How deeply an analyst looks: which model and effort an analysis request carries.
enum class AnalysisDepth { fast, balanced, deep };

std::string rawValue(AnalysisDepth depth);
std::optional<AnalysisDepth> parseAnalysisDepth(std::string_view text);
// Every case, in declaration order.
const std::array<AnalysisDepth, 3>& allAnalysisDepths();

// fast "claude-sonnet-5", balanced "claude-opus-5", deep "claude-fable-5-1".
std::string modelID(AnalysisDepth depth);
// fast "low", balanced "medium", deep "high".
std::string effort(AnalysisDepth depth);

}  // namespace veyra
