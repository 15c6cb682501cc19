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

    // The item for spctl's combined output `text` about `operand`, the path exactly as it was passed to spctl
    // (status, summary, the "notarized" fact, raw text and method); the duration is left to the caller.
    //
    // The verdict is the rest of the line that begins with the operand and ": " ("accepted", "rejected",
    // "CSSMERR_TP_CERT_REVOKED", ...); "accepted" and "does not seem to be an app" count only there, and
    // notarisation only in a "source=" line. "does not seem to be an app" said of a path ending in ".app" is a
    // rejection of that app; said of anything else it means spctl does not assess it. A rejection's reason is the
    // verdict ("rejected" when there is none).
    EvidenceItem assess(const std::string& operand, const std::string& text) const;

private:
    std::shared_ptr<const Platform> platform_;
};

}  // namespace veyra
