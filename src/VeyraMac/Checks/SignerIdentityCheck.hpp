#pragma once

#include <memory>

#include "VeyraCore/Evidence/EvidenceCheck.hpp"
#include "VeyraMac/Platform/Platform.hpp"

namespace veyra {

// Who signed the program: its signer kind, team, publisher name and signing identifier, with codesign's own
// display as raw output. It fails only when its wait is stopped (the collector's time limit passed).
class SignerIdentityCheck final : public EvidenceCheck {
public:
    SignerIdentityCheck() : SignerIdentityCheck(Platform::shared()) {}
    explicit SignerIdentityCheck(std::shared_ptr<const Platform> platform) : platform_(std::move(platform)) {}

    EvidenceKey key() const override { return EvidenceKey::signerIdentity; }
    EvidenceWeight weight() const override { return EvidenceWeight::critical; }
    EvidenceItem run(const Subject& subject, const CheckContext& context, std::stop_token stop) const override;

private:
    std::shared_ptr<const Platform> platform_;
};

}  // namespace veyra
