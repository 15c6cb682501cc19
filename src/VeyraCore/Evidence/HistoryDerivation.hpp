#pragma once

#include "VeyraCore/Evidence/EvidenceDerivation.hpp"

namespace veyra {

// What earlier scans remember of the program, from the context's history alone. Always gives an item.
class HistoryDerivation final : public EvidenceDerivation {
public:
    std::optional<EvidenceItem> derive(const std::vector<EvidenceItem>& items, const Subject& subject,
                                       const CheckContext& context) const override;
};

}  // namespace veyra
