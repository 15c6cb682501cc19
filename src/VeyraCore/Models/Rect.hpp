#pragma once

#include "VeyraCore/Support/Coding.hpp"
#include "VeyraCore/Support/Hashing.hpp"

namespace veyra {

// A window's bounds in screen points, as the window system reports them.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    friend bool operator==(const Rect&, const Rect&) = default;
    std::size_t hash() const { return hashFields(x, y, width, height); }

    JSONValue toJSON(const CodingOptions& options = {}) const;
    static Rect fromJSON(const JSONValue& value, const CodingOptions& options = {});
};

}  // namespace veyra

VEYRA_STD_HASH(veyra::Rect);
