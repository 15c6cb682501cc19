/*
 * Decodes a key from JSON, accepting only a bare string and throwing DecodingError for any other
 * kind.
 */
#include "VeyraCore/Models/EvidenceKey.hpp"

namespace veyra {

EvidenceKey EvidenceKey::fromJSON(const JSONValue& value, const CodingOptions&) {
    const auto* text = value.ifString();
    if (text == nullptr) throw DecodingError("EvidenceKey: expected a string");
    return EvidenceKey(*text);
}

}  // namespace veyra
