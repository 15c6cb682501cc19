/*
 * Hashes a score reason and converts it to and from a JSON object: code as a string, ref as an
 * optional nested evidence key, params as a map of strings.
 */
#include "VeyraCore/Models/ScoreReason.hpp"

namespace veyra {

std::size_t ScoreReason::hash() const { return hashFields(code, ref, params); }

JSONValue ScoreReason::toJSON(const CodingOptions& options) const {
    ObjectWriter writer(options);
    // ref goes through the optional-record setter, so an absent ref is handled apart from a
    // present one.
    writer.set("code", code).setOptionalRecord("ref", ref).set("params", params);
    return writer.build();
}

namespace {

// params comes back as a std::map, so its keys are sorted whatever their order in the JSON.
ScoreReason readScoreReason(const ObjectReader& reader) {
    return ScoreReason{
        .code = reader.string("code"),
        .ref = reader.optionalRecord<EvidenceKey>("ref"),
        .params = reader.stringMap("params"),
    };
}

}  // namespace

ScoreReason ScoreReason::fromJSON(const JSONValue& value, const CodingOptions& options) {
    return readScoreReason(ObjectReader(value, "ScoreReason", options));
}

ScoreReason ScoreReason::fromJSON(JSONValue&& value, const CodingOptions& options) {
    return readScoreReason(ObjectReader(std::move(value), "ScoreReason", options));
}

}  // namespace veyra
