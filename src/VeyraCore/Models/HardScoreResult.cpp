/*
 * Hashes a hard score result and converts it to and from a JSON object. The score travels as its
 * text form, the reasons as a list of records kept in the engine's order, and the three flags as
 * booleans. Both fromJSON overloads go through one reader function, so copying and moving input
 * decode the same way.
 */
#include "VeyraCore/Models/HardScoreResult.hpp"

namespace veyra {

// Hashes the same five fields that defaulted equality compares, with the score as its text, so
// equal results hash equally.
std::size_t HardScoreResult::hash() const {
    return hashFields(rawValue(score), reasons, isSystemComponent, isTrustedPublisher, matchesOfficialSource);
}

JSONValue HardScoreResult::toJSON(const CodingOptions& options) const {
    ObjectWriter writer(options);
    writer.set("score", rawValue(score))
        .setRecords("reasons", reasons)
        .set("isSystemComponent", isSystemComponent)
        .set("isTrustedPublisher", isTrustedPublisher)
        .set("matchesOfficialSource", matchesOfficialSource);
    return writer.build();
}

namespace {

// Every field is read with a non-optional accessor, including the three flags; the score text must
// parse as a HardScore.
HardScoreResult readHardScoreResult(const ObjectReader& reader) {
    return HardScoreResult{
        .score = reader.enumeration<HardScore>("score", parseHardScore),
        .reasons = reader.records<ScoreReason>("reasons"),
        .isSystemComponent = reader.boolean("isSystemComponent"),
        .isTrustedPublisher = reader.boolean("isTrustedPublisher"),
        .matchesOfficialSource = reader.boolean("matchesOfficialSource"),
    };
}

}  // namespace

HardScoreResult HardScoreResult::fromJSON(const JSONValue& value, const CodingOptions& options) {
    return readHardScoreResult(ObjectReader(value, "HardScoreResult", options));
}

// Moves the JSON into the reader instead of borrowing it; the decoded result is the same as the
// copying overload's.
HardScoreResult HardScoreResult::fromJSON(JSONValue&& value, const CodingOptions& options) {
    return readHardScoreResult(ObjectReader(std::move(value), "HardScoreResult", options));
}

}  // namespace veyra
