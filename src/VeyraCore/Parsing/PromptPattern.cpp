#include "VeyraCore/Parsing/PromptPattern.hpp"

namespace veyra {

JSONValue PromptPattern::toJSON(const CodingOptions& options) const {
    ObjectWriter writer(options);
    writer.set("locale", locale)
        .set("regex", regex)
        .set("requesterGroup", requesterGroup)
        .set("phraseGroup", phraseGroup)
        .setOptional("targetGroup", targetGroup);
    if (service) writer.set("service", rawValue(*service));
    return writer.build();
}

PromptPattern PromptPattern::fromJSON(const JSONValue& value, const CodingOptions& options) {
    const ObjectReader reader(value, "PromptPattern", options);
    const auto group = [&](std::string_view key) {
        const auto number = reader.integer(key);
        if (number < INT32_MIN || number > INT32_MAX) reader.fail(key, "number out of range");
        return static_cast<int>(number);
    };
    PromptPattern pattern{
        .locale = reader.string("locale"),
        .regex = reader.string("regex"),
        .requesterGroup = group("requesterGroup"),
        .phraseGroup = group("phraseGroup"),
        .targetGroup = std::nullopt,
        .service = reader.optionalEnumeration<PermissionService>("service", parsePermissionService),
    };
    if (reader.has("targetGroup")) pattern.targetGroup = group("targetGroup");
    return pattern;
}

}  // namespace veyra
