#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "VeyraMac/Platform/AccessibilityValue.hpp"

namespace veyra {

// The accessibility interface: other programs' interface elements and their attributes. Every request is
// synchronous and bounded by the messaging time-out; a request to a program that does not answer, has gone or is
// not permitted fails with a result code. Whether this process may ask at all is `AccessibilityTrust`.
class Accessibility {
public:
    virtual ~Accessibility() = default;

    // The element of the application with this process identifier (made even when there is no such process).
    virtual AXElement application(int32_t pid) = 0;
    // The element standing for every application at once, for hit-testing and process-wide settings.
    virtual AXElement systemWide() = 0;
    // How long requests through `element` wait for an answer; on the system-wide element, every request of this
    // process. Gives the result code.
    virtual int32_t setMessagingTimeout(const AXElement& element, float seconds) = 0;
    // One attribute of an element by name ("AXRole", "AXChildren", ...).
    virtual AXReply attribute(const AXElement& element, std::string_view name) = 0;
    // The element at a point in global screen coordinates, asked through `element` (as a rule the system-wide
    // one); nothing when the request fails or finds none.
    virtual AXElement elementAtPosition(const AXElement& element, float x, float y) = 0;
    // The process an element belongs to; nothing when the request fails.
    virtual std::optional<int32_t> pid(const AXElement& element) = 0;
};

}  // namespace veyra
