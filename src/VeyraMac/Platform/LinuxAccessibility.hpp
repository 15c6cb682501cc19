#pragma once

#include "VeyraMac/Platform/Accessibility.hpp"

namespace veyra {

// Linux has no accessibility interface for other programs' windows: elements can be made, but every request fails
// as it does for a process that is not trusted, and no point has an element.
class LinuxAccessibility : public Accessibility {
public:
    AXElement application(int32_t pid) override;
    AXElement systemWide() override;
    int32_t setMessagingTimeout(const AXElement& element, float seconds) override;
    AXReply attribute(const AXElement& element, std::string_view name) override;
    AXElement elementAtPosition(const AXElement& element, float x, float y) override;
    std::optional<int32_t> pid(const AXElement& element) override;
};

}  // namespace veyra
