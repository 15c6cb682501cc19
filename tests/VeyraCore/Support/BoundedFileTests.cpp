#include "VeyraCore/Support/BoundedFile.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "VeyraCore/Support/AtomicFile.hpp"
#include "support/TempDir.hpp"

namespace veyra {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

// The error a read gives, or nothing when it succeeds.
std::optional<FileError> failureOf(const std::filesystem::path& path, std::size_t cap) {
    try {
        readBoundedFile(path, cap);
    } catch (const FileError& error) {
        return error;
    }
    return std::nullopt;
}

TEST(BoundedFile, ReadsARegularFileUpToItsCap) {
    TempDir dir;
    const auto exact = dir.write("exact", "0123456789");
    EXPECT_EQ(readBoundedFile(exact, 10), "0123456789");
    EXPECT_EQ(readBoundedFile(dir.write("empty", ""), 0), "");

    const auto over = failureOf(exact, 9);
    ASSERT_TRUE(over);
    EXPECT_EQ(over->code(), EFBIG);
    EXPECT_EQ(over->description(), "cannot read " + exact.string() + ": larger than 9 bytes");

    // A sparse file far beyond the cap is refused without being read.
    const auto huge = dir.write("huge", "");
    std::filesystem::resize_file(huge, std::uintmax_t{1} << 40);
    const auto started = std::chrono::steady_clock::now();
    const auto refused = failureOf(huge, kRecordReadCap);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code(), EFBIG);
}

TEST(BoundedFile, ReadingIntoABufferReplacesWhatItHeld) {
    TempDir dir;
    const std::string large(100000, 'x');
    std::string buffer = "held before";
    for (const std::string& content : {large, std::string("short"), std::string()}) {
        readBoundedFile(dir.write("f.txt", content), kSettingsReadCap, buffer);
        EXPECT_EQ(buffer, content) << content.size();
    }
    // A file that reports no size still has its content read to the end, and still only up to the cap.
    readBoundedFile("/proc/self/maps", kProcFileReadCap, buffer);
    EXPECT_GT(buffer.size(), 0u);
    EXPECT_EQ(buffer.back(), '\n');
    const auto capped = failureOf("/proc/self/maps", 16);
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->code(), EFBIG);
}

TEST(BoundedFile, ASmallFileIsReadIntoTheCallersBufferWhichIsItsCap) {
    TempDir dir;
    char buffer[10];
    EXPECT_EQ(readBoundedFile(dir.write("exact", "0123456789"), buffer), "0123456789");
    EXPECT_EQ(readBoundedFile(dir.write("short", "abc"), buffer), "abc");
    EXPECT_EQ(readBoundedFile(dir.write("empty", ""), buffer), "");
    try {
        readBoundedFile(dir.write("long", "0123456789A"), buffer);
        ADD_FAILURE() << "no error";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), EFBIG);
        EXPECT_EQ(error.description(), "cannot read " + (dir.path() / "long").string() + ": larger than 10 bytes");
    }
    // A file that reports no size is read to its end all the same; a pipe is refused as by the other forms.
    char line[4096];
    const auto stat = readBoundedFile("/proc/self/stat", line);
    EXPECT_EQ(stat.substr(0, std::to_string(::getpid()).size() + 1), std::to_string(::getpid()) + " ");
    EXPECT_EQ(stat.back(), '\n');
    const auto fifo = dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_THROW(readBoundedFile(fifo, line), FileError);
}

TEST(BoundedFile, RefusesAnythingButARegularFilePromptly) {
    TempDir dir;
    const auto fifo = dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir.path() / "zero");
    std::filesystem::create_symlink(fifo, dir.path() / "fifo-link");
    std::filesystem::create_directory(dir.path() / "folder");
    const auto missing = dir.path() / "missing";

    struct Case {
        std::filesystem::path path;
        int code;
        std::string description;
    };
    const Case cases[] = {
        {fifo, EINVAL, "cannot read " + fifo.string() + ": not a regular file"},
        {dir.path() / "fifo-link", EINVAL, "cannot read " + (dir.path() / "fifo-link").string() + ": not a regular file"},
        {dir.path() / "zero", EINVAL, "cannot read " + (dir.path() / "zero").string() + ": not a regular file"},
        {dir.path() / "folder", EISDIR, "cannot read " + (dir.path() / "folder").string() + ": Is a directory"},
        {missing, ENOENT, "cannot open " + missing.string() + ": No such file or directory"},
    };
    for (const auto& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        const auto error = failureOf(c.path, kSettingsReadCap);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << c.path;
        EXPECT_TRUE(error) << c.path;
        if (!error) continue;
        EXPECT_EQ(error->code(), c.code) << c.path;
        EXPECT_EQ(error->description(), c.description);
        EXPECT_THROW(openRegularFileForReading(c.path), FileError) << c.path;
        // Mapped alike.
        try {
            mapBoundedFileAt(AT_FDCWD, c.path, kSettingsReadCap);
            ADD_FAILURE() << "mapped " << c.path;
        } catch (const FileError& mapping) {
            EXPECT_EQ(mapping.code(), c.code) << c.path;
            EXPECT_EQ(mapping.description(), c.description);
        }
    }
}

