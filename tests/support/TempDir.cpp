#include "support/TempDir.hpp"

#include <fstream>
#include <stdexcept>
#include <sstream>
#include <stdlib.h>
#include <sys/stat.h>

namespace veyra::test {

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

TempDir::TempDir(const std::filesystem::path& base) {
    std::string pattern = (base / "veyra-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::write(const std::string& relative, const std::string& contents) const {
    auto file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << contents;
    return file;
}

std::filesystem::path TempDir::script(const std::string& relative, const std::string& contents) const {
    auto file = write(relative, contents);
    std::filesystem::permissions(file, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_exec);
    return file;
}

std::filesystem::path TempDir::fifo(const std::string& relative) const {
    auto file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::filesystem::remove(file);
    if (::mkfifo(file.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    return file;
}

std::filesystem::path TempDir::link(const std::string& relative, const std::filesystem::path& target) const {
    auto file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::filesystem::remove(file);
    std::filesystem::create_symlink(target, file);
    return file;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace veyra::test
