#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/TempDir.hpp"

namespace veyra::test {

// Writes "<relative>/Contents/Info.plist" below the folder as an XML property list with the keys given, and the
// program it names in "Contents/MacOS" when there is none yet (an executable of one path component), and returns the
// bundle's path.
struct AppBundle {
    std::optional<std::string> identifier{};
    std::optional<std::string> displayName{};
    std::optional<std::string> name{};
    std::optional<std::string> shortVersion{};
    std::optional<std::string> executable{};
    std::map<std::string, std::string> otherStrings{};  // further text entries (usage descriptions)

    std::string writeTo(const TempDir& dir, const std::string& relative) const;
    // The Info.plist `writeTo` writes.
    std::string xml() const;
};

// An Info.plist that this system's reader refuses, holding the facts of a bundle all the same, and how.
struct RefusedInfoPlist {
    std::string how;
    std::optional<std::string> bytes;  // absent: there is no Info.plist
    // Where given, the file is `bytes` followed by a hole up to this size (a sparse file where the file system
    // makes one): `write` makes it so.
    std::optional<std::uint64_t> size{};

    // Writes the Info.plist at `path` below the folder, when there is one.
    void write(const TempDir& dir, const std::string& relative) const;
};

// The ways an Info.plist with `facts` is refused: missing, malformed, past the 2 GiB - 1 bytes macOS reads (a sparse
// file), nested too deep, a binary list that refers to one array of 14 integers 600 times (more values than it has
// bytes), and an XML list of 16,400 empty arrays (past the limit of container tags). macOS reads none of the first
// three, and the other three whole.
std::vector<RefusedInfoPlist> refusedInfoPlists(const AppBundle& facts);

// Writes at `relative` below the folder the binary property list `list` grown to exactly `size` bytes by a hole
// after its header, its objects, offset table and trailer moved to the file's end (its offsets rewritten eight bytes
// wide): a file system that makes sparse files stores the few bytes alone, whatever the size.
std::filesystem::path writeSparseBinaryList(const TempDir& dir, const std::string& relative, const std::string& list,
                                            std::uint64_t size);

}  // namespace veyra::test
