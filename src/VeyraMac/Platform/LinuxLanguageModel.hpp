#pragma once

#include "VeyraMac/Platform/LanguageModel.hpp"

namespace veyra {

// Linux has no on-device model of the system's own: it is unavailable for a reason other than the device (so the
// device counts as supported), and a session, should one be asked for anyway, answers nothing.
class LinuxLanguageModel final : public LanguageModel {
public:
    Availability availability() override { return Availability::otherReason; }
    std::unique_ptr<LanguageModelSession> makeSession(const std::string& instructions) override;
};

}  // namespace veyra
