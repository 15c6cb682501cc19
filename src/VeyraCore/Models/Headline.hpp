#pragma once

#include <string>

#include "VeyraCore/Support/Coding.hpp"
#include "VeyraCore/Support/Hashing.hpp"

namespace veyra {

// The line shown to the user: composed from the hard score ("deterministic") or taken from a kept verdict (the
// analyst engine's name, or "model").
struct Headline {
    std::string title{};
    std::string sentence{};
    std::string source{};

    friend bool operator==(const Headline&, const Headline&) = default;
    std::size_t hash() const;

    JSONValue toJSON(const CodingOptions& options = {}) const;
    static Headline fromJSON(const JSONValue& value, const CodingOptions& options = {});
    static Headline fromJSON(JSONValue&& value, const CodingOptions& options = {});
};

}  // namespace veyra

VEYRA_STD_HASH(veyra::Headline);
