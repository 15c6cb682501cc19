#include "VeyraCore/Support/BoundedFile.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "VeyraCore/Support/AtomicFile.hpp"

namespace veyra {
namespace {

[[noreturn]] void fail(std::string_view what, const std::filesystem::path& path, std::string_view reason, int code) {
    throw FileError(std::string(what) + " " + path.string() + ": " + std::string(reason), code);
}

[[noreturn]] void tooLarge(const std::filesystem::path& path, std::size_t cap) {
    fail("cannot read", path, "larger than " + std::to_string(cap) + " bytes", EFBIG);
}

}  // namespace

FileDescriptor openRegularFileForReading(const std::filesystem::path& path) {
    FileDescriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (!file) fail("cannot open", path, std::strerror(errno), errno);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) fail("cannot read", path, std::strerror(errno), errno);
    if (S_ISDIR(info.st_mode)) fail("cannot read", path, std::strerror(EISDIR), EISDIR);
    if (!S_ISREG(info.st_mode)) fail("cannot read", path, "not a regular file", EINVAL);
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags >= 0) ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
    return file;
}

std::string readBoundedFile(const std::filesystem::path& path, std::size_t cap) {
    std::string contents;
    readBoundedFile(path, cap, contents);
    return contents;
}

void readBoundedFile(const std::filesystem::path& path, std::size_t cap, std::string& contents) {
    FileDescriptor file = openRegularFileForReading(path);
    // Room for the size the file reports and one byte more, so that the read that finds its end needs no more
    // room; the reported size is only a hint: a file that grows meanwhile is read on, up to the cap.
    struct stat info {};
    std::size_t room = 4096;
    if (::fstat(file.get(), &info) == 0 && info.st_size > 0) {
        // A file that already reports more than the cap is refused without reading it.
        if (static_cast<std::uintmax_t>(info.st_size) > cap) tooLarge(path, cap);
        room = static_cast<std::size_t>(info.st_size) + 1;
    }
    contents.resize(room);
    std::size_t used = 0;
    for (;;) {
        if (used == contents.size()) {
            if (used > cap) break;
            contents.resize(std::min(contents.size() * 2, cap + 1));
        }
        const ssize_t count = ::read(file.get(), contents.data() + used, contents.size() - used);
        if (count < 0) {
            if (errno == EINTR) continue;
            fail("cannot read", path, std::strerror(errno), errno);
        }
        if (count == 0) break;
        used += static_cast<std::size_t>(count);
    }
    if (used > cap) tooLarge(path, cap);
    contents.resize(used);
}

}  // namespace veyra
