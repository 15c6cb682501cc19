#include "VeyraCore/Settings/Strictness.hpp"

namespace veyra {

std::string rawValue(Strictness strictness) {
    return strictness == Strictness::strict ? "strict" : "standard";
}

std::optional<Strictness> parseStrictness(std::string_view text) {
    for (auto strictness : allStrictnesses()) {
        if (rawValue(strictness) == text) return strictness;
    }
    return std::nullopt;
}

const std::vector<Strictness>& allStrictnesses() {
    static const std::vector<Strictness> cases = {Strictness::standard, Strictness::strict};
    return cases;
}

}  // namespace veyra
