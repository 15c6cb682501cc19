#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "VeyraCore/Models/Rect.hpp"
#include "VeyraMac/Platform/WindowList.hpp"

namespace veyra::test {

// A window server whose answer the test scripts: `screen` is what an on-screen request gives (nothing when the
// server gives none); a request for one window gives the dictionaries of `screen` with that number. Every request
// is recorded as its options and window.
class FakeWindowList : public WindowList {
public:
    std::optional<JSONValue> copyWindowInfo(uint32_t options, uint32_t relativeTo) const override {
        requests.emplace_back(options, relativeTo);
        if (options != includingWindow || !screen || screen->ifArray() == nullptr) return screen;
        JSONValue::Array matching;
        for (const auto& window : *screen->ifArray()) {
            const auto* number = window["kCGWindowNumber"];
            if (number != nullptr && number->exactInteger() == relativeTo) matching.push_back(window);
        }
        return JSONValue(std::move(matching));
    }

    // Sets the screen to these window dictionaries, front to back.
    void show(std::vector<JSONValue> windows) { screen = JSONValue(JSONValue::Array(std::move(windows))); }

    std::optional<JSONValue> screen = JSONValue::array();
    mutable std::vector<std::pair<uint32_t, uint32_t>> requests;
};

// One window as the window server describes it, with every key present and of its usual type.
inline JSONValue windowDictionary(int64_t number, int32_t pid, const std::string& owner, Rect frame,
                                  int64_t layer = 0) {
    return JSONValue::object({
        {"kCGWindowNumber", static_cast<long long>(number)},
        {"kCGWindowOwnerPID", pid},
        {"kCGWindowOwnerName", owner},
        {"kCGWindowLayer", static_cast<long long>(layer)},
        {"kCGWindowBounds", JSONValue::object({{"X", frame.x}, {"Y", frame.y}, {"Width", frame.width},
                                               {"Height", frame.height}})},
    });
}

}  // namespace veyra::test
