#pragma once

#include <memory>

#include "VeyraCore/Evidence/EvidenceCheck.hpp"
#include "VeyraMac/Platform/Platform.hpp"

namespace veyra {

// Whether the signature is still intact on disk, from the signature reader's strict validation (no tool is run).
class SignatureIntegrityCheck final : public EvidenceCheck {
public:
    SignatureIntegrityCheck() : SignatureIntegrityCheck(Platform::shared()) {}
    explicit SignatureIntegrityCheck(std::shared_ptr<const Platform> platform) : platform_(std::move(platform)) {}

    EvidenceKey key() const override { return EvidenceKey::signatureIntegrity; }
    EvidenceWeight weight() const override { return EvidenceWeight::critical; }
    EvidenceItem run(const Subject& subject, const CheckContext& context, std::stop_token stop) const override;

private:
    std::shared_ptr<const Platform> platform_;
};

}  // namespace veyra
