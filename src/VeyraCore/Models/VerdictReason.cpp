#include "VeyraCore/Models/VerdictReason.hpp"

namespace veyra {

std::size_t VerdictReason::hash() const { return hashFields(kind, ref, text); }

JSONValue VerdictReason::toJSON(const CodingOptions& options) const {
    ObjectWriter writer(options);
    writer.set("kind", rawValue(kind)).setOptional("ref", ref).set("text", text);
    return writer.build();
}

namespace {

VerdictReason readVerdictReason(const ObjectReader& reader) {
    return VerdictReason{
        .kind = reader.enumeration<ReasonKind>("kind", parseReasonKind),
        .ref = reader.optionalString("ref"),
        .text = reader.string("text"),
    };
}

}  // namespace

VerdictReason VerdictReason::fromJSON(const JSONValue& value, const CodingOptions& options) {
    return readVerdictReason(ObjectReader(value, "VerdictReason", options));
}

VerdictReason VerdictReason::fromJSON(JSONValue&& value, const CodingOptions& options) {
    return readVerdictReason(ObjectReader(std::move(value), "VerdictReason", options));
}

}  // namespace veyra