// The mapped mode gives the file's bytes without copying them, up to its cap, and refuses a larger file without
// mapping it; a file of nothing maps to nothing. The mapping outlives the folder's descriptor it was opened from.
TEST(BoundedFile, MapsARegularFileUpToItsCap) {
    TempDir dir;
    const std::string bytes(3 * 4096 + 5, 'x');
    const auto file = dir.write("f", bytes);
    {
        const FileDescriptor folder{::open(dir.str().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
        auto mapped = mapBoundedFileAt(folder.get(), "f", bytes.size());
        MappedFile moved = std::move(mapped);
        EXPECT_EQ(mapped.bytes(), "");
        EXPECT_EQ(moved.bytes(), bytes);
        EXPECT_FALSE(moved.cutShort());
    }
    EXPECT_EQ(mapBoundedFileAt(AT_FDCWD, dir.write("empty", ""), 0).bytes(), "");
    try {
        mapBoundedFileAt(AT_FDCWD, file, bytes.size() - 1);
        ADD_FAILURE() << "mapped past its cap";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), EFBIG);
        EXPECT_EQ(error.description(), "cannot read " + file.string() + ": larger than " +
                                           std::to_string(bytes.size() - 1) + " bytes");
    }
    // A sparse file as large as macOS reads, mapped and read at both ends, takes no memory for its hole.
    const auto sparse = dir.write("sparse", "head");
    std::filesystem::resize_file(sparse, kBundleListMapCap);
    const auto mapped = mapBoundedFileAt(AT_FDCWD, sparse, kBundleListMapCap);
    ASSERT_EQ(mapped.bytes().size(), kBundleListMapCap);
    EXPECT_EQ(mapped.bytes().substr(0, 4), "head");
    EXPECT_EQ(mapped.bytes().back(), '\0');
    EXPECT_THROW(mapBoundedFileAt(AT_FDCWD, sparse, kBundleListMapCap - 1), FileError);
}

// A file cut shorter while it is mapped (a program under review may cut its own list while it is read) never ends
// the process: the pages it lost read as zeros, and the mapping says it was cut short. Other mappings are untouched.
TEST(BoundedFile, AMappedFileCutShortReadsAsZerosAndSaysSo) {
    TempDir dir;
    const std::string bytes(4 * 4096, 'x');
    const auto cut = dir.write("cut", bytes);
    const auto kept = dir.write("kept", bytes);
    const auto mapped = mapBoundedFileAt(AT_FDCWD, cut, bytes.size());
    const auto other = mapBoundedFileAt(AT_FDCWD, kept, bytes.size());
    ASSERT_EQ(::truncate(cut.c_str(), 4096), 0);
    const std::string read(mapped.bytes());
    EXPECT_EQ(read.substr(0, 4096), bytes.substr(0, 4096));
    EXPECT_EQ(read.substr(4096), std::string(3 * 4096, '\0'));
    EXPECT_TRUE(mapped.cutShort());
    EXPECT_EQ(other.bytes(), bytes);
    EXPECT_FALSE(other.cutShort());
}

TEST(BoundedFile, OpensARegularFileForBlockingReads) {
    TempDir dir;
    const auto file = openRegularFileForReading(dir.write("f", "abc"));
    ASSERT_TRUE(file);
    EXPECT_EQ(::fcntl(file.get(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(file.get(), F_GETFD) & FD_CLOEXEC, 0);
    char buffer[8];
    EXPECT_EQ(::read(file.get(), buffer, sizeof buffer), 3);
}

}  // namespace
}  // namespace veyra
