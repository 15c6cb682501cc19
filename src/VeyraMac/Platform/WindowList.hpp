#pragma once

#include <cstdint>
#include <optional>

#include "VeyraCore/Support/JSONValue.hpp"

namespace veyra {

// The window server's list of windows, as it hands it out: raw values, nothing checked. On success the answer is
// a list of dictionaries, one per window, front to back, under the window server's own keys:
//     "kCGWindowNumber"     integer         the window number
//     "kCGWindowOwnerPID"   integer         the owning process
//     "kCGWindowOwnerName"  string          the owning application's name (may be missing)
//     "kCGWindowLayer"      integer         the window layer (may be missing)
//     "kCGWindowBounds"     dictionary      "X", "Y", "Width", "Height", floating-point numbers, in global screen
//                                           coordinates: origin at the top left of the main display, y downwards
// but whoever reads it must expect anything: a missing list, another type, missing keys, values of other types.
// Numbers keep whether they were integers.
class WindowList {
public:
    // The options the system uses.
    static constexpr uint32_t onScreenOnly = 1;
    static constexpr uint32_t includingWindow = 8;  // only the window given as `relativeTo`
    static constexpr uint32_t excludeDesktopElements = 16;
    static constexpr uint32_t nullWindow = 0;

    virtual ~WindowList() = default;

    // The windows the options select, relative to one window number; nothing when the window server gives none.
    virtual std::optional<JSONValue> copyWindowInfo(uint32_t options, uint32_t relativeTo) const = 0;
};

}  // namespace veyra
