#pragma once

#include <memory>
#include <string>

#include "VeyraCore/Evidence/EvidenceCheck.hpp"
#include "VeyraMac/Platform/Platform.hpp"

namespace veyra {

// What Gatekeeper says about the program (spctl's assessment) and whether it is notarized. Throws the runner's
// error when spctl cannot be run, and TimeoutError when its wait is stopped.
class GatekeeperCheck final : public EvidenceCheck {
public:
    GatekeeperCheck() : GatekeeperCheck(Platform::shared()) {}
    explicit GatekeeperCheck(std::shared_ptr<const Platform> platform) : platform_(std::move(platform)) {}

    EvidenceKey key() const override { return EvidenceKey::gatekeeper; }
    EvidenceWeight weight() const override { return EvidenceWeight::high; }
    EvidenceItem run(const Subject& subject, const CheckContext& context, std::stop_token stop) const override;

    // The item for spctl's combined output `text` (status, summary, the "notarized" fact, raw text and method);
    // the duration is left to the caller.
    EvidenceItem assess(const std::string& text) const;

private:
    std::shared_ptr<const Platform> platform_;
};

}  // namespace veyra
