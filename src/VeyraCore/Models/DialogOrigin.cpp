#include "VeyraCore/Models/DialogOrigin.hpp"

namespace veyra {

std::size_t DialogOrigin::hash() const {
    if (const auto* system = as<System>()) return hashFields(0, system->bundleID);
    const auto& unverified = std::get<Unverified>(value);
    return hashFields(1, unverified.owner, unverified.path, unverified.signer);
}

JSONValue DialogOrigin::toJSON(const CodingOptions& options) const {
    ObjectWriter outer(options);
    ObjectWriter inner(options);
    if (const auto* system = as<System>()) {
        inner.set("bundleID", system->bundleID);
        outer.set("system", inner.build());
    } else {
        const auto& unverified = std::get<Unverified>(value);
        inner.set("owner", unverified.owner)
            .setOptional("path", unverified.path)
            .setOptional("signer", unverified.signer);
        outer.set("unverified", inner.build());
    }
    return outer.build();
}

DialogOrigin DialogOrigin::fromJSON(const JSONValue& value, const CodingOptions& options) {
    const auto* object = value.ifObject();
    if (object == nullptr) throw DecodingError("DialogOrigin: expected a JSON object");
    const bool hasSystem = object->contains("system");
    const bool hasUnverified = object->contains("unverified");
    if (hasSystem == hasUnverified) throw DecodingError("Invalid number of keys found, expected one.");
    ObjectReader outer(value, "DialogOrigin", options);
    if (hasSystem) {
        ObjectReader inner(outer.value("system"), "DialogOrigin.system", options);
        return system(inner.string("bundleID"));
    }
    ObjectReader inner(outer.value("unverified"), "DialogOrigin.unverified", options);
    return unverified(inner.string("owner"), inner.optionalString("path"), inner.optionalString("signer"));
}

}  // namespace veyra
