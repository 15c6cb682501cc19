#pragma once

#include <optional>
#include <vector>

#include "VeyraCore/Evidence/CheckContext.hpp"
#include "VeyraCore/Models/EvidenceItem.hpp"
#include "VeyraCore/Models/Subject.hpp"

namespace veyra {

// Evidence computed from what the checks gathered, without input or output of its own. Never fails: missing
// inputs give nothing.
class EvidenceDerivation {
public:
    virtual ~EvidenceDerivation() = default;

    // `items` are the items gathered so far, in their current order.
    virtual std::optional<EvidenceItem> derive(const std::vector<EvidenceItem>& items, const Subject& subject,
                                               const CheckContext& context) const = 0;
};

}  // namespace veyra
