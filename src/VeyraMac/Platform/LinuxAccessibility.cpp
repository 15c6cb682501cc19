#include "VeyraMac/Platform/LinuxAccessibility.hpp"

namespace veyra {
namespace {

struct LinuxElement : AccessibilityElement {};

}  // namespace

AXElement LinuxAccessibility::application(int32_t) { return std::make_shared<LinuxElement>(); }

AXElement LinuxAccessibility::systemWide() { return std::make_shared<LinuxElement>(); }

int32_t LinuxAccessibility::setMessagingTimeout(const AXElement&, float) { return AXError::apiDisabled; }

AXReply LinuxAccessibility::attribute(const AXElement&, std::string_view) { return AXReply::failed(AXError::apiDisabled); }

AXElement LinuxAccessibility::elementAtPosition(const AXElement&, float, float) { return nullptr; }

std::optional<int32_t> LinuxAccessibility::pid(const AXElement&) { return std::nullopt; }

}  // namespace veyra
