#pragma once

#include <map>
#include <optional>
#include <string>

#include "VeyraCore/Support/Coding.hpp"
#include "VeyraCore/Models/EvidenceKey.hpp"
#include "VeyraCore/Support/Hashing.hpp"

namespace veyra {

// One coded reason of a hard score ("signature.broken", "publisher.trusted", ...).
struct ScoreReason {
    std::string code{};
    std::optional<EvidenceKey> ref{};             // the evidence item the reason rests on
    std::map<std::string, std::string> params{};  // fill the "{name}" placeholders of the reason's sentence

    friend bool operator==(const ScoreReason&, const ScoreReason&) = default;
    std::size_t hash() const;

    JSONValue toJSON(const CodingOptions& options = {}) const;
    static ScoreReason fromJSON(const JSONValue& value, const CodingOptions& options = {});
    static ScoreReason fromJSON(JSONValue&& value, const CodingOptions& options = {});
};

}  // namespace veyra

VEYRA_STD_HASH(veyra::ScoreReason);
