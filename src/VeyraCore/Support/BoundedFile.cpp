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

// Opens `path` (from `folder`, a folder's descriptor or AT_FDCWD) without blocking and checks that what opened is
// a regular file; `info` is what fstat told of it.
FileDescriptor openRegularFile(int folder, const std::filesystem::path& path, struct stat& info) {
    FileDescriptor file{::openat(folder, path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (!file) fail("cannot open", path, std::strerror(errno), errno);
    if (::fstat(file.get(), &info) != 0) fail("cannot read", path, std::strerror(errno), errno);
    if (S_ISDIR(info.st_mode)) fail("cannot read", path, std::strerror(EISDIR), EISDIR);
    if (!S_ISREG(info.st_mode)) fail("cannot read", path, "not a regular file", EINVAL);
    return file;
}

// The same, switched back to blocking reads.
FileDescriptor openRegularFileBlocking(int folder, const std::filesystem::path& path, struct stat& info) {
    FileDescriptor file = openRegularFile(folder, path, info);
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags >= 0) ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
    return file;
}

// One read, repeated only when a signal interrupts it.
std::size_t readSome(const FileDescriptor& file, const std::filesystem::path& path, char* into, std::size_t room) {
    for (;;) {
        const ssize_t count = ::read(file.get(), into, room);
        if (count >= 0) return static_cast<std::size_t>(count);
        if (errno != EINTR) fail("cannot read", path, std::strerror(errno), errno);
    }
}

}  // namespace

FileDescriptor openRegularFileForReading(const std::filesystem::path& path) {
    struct stat info {};
    return openRegularFileBlocking(AT_FDCWD, path, info);
}

std::string readBoundedFile(const std::filesystem::path& path, std::size_t cap) {
    std::string contents;
    readBoundedFile(path, cap, contents);
    return contents;
}

void readBoundedFile(const std::filesystem::path& path, std::size_t cap, std::string& contents) {
    readBoundedFileAt(AT_FDCWD, path, cap, contents);
}

void readBoundedFileAt(int folder, const std::filesystem::path& path, std::size_t cap, std::string& contents) {
    struct stat info {};
    const FileDescriptor file = openRegularFileBlocking(folder, path, info);
    // Room for the size the file reports and one byte more, so that the read that finds its end needs no more
    // room; the reported size is only a hint: a file that grows meanwhile is read on, up to the cap.
    std::size_t room = 4096;
    if (info.st_size > 0) {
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
        const std::size_t count = readSome(file, path, contents.data() + used, contents.size() - used);
        if (count == 0) break;
        used += count;
    }
    if (used > cap) tooLarge(path, cap);
    contents.resize(used);
}

std::string_view readBoundedFile(const std::filesystem::path& path, std::span<char> buffer) {
    // Left non-blocking, which a regular file does not heed: reading a process's files by the thousand, every
    // system call counts.
    struct stat info {};
    const FileDescriptor file = openRegularFile(AT_FDCWD, path, info);
    if (static_cast<std::uintmax_t>(std::max<off_t>(info.st_size, 0)) > buffer.size()) tooLarge(path, buffer.size());
    const std::size_t count = readSome(file, path, buffer.data(), buffer.size());
    if (count == buffer.size()) {
        char more = 0;
        if (readSome(file, path, &more, 1) != 0) tooLarge(path, buffer.size());
    }
    return std::string_view(buffer.data(), count);
}

}  // namespace veyra
