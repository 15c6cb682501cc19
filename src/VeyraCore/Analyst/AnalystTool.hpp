#pragma once

#include <string>

#include "VeyraCore/Support/Hashing.hpp"
#include "VeyraCore/Support/JSONValue.hpp"

namespace veyra {

// A tool offered to a model.
struct AnalystTool {
    std::string name{};         // what the model calls it by
    std::string description{};  // what it does, shown to the model
    JSONValue inputSchema = emptyInputSchema();

    // {"type": "object", "properties": {}, "required": []}: the schema of a tool without input.
    static JSONValue emptyInputSchema();

    friend bool operator==(const AnalystTool&, const AnalystTool&) = default;
    std::size_t hash() const { return hashFields(name, description, inputSchema); }
};

}  // namespace veyra

VEYRA_STD_HASH(veyra::AnalystTool);
