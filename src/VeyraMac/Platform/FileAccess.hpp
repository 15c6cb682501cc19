#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace veyra {

// One file as the file system tells files apart: its device and its inode. Two paths lead to the same file when
// these are equal, whatever links, ".." or letter case lie between.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The file system as the checks that look through folders another program writes reach it: listing a folder,
// reading a file through the bounded reader, telling which file a path leads to, and expanding a glob(3) pattern.
// Paths are outside input: nothing here opens anything but a folder or a regular file for reading, so no FIFO or
// device is ever waited on. The callers bound what they ask by `steps`, which each operation spends: one for each
// component looked up, link followed or folder entry read; an operation that runs out gives up as far as it got.
class FileAccess {
public:
    virtual ~FileAccess() = default;

    // An entry of a folder and its size as `stat` gives it, through a link; no size when that cannot be told.
    struct Entry {
        std::string name;
        std::optional<std::uintmax_t> size;
    };
    // The entries of a folder, "." and ".." left out, in the file system's listing order. Throws FileError with
    // the system's code: ENOENT or ENOTDIR where there is no folder at the path, another code where one is there
    // and cannot be opened or listed (EACCES).
    virtual std::vector<Entry> list(const std::string& folder) const = 0;

    // The file through the bounded reader (readBoundedFile, which says what it throws).
    virtual void read(const std::string& path, std::size_t cap, std::string& contents) const = 0;

    // Which file a path leads to, and the folders it lies in.
    struct Resolved {
        FileIdentity file;
        // The folder the path's last component was found in (after the links it names are followed), then each
        // folder above it up to the root, each as its ".." leads.
        std::vector<FileIdentity> folders;
    };
    // The file `path` leads to, taken as the kernel takes it: relative to the folder `base` when it does not start
    // with "/", each link followed where it stands (so "link/.." is the folder above the link's target), at most 40
    // links. Nothing when it leads nowhere here or `steps` runs out first (`exhausted` is then set).
    virtual std::optional<Resolved> resolve(const std::string& base, const std::string& path, std::size_t& steps,
                                            bool& exhausted) const = 0;
    // The identity of the file at a path, through links; nothing when there is none.
    virtual std::optional<FileIdentity> identity(const std::string& path) const = 0;

    // The paths a glob(3) pattern matches, relative to the folder `base` when it does not start with "/", in
    // glob's order, "~" and "~/" at its start being `home`: as glob(3) with GLOB_TILDE takes it. Empty when it
    // matches nothing, or when `steps` runs out first or the pattern holds more than two "*", whose matching would
    // cost past any deadline (`exhausted` is then set).
    virtual std::vector<std::string> glob(const std::string& base, const std::string& pattern,
                                          const std::string& home, std::size_t& steps, bool& exhausted) const = 0;
};

// The file system of the machine Veyra runs on.
class LinuxFileAccess final : public FileAccess {
public:
    std::vector<Entry> list(const std::string& folder) const override;
    void read(const std::string& path, std::size_t cap, std::string& contents) const override;
    std::optional<Resolved> resolve(const std::string& base, const std::string& path, std::size_t& steps,
                                    bool& exhausted) const override;
    std::optional<FileIdentity> identity(const std::string& path) const override;
    std::vector<std::string> glob(const std::string& base, const std::string& pattern, const std::string& home,
                                  std::size_t& steps, bool& exhausted) const override;
};

}  // namespace veyra
