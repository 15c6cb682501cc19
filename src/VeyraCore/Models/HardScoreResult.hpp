#pragma once

#include <vector>

#include "VeyraCore/Support/Coding.hpp"
#include "VeyraCore/Models/HardScore.hpp"
#include "VeyraCore/Support/Hashing.hpp"
#include "VeyraCore/Models/ScoreReason.hpp"

namespace veyra {

// The deterministic judgement of a scan. Its flags are only ever true on green results.
struct HardScoreResult {
    HardScore score = HardScore::amber;
    std::vector<ScoreReason> reasons{};  // in the engine's order; the first decides the headline
    bool isSystemComponent = false;      // green and "signed.apple" survived
    bool isTrustedPublisher = false;     // green and "publisher.trusted" survived
    bool matchesOfficialSource = false;  // green and "manifest.match" survived

    // No analyst needs to be asked: a system component or a trusted publisher.
    bool canSkipModel() const { return isSystemComponent || isTrustedPublisher; }

    friend bool operator==(const HardScoreResult&, const HardScoreResult&) = default;
    std::size_t hash() const;

    JSONValue toJSON(const CodingOptions& options = {}) const;
    static HardScoreResult fromJSON(const JSONValue& value, const CodingOptions& options = {});
    static HardScoreResult fromJSON(JSONValue&& value, const CodingOptions& options = {});
};

}  // namespace veyra

VEYRA_STD_HASH(veyra::HardScoreResult);
