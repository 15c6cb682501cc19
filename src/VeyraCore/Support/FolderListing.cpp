#include "VeyraCore/Support/FolderListing.hpp"

#include <dirent.h>
#include <string_view>
#include <unistd.h>

namespace veyra {

std::optional<std::vector<std::string>> entryNames(int folder) {
    const int listed = ::dup(folder);
    if (listed < 0) return std::nullopt;
    DIR* entries = ::fdopendir(listed);
    if (entries == nullptr) {
        ::close(listed);
        return std::nullopt;
    }
    // From the folder's start, whatever an earlier listing through the same open folder read.
    ::rewinddir(entries);
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(entries)) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(entries);
    return names;
}

}  // namespace veyra
