#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "VeyraCore/Support/Coding.hpp"
#include "VeyraCore/Models/EvidenceKey.hpp"
#include "VeyraCore/Models/EvidenceStatus.hpp"
#include "VeyraCore/Models/EvidenceWeight.hpp"
#include "VeyraCore/Support/Hashing.hpp"

namespace veyra {

// One check's (or derivation's) result.
struct EvidenceItem {
    EvidenceKey key{};
    EvidenceStatus status = EvidenceStatus::info;
    EvidenceWeight weight = EvidenceWeight::base;
    std::string summary{};
    std::optional<std::string> raw{};     // the consulted tool's or service's own output
    std::optional<std::string> method{};  // how the evidence was obtained
    int64_t durationMs = 0;
    std::map<std::string, std::string> facts{};  // under Fact names

    // A check that does not apply: the reason as summary, no facts, no time.
    static EvidenceItem skipped(EvidenceKey key, EvidenceWeight weight, std::string reason);
    // A check that failed: the message as summary, no facts.
    static EvidenceItem error(EvidenceKey key, EvidenceWeight weight, std::string message, int64_t durationMs);

    const EvidenceKey& id() const { return key; }

    friend bool operator==(const EvidenceItem&, const EvidenceItem&) = default;
    std::size_t hash() const;

    JSONValue toJSON(const CodingOptions& options = {}) const;
    static EvidenceItem fromJSON(const JSONValue& value, const CodingOptions& options = {});
    static EvidenceItem fromJSON(JSONValue&& value, const CodingOptions& options = {});
};

}  // namespace veyra

VEYRA_STD_HASH(veyra::EvidenceItem);
