#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VeyraCore/Support/Coding.hpp"
#include "VeyraCore/Models/Fit.hpp"
#include "VeyraCore/Support/Hashing.hpp"
#include "VeyraCore/Models/Recommendation.hpp"
#include "VeyraCore/Models/VerdictKind.hpp"
#include "VeyraCore/Models/VerdictReason.hpp"

namespace veyra {

// An analyst's verdict. Its JSON keys are snake case, in an analyst's answer and in storage alike.
struct Verdict {
    VerdictKind verdict = VerdictKind::unknown;
    int64_t confidence = 0;  // percent
    std::string headline{};
    std::string whatItIs{};
    std::string whyItAsks{};
    Fit fit = Fit::unusual;
    Recommendation recommendation = Recommendation::investigate;
    std::vector<VerdictReason> reasons{};
    std::string ifDenied{};
    std::vector<std::string> suggestedQuestions{};
    std::string technicalNotes{};

    friend bool operator==(const Verdict&, const Verdict&) = default;
    std::size_t hash() const;

    // Every key is written, and every key is required when reading.
    JSONValue toJSON(const CodingOptions& options = {}) const;
    static Verdict fromJSON(const JSONValue& value, const CodingOptions& options = {});
    static Verdict fromJSON(JSONValue&& value, const CodingOptions& options = {});
};

// The verdict's JSON keys, in field order.
enum class VerdictCodingKey {
    verdict,
    confidence,
    headline,
    whatItIs,
    whyItAsks,
    fit,
    recommendation,
    reasons,
    ifDenied,
    suggestedQuestions,
    technicalNotes,
};

std::string rawValue(VerdictCodingKey key);
std::optional<VerdictCodingKey> parseVerdictCodingKey(std::string_view text);
const std::array<VerdictCodingKey, 11>& allVerdictCodingKeys();

}  // namespace veyra

VEYRA_STD_HASH(veyra::Verdict);
