#pragma once

#include <atomic>

#include "VeyraMac/Platform/AccessibilityTrust.hpp"

namespace veyra::test {

// Trust that the test grants and withdraws.
class FakeAccessibilityTrust : public AccessibilityTrust {
public:
    explicit FakeAccessibilityTrust(bool trusted = true) : trusted(trusted) {}
    bool isTrusted() const override { return trusted.load(); }

    std::atomic<bool> trusted;
};

}  // namespace veyra::test
