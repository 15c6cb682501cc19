#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VeyraCore/Publishers/Publisher.hpp"

namespace veyra {

// The known software makers: built once from the built-in table and the user's overrides, then only read.
class PublisherDirectory {
public:
    // Built-in rows go in first (a later row replaces an earlier one with the same team identifier); each override
    // is then merged over the entry of its team identifier, or added when there is none.
    PublisherDirectory(const std::vector<Publisher>& builtin, const std::vector<Publisher>& overrides);

    // The publisher under exactly this team identifier (letter case counts).
    std::optional<Publisher> lookup(std::string_view teamID) const;
    // The publisher that ships a product of this name: spaces and tabs around the name are ignored, letter case
    // too; line ends are not.
    std::optional<Publisher> expectedPublisher(std::string_view productName) const;

    struct ManifestMatch {
        Publisher publisher;
        ManifestSource manifest;
    };
    // The first publisher, by team identifier, whose manifest covers the identifiers or the path.
    std::optional<ManifestMatch> manifestSource(const std::vector<std::string>& identifiers,
                                                std::string_view path) const;

    // Every publisher, sorted by name.
    std::vector<Publisher> all() const;

    const std::map<std::string, Publisher, std::less<>>& byTeamID() const { return byTeamID_; }
    // Lower-cased known name -> team identifier.
    const std::map<std::string, std::string, std::less<>>& byProductName() const { return byProductName_; }

private:
    std::map<std::string, Publisher, std::less<>> byTeamID_;
    std::map<std::string, std::string, std::less<>> byProductName_;
};

}  // namespace veyra
