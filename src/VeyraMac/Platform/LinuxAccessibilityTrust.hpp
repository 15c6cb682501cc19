#pragma once

#include "VeyraMac/Platform/AccessibilityTrust.hpp"

namespace veyra {

// Linux has no accessibility permission to grant: this process is never trusted.
class LinuxAccessibilityTrust : public AccessibilityTrust {
public:
    bool isTrusted() const override { return false; }
};

}  // namespace veyra
