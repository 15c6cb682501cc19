#include "VeyraCore/Support/AtomicFile.hpp"

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <sys/stat.h>
#include <unistd.h>

#include "VeyraCore/Support/FileDescriptor.hpp"
#include "VeyraCore/Support/FolderListing.hpp"

namespace veyra {
namespace {

[[noreturn]] void fail(std::string_view what, const std::filesystem::path& path, int code) {
    throw FileError::of(what, path, code);
}

void writeAll(int fd, std::string_view bytes, const std::filesystem::path& path) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            fail("cannot write", path, errno);
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
}

// The atomic writes in progress and their temporary files (each the folder it was made through and its name
// there), so that a process ended by an exit signal leaves none of them behind. Never destroyed, as the other lists
// the exit-signal handling reads: the signal may come while the process runs its exit. The mutex is only ever held
// for a moment, never across a file operation, except by the ending, which keeps it until the process is gone.
struct WritesInProgress {
    using Temporary = std::pair<int, std::string>;

    std::mutex mutex;
    std::condition_variable done;
    std::set<Temporary> temporaries;
    int count = 0;
    bool ending = false;

    static WritesInProgress& shared() {
        static auto* const list = new WritesInProgress;
        return *list;
    }

    // Counts a write in; once the process is ending, no new write starts: this waits for the end.
    void begin() {
        std::unique_lock lock(mutex);
        done.wait(lock, [this] { return !ending; });
        ++count;
    }

    void made(const Temporary& temporary) {
        const std::lock_guard lock(mutex);
        temporaries.insert(temporary);
    }

