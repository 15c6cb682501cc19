#include "VeyraCore/Support/BoundedFile.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <array>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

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

// The guard against a mapped file cut short: the mappings alive, each in a slot the SIGBUS handler reads without a
// lock, and a handler that puts a page of zeros where a page of one of them was lost, and passes any other SIGBUS on
// to the handler it replaced.
struct MappingSlot {
    std::atomic<std::uintptr_t> begin{0};  // 0: free; 1: being taken
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> cut{false};
};
std::array<MappingSlot, 64> mappingSlots;
struct sigaction replacedBusHandler {};

void onBusError(int signal, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (auto& slot : mappingSlots) {
        const auto begin = slot.begin.load(std::memory_order_acquire);
        if (begin <= 1 || address < begin || address >= slot.end.load(std::memory_order_acquire)) continue;
        const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        void* lost = reinterpret_cast<void*>(address & ~(page - 1));
        if (::mmap(lost, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED) break;
        slot.cut.store(true, std::memory_order_release);
        return;
    }
    if ((replacedBusHandler.sa_flags & SA_SIGINFO) != 0 && replacedBusHandler.sa_sigaction != nullptr) {
        replacedBusHandler.sa_sigaction(signal, info, context);
        return;
    }
    if (replacedBusHandler.sa_handler != SIG_DFL && replacedBusHandler.sa_handler != SIG_IGN &&
        replacedBusHandler.sa_handler != nullptr) {
        replacedBusHandler.sa_handler(signal);
        return;
    }
    // As the default would: the fault repeats with no handler, and ends the process.
    ::signal(SIGBUS, SIG_DFL);
}

void guardMappings() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action {};
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &replacedBusHandler);
    });
}

// Takes a free slot for the mapping [begin, end); waits for one where all are taken.
int takeSlot(std::uintptr_t begin, std::uintptr_t end) {
    for (;;) {
        for (std::size_t index = 0; index < mappingSlots.size(); ++index) {
            auto& slot = mappingSlots[index];
            std::uintptr_t free = 0;
            if (!slot.begin.compare_exchange_strong(free, 1, std::memory_order_acq_rel)) continue;
            slot.cut.store(false, std::memory_order_relaxed);
            slot.end.store(end, std::memory_order_release);
            slot.begin.store(begin, std::memory_order_release);
            return static_cast<int>(index);
        }
        std::this_thread::yield();
    }
}

}  // namespace

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      slot_(std::exchange(other.slot_, -1)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        slot_ = std::exchange(other.slot_, -1);
    }
    return *this;
}

MappedFile::~MappedFile() { release(); }

void MappedFile::release() noexcept {
    if (data_ != nullptr) ::munmap(data_, size_);
    if (slot_ >= 0) {
        auto& slot = mappingSlots[static_cast<std::size_t>(slot_)];
        slot.end.store(0, std::memory_order_release);
        slot.begin.store(0, std::memory_order_release);
    }
    data_ = nullptr;
    size_ = 0;
    slot_ = -1;
}

bool MappedFile::cutShort() const {
    return slot_ >= 0 && mappingSlots[static_cast<std::size_t>(slot_)].cut.load(std::memory_order_acquire);
}

MappedFile mapBoundedFileAt(int folder, const std::filesystem::path& name, std::size_t cap) {
    struct stat info {};
    const FileDescriptor file = openRegularFile(folder, name, info);
    if (static_cast<std::uintmax_t>(std::max<off_t>(info.st_size, 0)) > cap) tooLarge(name, cap);
    MappedFile mapped;
    if (info.st_size <= 0) return mapped;
    guardMappings();
    const auto size = static_cast<std::size_t>(info.st_size);
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.get(), 0);
    if (data == MAP_FAILED) fail("cannot read", name, std::strerror(errno), errno);
    // Read front to back: the pages behind are let go sooner, and the ones ahead read sooner.
    ::madvise(data, size, MADV_SEQUENTIAL);
    mapped.data_ = data;
    mapped.size_ = size;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    mapped.slot_ = takeSlot(begin, begin + size);
    return mapped;
}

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
