#pragma once

#include "VeyraCore/Evidence/EvidenceDerivation.hpp"

namespace veyra {

// Whether the program carries the name of a known product without that maker's signature.
class ImpersonationDerivation final : public EvidenceDerivation {
public:
    std::optional<EvidenceItem> derive(const std::vector<EvidenceItem>& items, const Subject& subject,
                                       const CheckContext& context) const override;
};

}  // namespace veyra
