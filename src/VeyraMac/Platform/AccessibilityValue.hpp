#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace veyra {

// An element of a program's interface (an application, a window, a button...) as the accessibility interface hands
// it out. Opaque: only the backend that made it can read it.
class AccessibilityElement {
public:
    virtual ~AccessibilityElement() = default;
};
using AXElement = std::shared_ptr<const AccessibilityElement>;

struct AXPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const AXPoint&, const AXPoint&) = default;
};

struct AXSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const AXSize&, const AXSize&) = default;
};

// The value of an attribute: none, a string, an element, a list, a point or a size value, or a number.
struct AXValue {
    using List = std::vector<AXValue>;
    std::variant<std::monostate, std::string, AXElement, List, AXPoint, AXSize, double> value;

    template <class Case>
    const Case* as() const {
        return std::get_if<Case>(&value);
    }
};

// The accessibility interface's result codes (0 is success).
namespace AXError {
inline constexpr int32_t success = 0;
inline constexpr int32_t failure = -25200;
inline constexpr int32_t illegalArgument = -25201;
inline constexpr int32_t invalidElement = -25202;
inline constexpr int32_t cannotComplete = -25204;
inline constexpr int32_t attributeUnsupported = -25205;
inline constexpr int32_t apiDisabled = -25211;
inline constexpr int32_t noValue = -25212;
}  // namespace AXError

// The answer to one request: its result code and, when that is success, the value (which may still be none).
struct AXReply {
    int32_t error = AXError::success;
    AXValue value{};

    static AXReply failed(int32_t error) { return {error, {}}; }
    bool succeeded() const { return error == AXError::success; }
};

}  // namespace veyra
