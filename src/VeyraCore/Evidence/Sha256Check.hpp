#pragma once

#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>

#include "VeyraCore/Evidence/EvidenceCheck.hpp"

namespace veyra {

// The SHA-256 of the file a subject actually runs, reported as the fact "sha256".
class Sha256Check final : public EvidenceCheck {
public:
    EvidenceKey key() const override { return EvidenceKey::sha256; }
    EvidenceWeight weight() const override { return EvidenceWeight::base; }
    EvidenceItem run(const Subject& subject, const CheckContext& context, std::stop_token stop) const override;

    // For an application bundle, the program its bundle facts name (`BundleInfo::executablePath`: where macOS finds
    // it by its name, in "Contents/MacOS", "Contents" or the bundle folder, or at an absolute path; or the one
    // inferred); otherwise, and when the facts name no program, the subject's path unchanged.
    static std::string executablePath(const Subject& subject);
    // The same from the facts of the subject's bundle the context holds when they are its folder's, so that no
    // Info.plist is read within a check's time limit; otherwise as above.
    static std::string executablePath(const Subject& subject, const CheckContext& context);

    // The file is read once, in chunks of this size, and the stop is looked at before each (a load of one flag,
    // nothing beside a read of 64 KiB). A chunk stays within a core's own cache, so that the hash reads back from
    // there what the kernel has just copied out of the page cache: with the buffer aligned, chunks of 32 KiB to 4 MiB
    // cost the same on a recent core, smaller ones more reads; 64 KiB leaves room on cores with smaller caches.
    static constexpr std::size_t chunkSize = 64u * 1024u;
    // No chunk is larger than this, so that memory stays bounded whatever the file's size.
    static constexpr std::size_t maxChunkSize = 4u * 1024u * 1024u;

    // The file's SHA-256 as 64 lower-case hexadecimal digits, read in chunks of `chunkSize`. Only a regular file is
    // read (opened without blocking, so a pipe or a device never holds the hash). Throws CommandError
    // "cannot open <path>" when the file cannot be opened; FileError "cannot read <path>: Is a directory" for a
    // folder and "cannot read <path>: not a regular file" for anything else that is no regular file; the read's
    // own error when a read fails; and an Error when `stop` is requested, which is looked at between chunks.
    static std::string digest(const std::string& path, std::stop_token stop = {});
    // The same in chunks of `chunkBytes` (the bench compares sizes with it); Error "no SHA-256 is read in chunks of
    // <n> bytes" when that is 0 or more than `maxChunkSize`.
    static std::string digest(const std::string& path, std::stop_token stop, std::size_t chunkBytes);

    // What a reading shows of itself, so that its rules can be held to: the one buffer of the whole file when it is
    // made (its start and size), and each chunk once it has been read into it (where it lies and its bytes), before
    // the chunk is hashed. Either may be empty; either may throw, which ends the reading with that exception.
    struct ReadingProbe {
        std::function<void(const unsigned char* buffer, std::size_t size)> bufferMade;
        std::function<void(const unsigned char* chunk, std::size_t count)> chunkRead;
    };
    // The same, shown to `probe` as it reads.
    static std::string digest(const std::string& path, std::stop_token stop, std::size_t chunkBytes,
                              const ReadingProbe& probe);

    // The digest of the file at `path` as the checks of a scan share it: through the context's digest holder when
    // it has one, so that the file is read once per scan; otherwise read for this asker alone. The reading runs on
    // a thread of its own while the caller holds the claim; a stop request given to the claim's wait ends it at
    // the next chunk once no other asker waits for it.
    static ScanDigests::Claim askDigest(const std::string& path, const CheckContext& context);
};

}  // namespace veyra
