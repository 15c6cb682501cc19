#pragma once

#include <cerrno>
#include <cstdint>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace veyra {

// An open file descriptor that closes itself. Movable, not copyable; -1 holds nothing.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    explicit operator bool() const noexcept { return valid(); }

    // Gives up ownership without closing.
    int release() noexcept { return std::exchange(fd_, -1); }
    // Closes what is held (if anything) and holds `fd`.
    void reset(int fd = -1) noexcept {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    // Closes now and reports close's own result (0, or -1 with errno set); holds nothing afterwards.
    int close() noexcept {
        const int result = fd_ >= 0 ? ::close(fd_) : 0;
        fd_ = -1;
        return result;
    }

private:
    int fd_ = -1;
};

// Writes all of `bytes` to `fd`, again after an interruption or a partial write; stops at the first failure.
// Returns the number of bytes written.
inline std::int64_t writeFully(int fd, std::string_view bytes) {
    std::int64_t written = 0;
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += n;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return written;
}

}  // namespace veyra
