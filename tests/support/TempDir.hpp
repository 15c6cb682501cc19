#pragma once

#include <filesystem>
#include <string>

namespace veyra::test {

// A fresh folder under the system's temporary folder, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    // The same under `base`.
    explicit TempDir(const std::filesystem::path& base);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    // Writes a file below the folder (creating parents) and returns its path.
    std::filesystem::path write(const std::string& relative, const std::string& contents) const;
    // Writes an executable script below the folder and returns its path.
    std::filesystem::path script(const std::string& relative, const std::string& contents) const;
    // Puts a named pipe that nobody writes to below the folder (creating parents, replacing what is there) and
    // returns its path: a reader that blocks on it never returns.
    std::filesystem::path fifo(const std::string& relative) const;
    // Puts a symbolic link to `target` below the folder (creating parents, replacing what is there), for example
    // to /dev/zero, which a reader never reaches the end of, and returns its path.
    std::filesystem::path link(const std::string& relative, const std::filesystem::path& target) const;

private:
    std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& path);

}  // namespace veyra::test
