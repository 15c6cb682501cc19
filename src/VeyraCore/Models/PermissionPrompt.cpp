/*
 * Hashes a permission prompt and converts it to and from a JSON object, writing the service as its
 * privacy-database raw value and the detection time as a date. body and target are written through
 * the optional setter and read back as optional; the other six fields are required. Both fromJSON
 * overloads share one reader function.
 */
#include "VeyraCore/Models/PermissionPrompt.hpp"

namespace veyra {

// Hashes all eight fields, detection time included, so two prompts differing only in when they
// were seen hash differently.
std::size_t PermissionPrompt::hash() const {
    return hashFields(title, body, requesterName, service, requestPhrase, target, locale, detectedAt);
}

JSONValue PermissionPrompt::toJSON(const CodingOptions& options) const {
    ObjectWriter writer(options);
    // The service is written as its raw value ("Camera"), not its short name ("camera").
    writer.set("title", title)
        .setOptional("body", body)
        .set("requesterName", requesterName)
        .set("service", rawValue(service))
        .set("requestPhrase", requestPhrase)
        .setOptional("target", target)
        .set("locale", locale)
        .set("detectedAt", detectedAt);
    return writer.build();
}

namespace {

// The service text is matched by parsePermissionService, exactly and case-sensitively against raw
// values, so a short name such as "camera" does not parse.
PermissionPrompt readPermissionPrompt(const ObjectReader& reader) {
    return PermissionPrompt{
        .title = reader.string("title"),
        .body = reader.optionalString("body"),
        .requesterName = reader.string("requesterName"),
        .service = reader.enumeration<PermissionService>("service", parsePermissionService),
        .requestPhrase = reader.string("requestPhrase"),
        .target = reader.optionalString("target"),
        .locale = reader.string("locale"),
        .detectedAt = reader.date("detectedAt"),
    };
}

}  // namespace

PermissionPrompt PermissionPrompt::fromJSON(const JSONValue& value, const CodingOptions& options) {
    return readPermissionPrompt(ObjectReader(value, "PermissionPrompt", options));
}

PermissionPrompt PermissionPrompt::fromJSON(JSONValue&& value, const CodingOptions& options) {
    return readPermissionPrompt(ObjectReader(std::move(value), "PermissionPrompt", options));
}

}  // namespace veyra
