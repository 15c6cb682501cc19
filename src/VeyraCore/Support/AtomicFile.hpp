#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "VeyraCore/Support/FileError.hpp"

namespace veyra {

// Writes bytes so that a reader sees either the old file or the whole new one: a temporary file in the same
// folder is written, flushed to disk and renamed over the target, then the folder is flushed. The folder must
// exist. The new file gets the permission bits `mode`. On failure the target is untouched, no temporary file is
// left behind, and FileError is thrown.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0644);
// The same for the file `name` in the folder open at the descriptor `folder`: the temporary file, the rename and
// the flush all go through that folder, whatever has been put at its path since it was opened. Messages name the
// folder `shownFolder`, its path.
void writeFileAtomically(int folder, const std::filesystem::path& shownFolder, const std::string& name,
                         std::string_view bytes, mode_t mode = 0644);

// For an exit signal's ending of the process, which follows right after: lets the atomic writes under way put
// their files in place for at most `bound`, then removes the temporary file of any that has not, so that every
// target is left whole, old or new, with no temporary file beside it. Every write that would start afterwards
// waits for the process to end instead.
void finishAtomicWritesForExit(std::chrono::milliseconds bound) noexcept;

// Removes a file when one exists at the path; a missing file is fine. Throws FileError for any other failure.
void removeFileIfPresent(const std::filesystem::path& path);

// Removes a folder and everything in it, as far as it can, never following a symbolic link: every entry is
// reached through the descriptor of the folder that holds it, so a folder swapped for a link while the removal
// runs is removed as the link, not followed. Folders nested deeper than `maxRemovalDepth` are left in place. A
// path that is not a folder itself (a link, a file, nothing) is left alone. Never fails.
inline constexpr int maxRemovalDepth = 256;
void removeFolderTree(const std::filesystem::path& path) noexcept;

// Removes everything in a folder as removeFolderTree does, and leaves the folder itself. True when every entry
// found went; false when one stayed, or when the path is not a folder itself (a link, a file, nothing). Never fails.
bool emptyFolder(const std::filesystem::path& path) noexcept;

// Creates a folder with any missing parents, each new one private to the user (mode 0700); an existing folder is
// fine and keeps its mode, and so is the empty path (the current folder). Throws FileError.
void createFolders(const std::filesystem::path& path);

}  // namespace veyra
