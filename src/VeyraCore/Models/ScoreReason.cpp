#include "VeyraCore/Models/ScoreReason.hpp"

namespace veyra {

std::size_t ScoreReason::hash() const { return hashFields(code, ref, params); }

JSONValue ScoreReason::toJSON(const CodingOptions& options) const {
    ObjectWriter writer(options);
    writer.set("code", code).setOptionalRecord("ref", ref).set("params", params);
    return writer.build();
}

ScoreReason ScoreReason::fromJSON(const JSONValue& value, const CodingOptions& options) {
    ObjectReader reader(value, "ScoreReason", options);
    return ScoreReason{
        .code = reader.string("code"),
        .ref = reader.optionalRecord<EvidenceKey>("ref"),
        .params = reader.stringMap("params"),
    };
}

}  // namespace veyra
