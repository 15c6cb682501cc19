#pragma once

#include <array>
#include <memory>
#include <string_view>

#include "VeyraCore/Evidence/EvidenceCheck.hpp"
#include "VeyraCore/Platform/ProcessInspector.hpp"
#include "VeyraMac/Platform/Platform.hpp"

namespace veyra {

// How the running program was started: its launch chain up to launchd, each ancestor named with its signer, with a
// warning when a bare executable was launched by a web browser. Writes "parent.browser" when the chain has
// ancestors.
class ParentChainCheck final : public EvidenceCheck {
public:
    // Ancestors are listed by the platform's process inspector; their signatures come from its signature cache.
    explicit ParentChainCheck(std::shared_ptr<const Platform> platform = Platform::shared())
        : processes_(platform->processes), platform_(std::move(platform)) {}
    // Ancestors are listed by `processes`; their signatures come from the platform's signature cache.
    explicit ParentChainCheck(std::shared_ptr<ProcessInspector> processes,
                              std::shared_ptr<const Platform> platform = Platform::shared())
        : processes_(std::move(processes)), platform_(std::move(platform)) {}

    EvidenceKey key() const override { return EvidenceKey::parentChain; }
    EvidenceWeight weight() const override { return EvidenceWeight::high; }
    // Rethrows an error of the process inspector.
    EvidenceItem run(const Subject& subject, const CheckContext& context, std::stop_token stop) const override;

    // Bundle identifiers of web browsers, compared exactly.
    static constexpr std::array<std::string_view, 7> browsers = {
        "com.apple.Safari",           "com.google.Chrome", "org.mozilla.firefox", "com.microsoft.edgemac",
        "company.thebrowser.Browser", "com.brave.Browser", "ai.perplexity.comet",
    };

private:
    std::shared_ptr<ProcessInspector> processes_;
    std::shared_ptr<const Platform> platform_;
};

}  // namespace veyra
