#include "VeyraCore/Publishers/Publisher.hpp"

namespace veyra {

std::string rawValue(PublisherTrust trust) {
    switch (trust) {
        case PublisherTrust::normal: return "normal";
        case PublisherTrust::trusted: return "trusted";
        case PublisherTrust::blocked: return "blocked";
    }
    return {};
}

std::optional<PublisherTrust> parsePublisherTrust(std::string_view text) {
    for (auto trust : {PublisherTrust::normal, PublisherTrust::trusted, PublisherTrust::blocked}) {
        if (rawValue(trust) == text) return trust;
    }
    return std::nullopt;
}

std::string rawValue(PublisherSource source) {
    switch (source) {
        case PublisherSource::builtin: return "builtin";
        case PublisherSource::user: return "user";
        case PublisherSource::learned: return "learned";
    }
    return {};
}

std::optional<PublisherSource> parsePublisherSource(std::string_view text) {
    for (auto source : {PublisherSource::builtin, PublisherSource::user, PublisherSource::learned}) {
        if (rawValue(source) == text) return source;
    }
    return std::nullopt;
}

JSONValue Publisher::toJSON(const CodingOptions& options) const {
    return ObjectWriter(options)
        .set("teamID", teamID)
        .set("name", name)
        .set("source", rawValue(source))
        .set("trust", rawValue(trust))
        .set("knownNames", knownNames)
        .setOptionalRecord("manifest", manifest)
        .build();
}

Publisher Publisher::fromJSON(const JSONValue& value, const CodingOptions& options) {
    ObjectReader reader(value, "Publisher", options);
    return Publisher{
        .teamID = reader.string("teamID"),
        .name = reader.string("name"),
        .source = reader.enumeration<PublisherSource>("source", parsePublisherSource),
        .trust = reader.enumeration<PublisherTrust>("trust", parsePublisherTrust),
        .knownNames = reader.strings("knownNames"),
        .manifest = reader.optionalRecord<ManifestSource>("manifest"),
    };
}

}  // namespace veyra