    // The write's temporary file is gone (renamed or removed), or was never made.
    void end(const Temporary& temporary) {
        const std::lock_guard lock(mutex);
        temporaries.erase(temporary);
        --count;
        done.notify_all();
    }
};

// Creates a new file for writing at `pattern` (a name relative to `folder`, ending in "XXXXXX"), as mkstemp does
// but through a folder's descriptor: the X's become letters and digits until a name that is free is found. The
// pattern holds the name made; no file when none could be made, with errno telling why.
FileDescriptor makeTemporary(int folder, std::string& pattern) {
    static constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static constexpr std::size_t kRandomLetters = 6;
    static constexpr int kTries = 100;
    thread_local std::mt19937_64 random{std::random_device{}() ^ static_cast<std::uint64_t>(::getpid())};
    std::uniform_int_distribution<std::size_t> pick(0, letters.size() - 1);
    const std::size_t start = pattern.size() - kRandomLetters;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        for (std::size_t i = start; i < pattern.size(); ++i) pattern[i] = letters[pick(random)];
        FileDescriptor file{
            ::openat(folder, pattern.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
        if (file || errno != EEXIST) return file;
    }
    errno = EEXIST;
    return {};
}

// The atomic write of the file `name` in the folder reached as `prefix` from `folder` (AT_FDCWD and a path, or a
// folder's descriptor and nothing); messages name the target `shownTarget` and the temporary file `shownPrefix`
// with its name.
void writeAtomically(int folder, const std::filesystem::path& prefix, const std::filesystem::path& shownPrefix,
                     const std::string& name, const std::filesystem::path& shownTarget, std::string_view bytes,
                     mode_t mode) {
    const std::string temporaryName = "." + name + ".tmp-XXXXXX";
    std::string pattern = (prefix / temporaryName).string();

    auto& writes = WritesInProgress::shared();
    writes.begin();
    FileDescriptor file = makeTemporary(folder, pattern);
    if (!file) {
        const int code = errno;
        writes.end({folder, pattern});
        fail("cannot create a temporary file for", shownTarget, code);
    }
    const std::filesystem::path temporary = shownPrefix / std::filesystem::path(pattern).filename();
    const std::string target = (prefix / name).string();
    try {
        writes.made({folder, pattern});
        if (::fchmod(file.get(), mode) != 0) fail("cannot set the mode of", temporary, errno);
        writeAll(file.get(), bytes, temporary);
        if (::fsync(file.get()) != 0) fail("cannot flush", temporary, errno);
        if (file.close() != 0) fail("cannot close", temporary, errno);
        if (::renameat(folder, pattern.c_str(), folder, target.c_str()) != 0)
            fail("cannot replace", shownTarget, errno);
    } catch (...) {
        ::unlinkat(folder, pattern.c_str(), 0);
        writes.end({folder, pattern});
        throw;
    }
    writes.end({folder, pattern});
    // The rename is only durable once the folder itself is on disk; a folder that cannot be flushed is no failure
    // of the write, which has already taken place.
    if (prefix.empty()) {
        ::fsync(folder);
    } else {
        const FileDescriptor directory{::openat(folder, prefix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
        if (directory) ::fsync(directory.get());
    }
}

}  // namespace

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    writeAtomically(AT_FDCWD, folder, folder, path.filename().string(), path, bytes, mode);
}

void writeFileAtomically(int folder, const std::filesystem::path& shownFolder, const std::string& name,
                         std::string_view bytes, mode_t mode) {
    writeAtomically(folder, {}, shownFolder, name, shownFolder / name, bytes, mode);
}

void finishAtomicWritesForExit(std::chrono::milliseconds bound) noexcept {
    auto& writes = WritesInProgress::shared();
    // Kept locked until the end, so that no write starts from here. A write still under way at the bound loses
    // its temporary file, so its rename fails and the target keeps its old content.
    writes.mutex.lock();
    writes.ending = true;
    std::unique_lock lock(writes.mutex, std::adopt_lock);
    writes.done.wait_for(lock, bound, [&] { return writes.count == 0; });
    for (const auto& [folder, temporary] : writes.temporaries) ::unlinkat(folder, temporary.c_str(), 0);
    lock.release();
}

void removeFileIfPresent(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) fail("cannot remove", path, errno);
}

namespace {

// Empties the folder open at `folder`; each entry that is a folder itself is emptied and removed in turn. Tells
// whether every entry listed went.
bool removeContents(int folder, int depth) {
    if (depth > maxRemovalDepth) return false;
    const auto names = entryNames(folder);
    if (!names) return false;
    bool removed = true;
    for (const auto& name : *names) {
        if (::unlinkat(folder, name.c_str(), 0) == 0) continue;
        const FileDescriptor child{
            ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
        if (!child) {
            removed = false;
            continue;
        }
        const bool emptied = removeContents(child.get(), depth + 1);
        removed = ::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0 && emptied && removed;
    }
    return removed;
}

// The folder itself at `path` (not a link to one), open for listing; none when there is no such folder.
FileDescriptor openFolderItself(const std::filesystem::path& path) {
    return FileDescriptor{::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
}

}  // namespace

void removeFolderTree(const std::filesystem::path& path) noexcept {
    try {
        const FileDescriptor folder = openFolderItself(path);
        if (!folder) return;
        removeContents(folder.get(), 1);
        ::rmdir(path.c_str());
    } catch (...) {
        // Out of memory while listing: what is left stays.
    }
}

bool emptyFolder(const std::filesystem::path& path) noexcept {
    try {
        const FileDescriptor folder = openFolderItself(path);
        return folder && removeContents(folder.get(), 1);
    } catch (...) {
        // Out of memory while listing: what is left stays.
        return false;
    }
}

void createFolders(const std::filesystem::path& path) {
    // The folder of a bare file name is the current folder, which exists.
    if (path.empty()) return;
    std::filesystem::path folder;
    struct stat info {};
    for (const auto& part : path) {
        folder /= part;
        if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) fail("cannot create the folder", path, errno);
    }
    if (::stat(path.c_str(), &info) != 0) fail("cannot create the folder", path, errno);
    if (!S_ISDIR(info.st_mode)) fail("cannot create the folder", path, ENOTDIR);
}

}  // namespace veyra
