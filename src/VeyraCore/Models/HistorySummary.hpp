#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "VeyraCore/Support/Coding.hpp"
#include "VeyraCore/Support/Hashing.hpp"
#include "VeyraCore/Models/VerdictKind.hpp"
#include "VeyraCore/Store/UserDecision.hpp"
#include "VeyraCore/Support/Date.hpp"

namespace veyra {

// What the history store remembers about a program: earlier scans of the same signing team or the same file.
struct HistorySummary {
    int64_t timesSeen = 0;
    int64_t timesAllowed = 0;
    int64_t timesDenied = 0;
    std::optional<Date> lastSeen{};
    std::optional<VerdictKind> lastVerdict{};
    int64_t sameFileTimes = 0;
    std::optional<Date> sameFileLastSeen{};
    std::optional<VerdictKind> sameFileLastVerdict{};
    std::optional<UserDecision> sameFileLastDecision{};  // absent when that answer is unknown
    std::optional<std::string> publisherName{};

    // Nothing seen: no matched scan and no scan of the same file.
    bool isEmpty() const { return timesSeen == 0 && sameFileTimes == 0; }

    friend bool operator==(const HistorySummary&, const HistorySummary&) = default;
    std::size_t hash() const;

    JSONValue toJSON(const CodingOptions& options = {}) const;
    static HistorySummary fromJSON(const JSONValue& value, const CodingOptions& options = {});
};

}  // namespace veyra

VEYRA_STD_HASH(veyra::HistorySummary);
