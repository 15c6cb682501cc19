#pragma once

#include <string>
#include <string_view>

#include "VeyraCore/Models/HardScoreResult.hpp"
#include "VeyraCore/Support/Hashing.hpp"
#include "VeyraCore/Models/VerdictKind.hpp"

namespace veyra {

// How a hard score or an analyst's verdict kind is shown: a localised title, the name of an SF Symbols symbol
// and a colour role ("red", "orange", "green", "secondary" or "accent").
struct VerdictPresentation {
    std::string title{};
    std::string symbol{};
    std::string color{};

    static VerdictPresentation forVerdict(VerdictKind kind, std::string_view locale);
    static VerdictPresentation forHardScore(const HardScoreResult& result, std::string_view locale);

    // States without a result yet.
    static const VerdictPresentation scanning;
    static const VerdictPresentation thinking;

    friend bool operator==(const VerdictPresentation&, const VerdictPresentation&) = default;
    std::size_t hash() const { return hashFields(title, symbol, color); }
};

inline const VerdictPresentation VerdictPresentation::scanning{.title = "", .symbol = "magnifyingglass", .color = "secondary"};
inline const VerdictPresentation VerdictPresentation::thinking{.title = "", .symbol = "sparkles", .color = "accent"};

}  // namespace veyra

VEYRA_STD_HASH(veyra::VerdictPresentation);
