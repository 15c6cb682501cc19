/*
 * Writes a rectangle as a JSON object of four numbers and reads it back with every key required.
 */
#include "VeyraCore/Models/Rect.hpp"

namespace veyra {

JSONValue Rect::toJSON(const CodingOptions& options) const {
    ObjectWriter writer(options);
    writer.set("x", x).set("y", y).set("width", width).set("height", height);
    return writer.build();
}

Rect Rect::fromJSON(const JSONValue& value, const CodingOptions& options) {
    ObjectReader reader(value, "Rect", options);
    // Values are taken as given: zero or negative sizes pass through unchanged, and no bounds are
    // checked.
    return Rect{.x = reader.number("x"),
                .y = reader.number("y"),
                .width = reader.number("width"),
                .height = reader.number("height")};
}

}  // namespace veyra
