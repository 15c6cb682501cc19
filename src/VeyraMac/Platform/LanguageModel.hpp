#pragma once

#include <memory>
#include <string>

#include "VeyraMac/Platform/LanguageModelSession.hpp"

namespace veyra {

// The system's on-device language model: whether it can be used, and sessions on it. Safe to use from any thread.
class LanguageModel {
public:
    // Available, or unavailable for one of the reasons told apart, or for another.
    enum class Availability { available, deviceNotEligible, appleIntelligenceNotEnabled, modelNotReady, otherReason };

    virtual ~LanguageModel() = default;

    virtual Availability availability() = 0;
    // A new session with these instructions and no tools; one per conversation, never kept.
    virtual std::unique_ptr<LanguageModelSession> makeSession(const std::string& instructions) = 0;
};

}  // namespace veyra
