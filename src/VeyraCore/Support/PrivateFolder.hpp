#pragma once

#include <filesystem>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>

#include "VeyraCore/Support/FileDescriptor.hpp"

namespace veyra {

// The folder at `path` opened without following a link in its place, when it is a private folder of `owner`'s: a
// folder itself (not a link to one), owned by `owner`, that neither its group nor others may write to, so that
// nobody else can put a file or a link in it. Nothing otherwise, nor when nothing is there. What is reached through
// the descriptor stays in that folder whatever is put at its path afterwards.
FileDescriptor openPrivateFolder(const std::filesystem::path& path, uid_t owner = ::geteuid());

// What follows a folder's path where it is refused for not being one: "~/x is not a private folder of its own".
inline constexpr std::string_view notAPrivateFolder = " is not a private folder of its own";

}  // namespace veyra
