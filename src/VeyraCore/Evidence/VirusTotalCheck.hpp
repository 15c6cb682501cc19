#pragma once

#include "VeyraCore/Evidence/EvidenceCheck.hpp"
#include "VeyraCore/Evidence/VirusTotal.hpp"

namespace veyra {

// How many of VirusTotal's engines flag the file. Slow: it runs only when slow checks are asked for.
class VirusTotalCheck final : public EvidenceCheck {
public:
    explicit VirusTotalCheck(VirusTotal client = VirusTotal()) : client_(std::move(client)) {}

    EvidenceKey key() const override { return EvidenceKey::virusTotal; }
    EvidenceWeight weight() const override { return EvidenceWeight::high; }
    bool isSlow() const override { return true; }
    EvidenceItem run(const Subject& subject, const CheckContext& context, std::stop_token stop) const override;

private:
    VirusTotal client_;
};

}  // namespace veyra
