#pragma once

#include <array>
#include <memory>
#include <string_view>
#include <utility>

#include "VeyraCore/Evidence/EvidenceCheck.hpp"
#include "VeyraMac/Platform/Platform.hpp"

namespace veyra {

// Which notable entitlements the signature claims, and whether any of them is risky. An entitlement counts only
// when its value is the boolean true.
class EntitlementsCheck final : public EvidenceCheck {
public:
    EntitlementsCheck() : EntitlementsCheck(Platform::shared()) {}
    explicit EntitlementsCheck(std::shared_ptr<const Platform> platform) : platform_(std::move(platform)) {}

    EvidenceKey key() const override { return EvidenceKey::entitlements; }
    EvidenceWeight weight() const override { return EvidenceWeight::medium; }
    EvidenceItem run(const Subject& subject, const CheckContext& context, std::stop_token stop) const override;

    // The entitlements worth naming, with their labels, in ascending key order (the order of the summary).
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> notable = {{
        {"com.apple.security.app-sandbox", "sandboxed"},
        {"com.apple.security.automation.apple-events", "Apple Events automation"},
        {"com.apple.security.cs.allow-dyld-environment-variables", "dyld environment variables"},
        {"com.apple.security.cs.allow-jit", "JIT"},
        {"com.apple.security.cs.allow-unsigned-executable-memory", "unsigned executable memory"},
        {"com.apple.security.cs.debugger", "debugger"},
        {"com.apple.security.cs.disable-library-validation", "loads unsigned libraries"},
        {"com.apple.security.device.audio-input", "microphone"},
        {"com.apple.security.device.camera", "camera"},
        {"com.apple.security.files.user-selected.read-write", "user-selected files"},
        {"com.apple.security.get-task-allow", "debuggable (get-task-allow)"},
        {"com.apple.security.network.client", "network client"},
        {"com.apple.security.network.server", "network server"},
    }};

    // The entitlements that make the item a warning.
    static constexpr std::array<std::string_view, 3> risky = {
        "com.apple.security.cs.disable-library-validation",
        "com.apple.security.cs.allow-dyld-environment-variables",
        "com.apple.security.get-task-allow",
    };

private:
    std::shared_ptr<const Platform> platform_;
};

}  // namespace veyra
