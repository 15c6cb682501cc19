#pragma once

#include "VeyraMac/Platform/WindowList.hpp"

namespace veyra {

// Linux has no window server to ask: the list is always empty.
class LinuxWindowList : public WindowList {
public:
    std::optional<JSONValue> copyWindowInfo(uint32_t, uint32_t) const override { return JSONValue::array(); }
};

}  // namespace veyra
