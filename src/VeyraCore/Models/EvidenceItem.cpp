/*
 * Builds evidence items for checks that were skipped or failed, hashes them, and converts them to
 * and from JSON. Both fromJSON overloads go through one reader routine, so the key names appear
 * only there and in toJSON, and the two lists must match.
 */
#include "VeyraCore/Models/EvidenceItem.hpp"

namespace veyra {

// Leaves raw, method and facts empty.
EvidenceItem EvidenceItem::skipped(EvidenceKey key, EvidenceWeight weight, std::string reason) {
    return EvidenceItem{.key = std::move(key),
                        .status = EvidenceStatus::skipped,
                        .weight = weight,
                        .summary = std::move(reason),
                        .durationMs = 0};
}

EvidenceItem EvidenceItem::error(EvidenceKey key, EvidenceWeight weight, std::string message, int64_t durationMs) {
    return EvidenceItem{.key = std::move(key),
                        .status = EvidenceStatus::error,
                        .weight = weight,
                        .summary = std::move(message),
                        .durationMs = durationMs};
}

// The key is hashed through its raw text, alongside every other field.
std::size_t EvidenceItem::hash() const {
    return hashFields(key.rawValue, status, weight, summary, raw, method, durationMs, facts);
}

JSONValue EvidenceItem::toJSON(const CodingOptions& options) const {
    ObjectWriter writer(options);
    // Status and weight are written as their raw values, which readEvidenceItem turns back with
    // parseEvidenceStatus and parseEvidenceWeight.
    writer.set("key", key.rawValue)
        .set("status", rawValue(status))
        .set("weight", rawValue(weight))
        .set("summary", summary)
        .setOptional("raw", raw)
        .setOptional("method", method)
        .set("durationMs", durationMs)
        .set("facts", facts);
    return writer.build();
}

namespace {

// Reads exactly the keys toJSON writes; the key is rebuilt from its stored raw string.
EvidenceItem readEvidenceItem(const ObjectReader& reader) {
    return EvidenceItem{
        .key = EvidenceKey(reader.string("key")),
        .status = reader.enumeration<EvidenceStatus>("status", parseEvidenceStatus),
        .weight = reader.enumeration<EvidenceWeight>("weight", parseEvidenceWeight),
        .summary = reader.string("summary"),
        .raw = reader.optionalString("raw"),
        .method = reader.optionalString("method"),
        .durationMs = reader.integer("durationMs"),
        .facts = reader.stringMap("facts"),
    };
}

}  // namespace

EvidenceItem EvidenceItem::fromJSON(const JSONValue& value, const CodingOptions& options) {
    return readEvidenceItem(ObjectReader(value, "EvidenceItem", options));
}

// Hands the JSON to the reader by move rather than by reference.
EvidenceItem EvidenceItem::fromJSON(JSONValue&& value, const CodingOptions& options) {
    return readEvidenceItem(ObjectReader(std::move(value), "EvidenceItem", options));
}

}  // namespace veyra
