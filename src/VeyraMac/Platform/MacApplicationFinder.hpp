#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "VeyraCore/Platform/ApplicationFinder.hpp"
#include "VeyraMac/Platform/SystemTools.hpp"

namespace veyra {

// Finds installed applications by name: first as "<name>.app" in the standard application folders, then, when
// none is there, through a Spotlight query. Stateless: every call reads the file system afresh.
class MacApplicationFinder : public ApplicationFinder {
public:
    // The standard folders of the user whose home folder is `home`, and the tool table to run Spotlight from.
    explicit MacApplicationFinder(const std::string& home, SystemTools tools = SystemTools())
        : MacApplicationFinder(Folders{}, standardFolders(home), std::move(tools)) {}
    // Other folders to search, in order (tests).
    static MacApplicationFinder searching(std::vector<std::string> folders, SystemTools tools) {
        return MacApplicationFinder(Folders{}, std::move(folders), std::move(tools));
    }

    // Every "<folder>/<name>.app" that exists, in folder order; when there is none and the name is safe to put in
    // a query, the paths Spotlight lists (one a line), or none when the query fails, exits non-zero, times out or
    // its tool is missing. A name holding "/" or NUL, or equal to "." or "..", names no folder candidate. Never
    // throws.
    std::vector<std::string> applications(const std::string& name) override;

    // False for the empty name and for a name holding an asterisk, a question mark, a double quote, an apostrophe,
    // a backslash or a control character (Unicode categories Cc and Cf).
    static bool isSafeSpotlightName(std::string_view name);

    // "/Applications", "/Applications/Utilities", home + "/Applications", "/System/Applications",
    // "/System/Applications/Utilities", "/System/Library/CoreServices".
    static std::vector<std::string> standardFolders(const std::string& home);

private:
    // A tag, so that a braced list of folders is never taken for a home folder.
    struct Folders {};
    MacApplicationFinder(Folders, std::vector<std::string> folders, SystemTools tools)
        : folders_(std::move(folders)), tools_(std::move(tools)) {}

    std::vector<std::string> folders_;
    SystemTools tools_;
};

}  // namespace veyra
