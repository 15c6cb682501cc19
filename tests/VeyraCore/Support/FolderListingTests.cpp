#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>

#include "VeyraCore/Support/FileDescriptor.hpp"
#include "VeyraCore/Support/FolderListing.hpp"
#include "support/TempDir.hpp"

namespace veyra {
namespace {

using test::TempDir;

// The listing reaches the folder through its descriptor wherever the folder has gone, names hidden entries and
// folders with the rest, and starts from the top each time, however far a listing before it read.
TEST(FolderListing, NamesTheEntriesOfTheOpenFolderWhereverItHasGone) {
    TempDir dir;
    const auto shown = dir.path() / "scans";
    dir.write("scans/f.json", "x");
    dir.write("scans/.hidden", "x");
    std::filesystem::create_directory(shown / "d");
    const FileDescriptor folder{::open(shown.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    ASSERT_TRUE(folder);
    std::filesystem::rename(shown, dir.path() / "moved");
    dir.write("scans/planted.json", "x");

    const std::vector<std::string> expected = {".hidden", "d", "f.json"};
    for (int listing = 0; listing < 2; ++listing) {
        auto names = entryNames(folder.get());
        EXPECT_TRUE(names) << "listing " << listing;
        if (!names) continue;
        std::sort(names->begin(), names->end());
        EXPECT_EQ(*names, expected) << "listing " << listing;
    }
}

TEST(FolderListing, WhatIsNotAnOpenFolderListsAsNothing) {
    TempDir dir;
    const auto file = dir.write("f.json", "x");
    const FileDescriptor open{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    ASSERT_TRUE(open);
    EXPECT_EQ(entryNames(open.get()), std::nullopt);
    EXPECT_EQ(entryNames(-1), std::nullopt);
}

}  // namespace
}  // namespace veyra
