#include "support/ForeignFolder.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace veyra::test {

bool ForeignFolder::makeOf(const std::filesystem::path& folder) const {
    return ::chmod(folder.c_str(), mode) == 0 && (!givenAway || ::chown(folder.c_str(), 65534, 65534) == 0);
}

std::vector<ForeignFolder> foreignFolders() {
    std::vector<ForeignFolder> ways = {{"writable by others", 0777, false}};
    if (::geteuid() == 0) ways.push_back({"another user's", 0755, true});
    return ways;
}

}  // namespace veyra::test
