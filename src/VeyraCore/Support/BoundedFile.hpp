#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "VeyraCore/Support/FileDescriptor.hpp"
#include "VeyraCore/Support/FileError.hpp"

namespace veyra {

// Size caps of the callers of the bounded reader.
inline constexpr std::size_t kPropertyListReadCap = 8u << 20;   // launch lists, other property lists
inline constexpr std::size_t kSettingsReadCap = 4u << 20;       // settings, overrides, their sidecars, defaults
inline constexpr std::size_t kRecordReadCap = 64u << 20;        // one stored scan record
inline constexpr std::size_t kAgentAnswerReadCap = 16u << 20;   // an agent's answer file
inline constexpr std::size_t kProcFileReadCap = 1u << 20;       // a file of the kernel's process file system
// A bundle's own information lists, mapped: as much as macOS reads with one read(2), INT_MAX (2 GiB - 1) bytes.
inline constexpr std::size_t kBundleListMapCap = 0x7FFF'FFFF;

// The one way the system reads a file that lies outside its control (anything another local process could have
// planted): the file is opened without blocking, without becoming a controlling terminal and closed on exec; the
// open descriptor is checked to be a regular file (through a link too); it is read to its end, whatever size it
// reports, and never past `cap` bytes. A FIFO, a device or a socket is refused at once, so no reader ever blocks
// on one or reads without end.
//
// Throws FileError: code ENOENT (and the other codes of open) with "cannot open <path>: <reason>"; EISDIR with
// "cannot read <path>: Is a directory" for a folder; EINVAL with "cannot read <path>: not a regular file" for
// anything else that is not a regular file; EFBIG with "cannot read <path>: larger than <cap> bytes" when the file
// holds (or reports) more than `cap` bytes; the codes of read with "cannot read <path>: <reason>".
std::string readBoundedFile(const std::filesystem::path& path, std::size_t cap);
// The same into a buffer whose memory is reused.
void readBoundedFile(const std::filesystem::path& path, std::size_t cap, std::string& contents);
// The same for the file `name` in the folder open at the descriptor `folder`, whatever has been put at the
// folder's path since it was opened; messages name `name`.
void readBoundedFileAt(int folder, const std::filesystem::path& name, std::size_t cap, std::string& contents);
// The same for a small file into a buffer of the caller's, the buffer's size being the cap: the kernel's process
// files, read by the thousand, with one read each and no memory taken. A read that leaves part of the buffer empty
// is taken for the whole file, which holds for the kernel's files (each read makes them whole) and for a regular
// file shorter than the buffer. Returns the part of the buffer the file filled.
std::string_view readBoundedFile(const std::filesystem::path& path, std::span<char> buffer);

// A regular file mapped into memory for reading, as `mapBoundedFileAt` maps it: its pages are read from the file as
// they are touched and count as the file's, not as memory taken, so that a reading keeps in memory no more than what
// it builds, and a sparse file's holes cost nothing. Move-only; unmapped when destroyed.
//
// A file cut shorter while it is mapped would end the process where its lost pages are touched (SIGBUS): a page lost
// so reads as zeros instead, and `cutShort` tells that it happened, so that the caller takes what it read for nothing.
class MappedFile {
public:
    MappedFile() = default;
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }
    // Whether a page of the file was found lost, the file having been cut shorter since it was mapped.
    bool cutShort() const;

private:
    friend MappedFile mapBoundedFileAt(int folder, const std::filesystem::path& name, std::size_t cap);
    void release() noexcept;
    void* data_ = nullptr;
    std::size_t size_ = 0;
    int slot_ = -1;  // where the guard against a file cut short knows the mapping
};

// The bounded reader's mapped mode: the file `name` in the folder open at the descriptor `folder` (AT_FDCWD for a
// path), opened as `readBoundedFile` opens it (without blocking, regular files only, a FIFO never waited on) and
// mapped whole, read-only, when it reports at most `cap` bytes. Throws FileError as `readBoundedFile` does: EFBIG
// "cannot read <name>: larger than <cap> bytes" for a larger file, which is never mapped.
MappedFile mapBoundedFileAt(int folder, const std::filesystem::path& name, std::size_t cap);

// Opens an outside file for reading as the bounded reader does (non-blocking open, regular files only) and hands
// the descriptor to a caller that reads it in pieces (the file hash). Throws FileError as readBoundedFile does.
// The descriptor is switched back to blocking reads, which a regular file never blocks on anyway.
FileDescriptor openRegularFileForReading(const std::filesystem::path& path);

}  // namespace veyra
