#pragma once

#include <map>
#include <optional>
#include <string>

#include "support/TempDir.hpp"

namespace veyra::test {

// Writes "<relative>/Contents/Info.plist" below the folder as an XML property list with the keys given, and
// returns the bundle's path.
struct AppBundle {
    std::optional<std::string> identifier{};
    std::optional<std::string> displayName{};
    std::optional<std::string> name{};
    std::optional<std::string> shortVersion{};
    std::optional<std::string> executable{};
    std::map<std::string, std::string> otherStrings{};  // further text entries (usage descriptions)

    std::string writeTo(const TempDir& dir, const std::string& relative) const;
};

}  // namespace veyra::test
