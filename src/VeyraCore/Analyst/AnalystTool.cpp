/*
 * Builds the JSON Schema for a tool input: an object with no properties and nothing required.
 */
#include "VeyraCore/Analyst/AnalystTool.hpp"

namespace veyra {

JSONValue AnalystTool::emptyInputSchema() {
    return JSONValue::object(
        {{"type", "object"}, {"properties", JSONValue::object()}, {"required", JSONValue::array()}});
}

}  // namespace veyra
