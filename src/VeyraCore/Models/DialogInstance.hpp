#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VeyraCore/Models/DialogOrigin.hpp"
#include "VeyraCore/Support/Hashing.hpp"
#include "VeyraCore/Models/Rect.hpp"

namespace veyra {

// One permission dialog on screen.
struct DialogInstance {
    std::string id{};     // stable while on screen: formed from the owner's pid and the window number
    int32_t pid = 0;      // owner of the dialog window
    Rect frame{};         // bounds when it appeared
    std::string title{};  // the recognised dialog text, else the first text read, else empty
    std::optional<std::string> body{};
    std::vector<std::string> buttons{};  // in the order read
    std::optional<int64_t> nativeWindowID{};
    DialogOrigin origin = DialogOrigin::unverified("");

    friend bool operator==(const DialogInstance&, const DialogInstance&) = default;
    std::size_t hash() const { return hashFields(id, pid, frame, title, body, buttons, nativeWindowID, origin); }
};

}  // namespace veyra

VEYRA_STD_HASH(veyra::DialogInstance);
