#pragma once

#include <optional>
#include <string>

#include "VeyraCore/Support/Coding.hpp"
#include "VeyraCore/Support/Hashing.hpp"
#include "VeyraCore/Models/ReasonKind.hpp"

namespace veyra {

// One reason of an analyst's verdict.
struct VerdictReason {
    ReasonKind kind = ReasonKind::inference;
    std::optional<std::string> ref{};  // the evidence key the reason cites
    std::string text{};

    friend bool operator==(const VerdictReason&, const VerdictReason&) = default;
    std::size_t hash() const;

    JSONValue toJSON(const CodingOptions& options = {}) const;
    static VerdictReason fromJSON(const JSONValue& value, const CodingOptions& options = {});
    static VerdictReason fromJSON(JSONValue&& value, const CodingOptions& options = {});
};

}  // namespace veyra

VEYRA_STD_HASH(veyra::VerdictReason);
