#pragma once

#include "VeyraCore/Evidence/EvidenceDerivation.hpp"

namespace veyra {

// Who the publisher is and how the user rates it, from the signer facts and the publisher directory.
class PublisherDerivation final : public EvidenceDerivation {
public:
    std::optional<EvidenceItem> derive(const std::vector<EvidenceItem>& items, const Subject& subject,
                                       const CheckContext& context) const override;
};

}  // namespace veyra
