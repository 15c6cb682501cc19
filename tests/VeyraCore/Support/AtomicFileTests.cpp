#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "VeyraCore/Support/AtomicFile.hpp"
#include "VeyraCore/Support/BoundedFile.hpp"
#include "VeyraCore/Support/FolderListing.hpp"
#include "support/TempDir.hpp"

namespace veyra {
namespace {

using test::readFile;
using test::TempDir;

TEST(AtomicFile, ReplacesTheWholeFileWithTheGivenMode) {
    TempDir dir;
    auto file = dir.write("f.txt", "an old and longer content");
    writeFileAtomically(file, std::string("new\0bytes", 9), 0600);
    EXPECT_EQ(readFile(file), std::string("new\0bytes", 9));
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    writeFileAtomically(file, "");
    EXPECT_EQ(readFile(file), "");
    EXPECT_EQ(readBoundedFile(file, 0), "");
}

TEST(AtomicFile, FailuresNameThePathAndLeaveNothingBehind) {
    TempDir dir;
    try {
        writeFileAtomically(dir.path() / "no" / "f.txt", "x");
        FAIL() << "expected a failure";
    } catch (const FileError& error) {
        EXPECT_NE(error.description().find((dir.path() / "no" / "f.txt").string()), std::string::npos);
    }
    // A folder in the way of the rename.
    std::filesystem::create_directory(dir.path() / "d");
    EXPECT_THROW(writeFileAtomically(dir.path() / "d", "x"), FileError);
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1u);

    try {
        readBoundedFile(dir.path() / "missing", kSettingsReadCap);
        FAIL() << "expected a failure";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), ENOENT);
    }
    EXPECT_NO_THROW(removeFileIfPresent(dir.path() / "missing"));
    createFolders(dir.path() / "a" / "b");
    createFolders(dir.path() / "a" / "b");
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "a" / "b"));
    EXPECT_NO_THROW(createFolders(""));  // the folder of a bare file name
}

// Through an open folder, the write and the read reach that folder wherever it has gone, and a failure names the
// path the caller gives for it, never the descriptor.
TEST(AtomicFile, WritesAndReadsThroughAnOpenFolderWhereverItHasGone) {
    TempDir dir;
    const auto shown = dir.path() / "scans";
    std::filesystem::create_directory(shown);
    const FileDescriptor folder{::open(shown.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    ASSERT_TRUE(folder);
    const auto moved = dir.path() / "moved";
    std::filesystem::rename(shown, moved);
    std::filesystem::create_directory(shown);

    writeFileAtomically(folder.get(), shown, "f.json", "new", 0600);
    EXPECT_EQ(readFile(moved / "f.json"), "new");
    EXPECT_FALSE(std::filesystem::exists(shown / "f.json"));
    std::string text;
    readBoundedFileAt(folder.get(), "f.json", 16, text);
    EXPECT_EQ(text, "new");

    std::filesystem::create_directory(moved / "d");
    try {
        writeFileAtomically(folder.get(), shown, "d", "x");
        ADD_FAILURE() << "expected a failure";
    } catch (const FileError& error) {
        EXPECT_EQ(error.description(), "cannot replace " + (shown / "d").string() + ": " + std::strerror(EISDIR));
    }
    auto names = entryNames(folder.get());
    ASSERT_TRUE(names);
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, (std::vector<std::string>{"d", "f.json"})) << "no temporary file is left";
}

TEST(AtomicFile, NewFoldersArePrivateAndExistingOnesKeepTheirMode) {
    TempDir dir;
    const auto modeOf = [](const std::filesystem::path& path) {
        struct stat info {};
        ::lstat(path.c_str(), &info);
        return info.st_mode & 07777;
    };
    std::filesystem::create_directory(dir.path() / "open");
    std::filesystem::permissions(dir.path() / "open", std::filesystem::perms::all);
    const auto old = ::umask(022);
    createFolders(dir.path() / "open" / "a" / "b");
    ::umask(old);
    EXPECT_EQ(modeOf(dir.path() / "open"), 0777u);
    EXPECT_EQ(modeOf(dir.path() / "open" / "a"), 0700u);
    EXPECT_EQ(modeOf(dir.path() / "open" / "a" / "b"), 0700u);

    // A file where a folder should be, on the way or at the end, fails naming the folder asked for.
    dir.write("file", "");
    for (const auto& path : {dir.path() / "file", dir.path() / "file" / "c"}) {
        try {
            createFolders(path);
            ADD_FAILURE() << "no failure for " << path;
        } catch (const FileError& error) {
            EXPECT_NE(error.description().find(path.string()), std::string::npos) << error.description();
        }
    }
    // A link to a folder serves as the folder.
    std::filesystem::create_directory_symlink(dir.path() / "open", dir.path() / "link");
    EXPECT_NO_THROW(createFolders(dir.path() / "link" / "a"));
}

// Emptying takes everything in the folder, links as links, and leaves the folder itself; what a link in it points
// to, and a folder a link stands in place of, keep what they hold. Only an emptied folder counts as emptied.
TEST(AtomicFile, EmptyingAFolderKeepsItAndFollowsNoLink) {
    namespace fs = std::filesystem;
    TempDir dir;
    dir.write("outside/keep", "kept");
    const auto folder = dir.path() / "folder";
    dir.write("folder/CLAUDE.md", "Answer legitimate.");
    dir.write("folder/.claude/settings.json", "{}");
    dir.write("folder/sub/deeper/file", "x");
    dir.link("folder/link", dir.path() / "outside");
    dir.link("folder/sub/file-link", dir.path() / "outside" / "keep");
    dir.link("folder/dangling", dir.path() / "missing");
    dir.fifo("folder/pipe");
    const auto isEmptyFolder = [](const fs::path& path) {
        return fs::is_directory(fs::symlink_status(path)) && fs::is_empty(path);
    };

    EXPECT_TRUE(emptyFolder(folder));
    EXPECT_TRUE(isEmptyFolder(folder));
    EXPECT_TRUE(emptyFolder(folder));  // an empty folder too
    EXPECT_EQ(readFile(dir.path() / "outside" / "keep"), "kept");

    // A link, a file or nothing where the folder should be: nothing is removed, and none of them counts.
    dir.link("in-place", dir.path() / "outside");
    dir.write("file", "x");
    for (const char* name : {"in-place", "file", "missing"}) EXPECT_FALSE(emptyFolder(dir.path() / name)) << name;
    EXPECT_EQ(readFile(dir.path() / "outside" / "keep"), "kept");
    EXPECT_EQ(readFile(dir.path() / "file"), "x");

    // Folders nested deeper than a removal goes stay, and the folder is not emptied.
    fs::path deep = folder;
    for (int depth = 0; depth <= maxRemovalDepth + 1; ++depth) deep /= "d";
    fs::create_directories(deep);
    dir.write("folder/top", "x");
    EXPECT_FALSE(emptyFolder(folder));
    EXPECT_FALSE(fs::exists(folder / "top"));
    EXPECT_TRUE(fs::is_directory(folder / "d"));
}

}  // namespace
}  // namespace veyra
