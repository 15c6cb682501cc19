#include "VeyraCore/Models/VerdictReason.hpp"

namespace veyra {

std::size_t VerdictReason::hash() const { return hashFields(kind, ref, text); }

JSONValue VerdictReason::toJSON(const CodingOptions& options) const {
    ObjectWriter writer(options);
    writer.set("kind", rawValue(kind)).setOptional("ref", ref).set("text", text);
    return writer.build();
}

VerdictReason VerdictReason::fromJSON(const JSONValue& value, const CodingOptions& options) {
    ObjectReader reader(value, "VerdictReason", options);
    return VerdictReason{
        .kind = reader.enumeration<ReasonKind>("kind", parseReasonKind),
        .ref = reader.optionalString("ref"),
        .text = reader.string("text"),
    };
}

}  // namespace veyra
