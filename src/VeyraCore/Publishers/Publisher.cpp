/*
 * Converts publisher trust levels and sources to and from their stored texts, and gives Publisher
 * its hash and its JSON form. Each table pairs every enum case with one text and is read both
 * ways, by rawValueIn when writing and by parseRawValueIn when reading. toJSON writes these texts
 * and fromJSON parses them back, so a text changed here must still match what files already hold.
 */
#include "VeyraCore/Publishers/Publisher.hpp"

#include "VeyraCore/Support/RawValues.hpp"

namespace veyra {

namespace {

// The 3 in the template is the row count, so a new PublisherTrust case needs both a row here and a
// larger count.
constexpr RawValueTable<PublisherTrust, 3> kTrustTexts = {{
    {PublisherTrust::normal, "normal"},
    {PublisherTrust::trusted, "trusted"},
    {PublisherTrust::blocked, "blocked"},
}};

constexpr RawValueTable<PublisherSource, 3> kSourceTexts = {{
    {PublisherSource::builtin, "builtin"},
    {PublisherSource::user, "user"},
    {PublisherSource::learned, "learned"},
}};

}  // namespace

std::string rawValue(PublisherTrust trust) { return rawValueIn(kTrustTexts, trust); }
std::optional<PublisherTrust> parsePublisherTrust(std::string_view text) { return parseRawValueIn(kTrustTexts, text); }

std::string rawValue(PublisherSource source) { return rawValueIn(kSourceTexts, source); }
std::optional<PublisherSource> parsePublisherSource(std::string_view text) {
    return parseRawValueIn(kSourceTexts, text);
}

// All six fields go into the hash, the same ones the defaulted == compares, so equal publishers
// hash alike; a new field must be added here as well.
std::size_t Publisher::hash() const { return hashFields(teamID, name, source, trust, knownNames, manifest); }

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

// The designated initializers must keep Publisher's declaration order; each enumeration is read
// through the matching parse function above.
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
