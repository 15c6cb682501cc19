#include "VeyraCore/Evidence/Sha256Check.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>

#include "VeyraCore/Models/Fact.hpp"
#include "VeyraCore/Platform/BundleInfo.hpp"
#include "VeyraCore/Support/AtomicFile.hpp"
#include "VeyraCore/Support/BoundedFile.hpp"
#include "VeyraCore/Support/Command.hpp"
#include "VeyraCore/Support/Stopwatch.hpp"
#include "VeyraCore/Support/Hex.hpp"

namespace veyra {

namespace {

// Where each chunk is read to. It starts on a page of its own: the kernel's copy out of the page cache into a
// destination that is not aligned to 32 bytes costs about half as much again (0.59 s against 0.40 s for 512 MiB on
// an AMD EPYC core), and the allocator gives no such alignment (a large block, one it maps for that block alone,
// begins 16 bytes past a page).
class ChunkBuffer {
public:
    ChunkBuffer(std::size_t size, const Sha256Check::ReadingProbe& probe)
        : bytes_(static_cast<unsigned char*>(::operator new(size, alignment))) {
        if (!probe.bufferMade) return;
        try {
            probe.bufferMade(bytes_, size);
        } catch (...) {
            ::operator delete(bytes_, alignment);
            throw;
        }
    }
    ~ChunkBuffer() { ::operator delete(bytes_, alignment); }
    ChunkBuffer(const ChunkBuffer&) = delete;
    ChunkBuffer& operator=(const ChunkBuffer&) = delete;
    unsigned char* get() const { return bytes_; }

private:
    static constexpr std::align_val_t alignment{4096};
    unsigned char* bytes_;
};

struct DigestContext {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~DigestContext() { EVP_MD_CTX_free(context); }
};

}  // namespace

std::string Sha256Check::executablePath(const Subject& subject) { return BundleInfo::mainExecutablePath(subject.path); }

std::string Sha256Check::executablePath(const Subject& subject, const CheckContext& context) {
    const auto& facts = context.subjectBundle;
    if (!facts || facts->bundlePath != subject.path) return executablePath(subject);
    return facts->executablePath().value_or(subject.path);
}

std::string Sha256Check::digest(const std::string& path, std::stop_token stop) {
    return digest(path, std::move(stop), chunkSize);
}

std::string Sha256Check::digest(const std::string& path, std::stop_token stop, std::size_t chunkBytes) {
    return digest(path, std::move(stop), chunkBytes, ReadingProbe{});
}

std::string Sha256Check::digest(const std::string& path, std::stop_token stop, std::size_t chunkBytes,
                                const ReadingProbe& probe) {
    if (chunkBytes == 0 || chunkBytes > maxChunkSize)
        throw Error("no SHA-256 is read in chunks of " + std::to_string(chunkBytes) + " bytes");
    FileDescriptor file;
    try {
        file = openRegularFileForReading(path);
    } catch (const FileError& error) {
        // A folder, a pipe or a device opens but is no file to hash: its own read error says so.
        if (error.code() == EISDIR || error.code() == EINVAL) throw;
        throw CommandError("cannot open " + path);
    }
#if !defined(__APPLE__)
    // macOS has no posix_fadvise (and reads ahead on its own).
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
#endif

    DigestContext digest;
    if (digest.context == nullptr || EVP_DigestInit_ex(digest.context, EVP_sha256(), nullptr) != 1) {
        throw Error("cannot start a SHA-256 computation");
    }
    const ChunkBuffer buffer(chunkBytes, probe);
    while (true) {
        if (stop.stop_requested()) throw Error("the SHA-256 of " + path + " was stopped");
        const ssize_t count = ::read(file.get(), buffer.get(), chunkBytes);
        if (count < 0) {
            if (errno == EINTR) continue;
            throw Error("cannot read " + path + ": " + std::strerror(errno));
        }
        if (count == 0) break;
        if (probe.chunkRead) probe.chunkRead(buffer.get(), static_cast<std::size_t>(count));
        EVP_DigestUpdate(digest.context, buffer.get(), static_cast<std::size_t>(count));
    }
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_DigestFinal_ex(digest.context, value, &length);
    return lowerHex(value, length);
}

ScanDigests::Claim Sha256Check::askDigest(const std::string& path, const CheckContext& context) {
    if (context.digests) return context.digests->ask(path);
    return ScanDigests().ask(path);
}

EvidenceItem Sha256Check::run(const Subject& subject, const CheckContext& context, std::stop_token stop) const {
    const Stopwatch stopwatch;
    const auto path = executablePath(subject, context);
    const auto value = askDigest(path, context).wait(std::move(stop));
    return EvidenceItem{
        .key = key(),
        .status = EvidenceStatus::pass,
        .weight = weight(),
        .summary = value,
        .raw = "shasum -a 256 \"" + path + "\"\n" + value + "  " + path,
        .method = "SHA-256 (CryptoKit)",
        .durationMs = stopwatch.elapsedMs(),
        .facts = {{Fact::sha256, value}},
    };
}

}  // namespace veyra
