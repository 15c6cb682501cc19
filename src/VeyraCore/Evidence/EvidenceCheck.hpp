#pragma once

#include <stop_token>

#include "VeyraCore/Evidence/CheckContext.hpp"
#include "VeyraCore/Models/EvidenceItem.hpp"
#include "VeyraCore/Models/Subject.hpp"

namespace veyra {

// One piece of deterministic evidence about a program. A check is shared between threads: every member must be
// safe to call from any thread at once.
class EvidenceCheck {
public:
    virtual ~EvidenceCheck() = default;

    // The key the check reports under; the collector orders a batch by it.
    virtual EvidenceKey key() const = 0;
    // Carried by every item of the check, those the collector makes for it included.
    virtual EvidenceWeight weight() const = 0;
    // A slow check runs only when the caller of the collector asks for slow checks.
    virtual bool isSlow() const { return false; }

    // Reports every outcome it can classify (skips included) as an item of its own, and throws only for faults it
    // does not classify; the collector turns those into items. `stop` is requested when the check's time limit
    // passes: a check should end soon after.
    virtual EvidenceItem run(const Subject& subject, const CheckContext& context, std::stop_token stop) const = 0;
};

}  // namespace veyra
