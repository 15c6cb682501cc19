#pragma once

#include <cerrno>
#include <string>

#include "VeyraCore/Support/FileError.hpp"
#include "VeyraMac/Platform/FileAccess.hpp"

namespace veyra::test {

// This machine's file system, but for a folder it may not list or a file it may not read, as a launch folder or list
// owned by root is to a user (the tests may run as root, who reads everything): each fails with `code`.
class RefusingFileAccess final : public FileAccess {
public:
    std::string refusedFolder;
    std::string refusedFile;
    int code = EACCES;

    std::vector<Entry> list(const std::string& folder) const override {
        if (folder == refusedFolder) throw FileError::of("cannot open", folder, code);
        return files_.list(folder);
    }
    void read(const std::string& path, std::size_t cap, std::string& contents) const override {
        if (path == refusedFile) throw FileError::of("cannot open", path, code);
        files_.read(path, cap, contents);
    }
    std::optional<Resolved> resolve(const std::string& base, const std::string& path, std::size_t& steps,
                                    bool& exhausted) const override {
        return files_.resolve(base, path, steps, exhausted);
    }
    std::optional<FileIdentity> identity(const std::string& path) const override { return files_.identity(path); }
    std::vector<std::string> glob(const std::string& base, const std::string& pattern, const std::string& home,
                                  std::size_t& steps, bool& exhausted) const override {
        return files_.glob(base, pattern, home, steps, exhausted);
    }

private:
    LinuxFileAccess files_;
};

}  // namespace veyra::test
