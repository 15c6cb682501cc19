/*
 * Opens the folder without following a link at its path, then checks the opened descriptor itself
 * with fstat, so the checks match what is kept.
 */
#include "VeyraCore/Support/PrivateFolder.hpp"

#include <fcntl.h>
#include <sys/stat.h>

namespace veyra {

FileDescriptor openPrivateFolder(const std::filesystem::path& path, uid_t owner) {
    FileDescriptor folder{::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    struct stat info {};
    if (!folder || ::fstat(folder.get(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != owner ||
        (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return {};
    return folder;
}

}  // namespace veyra
