/*
 * Gives a ManifestSource its matching rule, its hash and its JSON round trip. hash combines all
 * five fields. toJSON and fromJSON use the same five keys, so output from one reads back through
 * the other.
 */
#include "VeyraCore/Publishers/ManifestSource.hpp"

#include <algorithm>

namespace veyra {

// Exact identifier equality is tried first. Only when none match does it fall back to a substring
// search of path, so an empty marker list with no identifier match returns false.
bool ManifestSource::covers(const std::vector<std::string>& someIdentifiers, std::string_view path) const {
    for (const auto& identifier : someIdentifiers) {
        if (std::find(identifiers.begin(), identifiers.end(), identifier) != identifiers.end()) return true;
    }
    return std::any_of(pathMarkers.begin(), pathMarkers.end(),
                       [&](const std::string& marker) { return path.find(marker) != std::string_view::npos; });
}

std::size_t ManifestSource::hash() const {
    return hashFields(urlTemplate, identifiers, format, platformKey, pathMarkers);
}

JSONValue ManifestSource::toJSON(const CodingOptions& options) const {
    return ObjectWriter(options)
        .set("urlTemplate", urlTemplate)
        .set("identifiers", identifiers)
        .set("format", format)
        .set("platformKey", platformKey)
        .set("pathMarkers", pathMarkers)
        .build();
}

ManifestSource ManifestSource::fromJSON(const JSONValue& value, const CodingOptions& options) {
    ObjectReader reader(value, "ManifestSource", options);
    return ManifestSource{
        .urlTemplate = reader.string("urlTemplate"),
        .identifiers = reader.strings("identifiers"),
        .format = reader.string("format"),
        .platformKey = reader.string("platformKey"),
        .pathMarkers = reader.strings("pathMarkers"),
    };
}

}  // namespace veyra
