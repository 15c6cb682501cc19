#pragma once

namespace veyra {

// Whether this process is trusted to use the accessibility interface: to read other programs' windows, their
// elements and texts. The user grants it in the system's privacy settings; it may be withdrawn at any time.
class AccessibilityTrust {
public:
    virtual ~AccessibilityTrust() = default;

    virtual bool isTrusted() const = 0;
};

}  // namespace veyra
