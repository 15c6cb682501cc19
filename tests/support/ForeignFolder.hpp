#pragma once

#include <filesystem>
#include <sys/types.h>
#include <vector>

namespace veyra::test {

// A way a folder of the user's can be made not a private folder of the user's own, as one another user made
// beforehand would be: open for anybody to write in, or (only root can make one) given to another user.
struct ForeignFolder {
    const char* name;
    mode_t mode;
    bool givenAway;  // to the user "nobody" (65534)

    // Gives the existing `folder` this mode and owner; false when that could not be done.
    bool makeOf(const std::filesystem::path& folder) const;
};

// The ways this process can make one: open to all always, another user's when running as root.
std::vector<ForeignFolder> foreignFolders();

}  // namespace veyra::test
