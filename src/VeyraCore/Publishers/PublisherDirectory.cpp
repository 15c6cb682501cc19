/*
 * Holds the known publishers in two ordered maps that are built once in the constructor and then
 * only read: team identifier to merged Publisher, and lower-cased known name to team identifier.
 * The constructor loads the built-in rows, merges each override through merged(), and only then
 * builds the name index, so names from overrides are indexed too. expectedPublisher goes through
 * the name index and then lookup; every query returns a copy.
 */
#include "VeyraCore/Publishers/PublisherDirectory.hpp"

#include <algorithm>

#include "VeyraCore/Support/UnicodeText.hpp"

namespace veyra {
namespace {

// An override changes an entry already present: source and trust always; the other fields only when the override
// says something (known names, a manifest) or, for the name, when the user chose another one.
Publisher merged(Publisher present, const Publisher& override) {
    // Source and trust are always taken, so a built-in "normal" entry with a "blocked" override
    // ends up blocked, and its source becomes the override's.
    present.source = override.source;
    present.trust = override.trust;
    // An empty list keeps the present names, so an override cannot clear an entry's known names.
    if (!override.knownNames.empty()) present.knownNames = override.knownNames;
    if (override.manifest) present.manifest = override.manifest;
    // Only user overrides rename: if built-in "Acme" gets a learned override named "ACME Inc.", it
    // stays "Acme"; a user override with that name renames it.
    if (override.name != present.name && override.source == PublisherSource::user) present.name = override.name;
    return present;
}

}  // namespace

PublisherDirectory::PublisherDirectory(const std::vector<Publisher>& builtin, const std::vector<Publisher>& overrides) {
    for (const auto& publisher : builtin) byTeamID_.insert_or_assign(publisher.teamID, publisher);
    // When several overrides share a team identifier, the first one is added as it is and each
    // later one is merged over it.
    for (const auto& override : overrides) {
        auto present = byTeamID_.find(override.teamID);
        if (present == byTeamID_.end()) {
            byTeamID_.emplace(override.teamID, override);
        } else {
            present->second = merged(present->second, override);
        }
    }
    // Runs in team-identifier order, and insert_or_assign lets a later entry win: if teams "AAA"
    // and "BBB" both list "Zoom", "zoom" maps to "BBB".
    for (const auto& [teamID, publisher] : byTeamID_) {
        for (const auto& name : publisher.knownNames) byProductName_.insert_or_assign(lowercased(name), teamID);
    }
}

// std::less<> lets find take the string_view directly, with no temporary string.
std::optional<Publisher> PublisherDirectory::lookup(std::string_view teamID) const {
    auto found = byTeamID_.find(teamID);
    if (found == byTeamID_.end()) return std::nullopt;
    return found->second;
}

std::optional<Publisher> PublisherDirectory::expectedPublisher(std::string_view productName) const {
    auto name = byProductName_.find(lowercased(trimmingWhitespace(productName)));
    if (name == byProductName_.end()) return std::nullopt;
    // The index is built only from byTeamID_ entries, so this lookup finds the team.
    return lookup(name->second);
}

std::optional<PublisherDirectory::ManifestMatch> PublisherDirectory::manifestSource(
    const std::vector<std::string>& identifiers, std::string_view path) const {
    // The map is ordered by team identifier already.
    for (const auto& [teamID, publisher] : byTeamID_) {
        // The map's order makes the result deterministic: the lowest team identifier with a
        // covering manifest wins.
        if (publisher.manifest && publisher.manifest->covers(identifiers, path)) {
            return ManifestMatch{.publisher = publisher, .manifest = *publisher.manifest};
        }
    }
    return std::nullopt;
}

std::vector<Publisher> PublisherDirectory::all() const {
    std::vector<Publisher> publishers;
    publishers.reserve(byTeamID_.size());
    for (const auto& [teamID, publisher] : byTeamID_) publishers.push_back(publisher);
    // The comparison is byte-wise, so letter case counts; stable_sort keeps publishers with equal
    // names in team-identifier order.
    std::stable_sort(publishers.begin(), publishers.end(),
                     [](const Publisher& a, const Publisher& b) { return a.name < b.name; });
    return publishers;
}

}  // namespace veyra
