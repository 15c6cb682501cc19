#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "VeyraCore/Evidence/EvidenceCheck.hpp"
#include "VeyraCore/Evidence/EvidenceDerivation.hpp"

namespace veyra {

// Runs checks concurrently, each under the context's time limit, and then the derivations.
class Collector {
public:
    using Check = std::shared_ptr<const EvidenceCheck>;
    using Derivation = std::shared_ptr<const EvidenceDerivation>;
    // Receives every returned item exactly once; called from several threads at once.
    using ItemHandler = std::function<void(const EvidenceItem&)>;

    Collector(std::vector<Check> checks, std::vector<Derivation> derivations)
        : checks_(std::move(checks)), derivations_(std::move(derivations)) {}

    // The publisher, impersonation and history derivations, in that order; built once and shared.
    static const std::vector<Derivation>& standardDerivations();

    const std::vector<Check>& checks() const { return checks_; }
    const std::vector<Derivation>& derivations() const { return derivations_; }

    // The fast checks' items in declared order, then the derivations' items, then (with `includeSlow`) the slow
    // checks' items in declared order. A check's failure or time-out becomes an "error" item of its own key and
    // weight. Never fails.
    std::vector<EvidenceItem> collect(const Subject& subject, const CheckContext& context, bool includeSlow,
                                      const ItemHandler& onItem) const;

private:
    std::vector<EvidenceItem> runBatch(const std::vector<Check>& batch, const Subject& subject,
                                       const CheckContext& context, const ItemHandler& onItem) const;

    std::vector<Check> checks_;
    std::vector<Derivation> derivations_;
};

}  // namespace veyra
