#pragma once

#include <memory>

#include "VeyraCore/Evidence/EvidenceCheck.hpp"
#include "VeyraMac/Platform/Platform.hpp"

namespace veyra {

// The running program's remote network connections, as lsof lists its Internet files. The only slow check of the
// platform layer. Writes "network.remoteCount" when there is at least one remote endpoint.
class NetworkConnectionsCheck final : public EvidenceCheck {
public:
    explicit NetworkConnectionsCheck(std::shared_ptr<const Platform> platform = Platform::shared())
        : platform_(std::move(platform)) {}

    EvidenceKey key() const override { return EvidenceKey::networkConnections; }
    EvidenceWeight weight() const override { return EvidenceWeight::medium; }
    bool isSlow() const override { return isSlow_; }
    // Throws CommandError when lsof cannot be started; a non-zero exit (lsof's answer for a process without
    // Internet files) or a time-out is read like any other run.
    EvidenceItem run(const Subject& subject, const CheckContext& context, std::stop_token stop) const override;

private:
    bool isSlow_ = true;
    std::shared_ptr<const Platform> platform_;
};

}  // namespace veyra
