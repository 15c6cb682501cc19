#include "VeyraMac/Platform/FileAccess.hpp"

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "VeyraCore/Support/BoundedFile.hpp"
#include "VeyraCore/Support/FileDescriptor.hpp"
#include "VeyraCore/Support/FileError.hpp"

namespace veyra {
namespace {

// The most links one path is followed through, as Linux's kernel follows them (macOS's stops at 32).
constexpr int maxLinks = 40;
// The most "*" a pattern is matched with: glob(3) matches each name of a folder against a component by trying each
// place for each "*" in turn, a cost that grows with the name's length to the power of their number; with two, a
// folder of the longest names costs a few milliseconds. Real patterns hold one.
constexpr long maxStars = 2;

bool spend(std::size_t& steps, bool& exhausted) {
    if (steps == 0) {
        exhausted = true;
        return false;
    }
    --steps;
    return true;
}

std::optional<FileIdentity> identityOf(int descriptor) {
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

// What glob(3) is given in place of the system's folder functions: they read relative to the caller's folder, not
// this process's, and spend its steps.
struct GlobScope {
    const std::string* base;
    std::size_t* steps;
    bool* exhausted;

    std::string full(const char* path) const {
        if (path[0] == '/') return path;
        return *base + "/" + path;
    }
};
thread_local GlobScope* globScope = nullptr;

void* globOpen(const char* path) {
    if (!spend(*globScope->steps, *globScope->exhausted)) return nullptr;
    const int folder = ::open(globScope->full(path).c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (folder < 0) return nullptr;
    DIR* entries = ::fdopendir(folder);
    if (entries == nullptr) ::close(folder);
    return entries;
}

struct dirent* globRead(void* entries) {
    if (!spend(*globScope->steps, *globScope->exhausted)) return nullptr;
    return ::readdir(static_cast<DIR*>(entries));
}

void globClose(void* entries) { ::closedir(static_cast<DIR*>(entries)); }

int globLinkStatus(const char* path, struct stat* info) {
    if (!spend(*globScope->steps, *globScope->exhausted)) {
        errno = ENOENT;
        return -1;
    }
    return ::lstat(globScope->full(path).c_str(), info);
}

int globStatus(const char* path, struct stat* info) {
    if (!spend(*globScope->steps, *globScope->exhausted)) {
        errno = ENOENT;
        return -1;
    }
    return ::stat(globScope->full(path).c_str(), info);
}

// A text as a glob(3) pattern that matches it alone.
std::string escapedForGlob(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        if (c == '*' || c == '?' || c == '[' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

}  // namespace

std::vector<FileAccess::Entry> LinuxFileAccess::list(const std::string& folder) const {
    const int opened = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (opened < 0) throw FileError::of("cannot open", folder, errno);
    DIR* entries = ::fdopendir(opened);
    if (entries == nullptr) {
        const int code = errno;
        ::close(opened);
        throw FileError::of("cannot list", folder, code);
    }
    std::vector<Entry> listed;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(entries);
        if (entry == nullptr) {
            const int code = errno;
            ::closedir(entries);
            if (code != 0) throw FileError::of("cannot list", folder, code);
            return listed;
        }
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        struct stat info {};
        std::optional<std::uintmax_t> size;
        if (::fstatat(::dirfd(entries), entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode)) {
            size = static_cast<std::uintmax_t>(info.st_size);
        }
        listed.push_back({std::string(name), size});
    }
}

void LinuxFileAccess::read(const std::string& path, std::size_t cap, std::string& contents) const {
    readBoundedFile(path, cap, contents);
}

std::optional<FileAccess::Resolved> LinuxFileAccess::resolve(const std::string& base, const std::string& path,
                                                             std::size_t& steps, bool& exhausted) const {
    if (path.empty() || path.find('\0') != std::string::npos || base.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    if (!spend(steps, exhausted)) return std::nullopt;
    FileDescriptor folder{::open(path[0] == '/' ? "/" : base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    if (!folder) return std::nullopt;
    // The folders before the last component as the kernel walks them; the last component by hand, so that the folder
    // it lies in is known once each link it names is followed.
    std::string rest = path;
    Resolved resolved;
    FileDescriptor holder;
    for (int links = 0;;) {
        if (!spend(steps, exhausted)) return std::nullopt;
        while (rest.size() > 1 && rest.back() == '/') rest.pop_back();
        const std::size_t slash = rest.rfind('/');
        const std::string leading = slash == std::string::npos ? "" : slash == 0 ? "/" : rest.substr(0, slash);
        const std::string name = slash == std::string::npos ? rest : rest.substr(slash + 1);
        if (!leading.empty()) {
            FileDescriptor next{::openat(folder.get(), leading.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
            if (!next) return std::nullopt;
            folder = std::move(next);
        }
        if (name == "..") {
            FileDescriptor up{::openat(folder.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC)};
            if (!up) return std::nullopt;
            folder = std::move(up);
        }
        if (name.empty() || name == "." || name == "..") {
            const auto identity = identityOf(folder.get());
            if (!identity) return std::nullopt;
            resolved.file = *identity;
            holder.reset(::openat(folder.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
            break;
        }
        struct stat info {};
        if (::fstatat(folder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
        if (S_ISLNK(info.st_mode)) {
            if (++links > maxLinks) return std::nullopt;
            char target[PATH_MAX];
            const ssize_t length = ::readlinkat(folder.get(), name.c_str(), target, sizeof target);
            if (length <= 0) return std::nullopt;
            rest.assign(target, static_cast<std::size_t>(length));
            continue;
        }
        resolved.file = {info.st_dev, info.st_ino};
        holder = std::move(folder);
        break;
    }
    // The folders it lies in, each as ".." leads, up to the root (whose ".." is itself).
    while (holder) {
        const auto identity = identityOf(holder.get());
        if (!identity) break;
        if (!resolved.folders.empty() && resolved.folders.back() == *identity) break;
        resolved.folders.push_back(*identity);
        if (!spend(steps, exhausted)) break;
        holder.reset(::openat(holder.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    return resolved;
}

std::optional<FileIdentity> LinuxFileAccess::identity(const std::string& path) const {
    struct stat info {};
    if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

std::vector<std::string> LinuxFileAccess::glob(const std::string& base, const std::string& pattern,
                                               const std::string& home, std::size_t& steps, bool& exhausted) const {
    if (pattern.empty() || pattern.find('\0') != std::string::npos || base.find('\0') != std::string::npos) return {};
    if (std::count(pattern.begin(), pattern.end(), '*') > maxStars) {
        exhausted = true;
        return {};
    }
    // "~" is this user's home folder as the platform knows it; "~name" is left to glob(3).
    std::string expanded = pattern;
    if (pattern == "~" || pattern.starts_with("~/")) expanded = escapedForGlob(home) + pattern.substr(1);
    GlobScope scope{&base, &steps, &exhausted};
    globScope = &scope;
    glob_t found{};
    found.gl_opendir = globOpen;
    found.gl_readdir = globRead;
    found.gl_closedir = globClose;
    found.gl_lstat = globLinkStatus;
    found.gl_stat = globStatus;
    const int result = ::glob(expanded.c_str(), GLOB_ALTDIRFUNC | GLOB_TILDE, nullptr, &found);
    globScope = nullptr;
    std::vector<std::string> paths;
    if (result == 0) {
        for (std::size_t index = 0; index < found.gl_pathc; ++index) paths.emplace_back(found.gl_pathv[index]);
    }
    ::globfree(&found);
    return paths;
}

}  // namespace veyra
