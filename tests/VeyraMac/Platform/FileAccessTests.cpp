#include "VeyraMac/Platform/FileAccess.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "VeyraCore/Support/FileError.hpp"
#include "support/TempDir.hpp"

namespace veyra {
namespace {

using test::TempDir;
using namespace std::string_literals;

// A folder with an app, links to it and into it, a hard link to its program and a FIFO nobody writes to.
struct Files {
    TempDir dir;
    std::string app = dir.str() + "/Apps/Acme.app";
    LinuxFileAccess files;

    Files() {
        dir.write("Apps/Acme.app/Contents/MacOS/Acme", "program");
        dir.link("links/app", app);
        dir.link("links/macos", app + "/Contents/MacOS");
        dir.link("links/loop", dir.str() + "/links/loop");
        dir.fifo("fifo");
        std::filesystem::create_hard_link(app + "/Contents/MacOS/Acme", dir.path() / "acme");
    }

    std::optional<FileAccess::Resolved> resolve(const std::string& base, const std::string& path,
                                                std::size_t steps = 1000) const {
        bool exhausted = false;
        return files.resolve(base, path, steps, exhausted);
    }
};

TEST(FileAccessTests, APathLeadsToTheFileTheKernelReachesAndTheFoldersItLiesIn) {
    const Files files;
    const auto program = files.files.identity(files.app + "/Contents/MacOS/Acme");
    const auto app = files.files.identity(files.app);
    ASSERT_TRUE(program && app);
    const std::string dir = files.dir.str();
    struct Case {
        std::string base;
        std::string path;
        bool program;  // leads to the program, else to the app
        bool inApp;    // and lies in the app
    };
    const Case cases[] = {
        {"/", dir + "/links/app", false, false},
        {"/", dir + "/links/app/", false, false},
        {dir + "/links", "app", false, false},
        {"/", dir + "/acme", true, false},
        // ".." after a link is the folder above its target.
        {"/", dir + "/links/macos/../MacOS/Acme", true, true},
        {"/", dir + "/links/macos/../..", false, false},
        {dir, "Apps/Acme.app/Contents/MacOS/../../Contents/MacOS/./Acme", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto resolved = files.resolve(c.base, c.path);
        ASSERT_TRUE(resolved);
        if (c.program) {
            EXPECT_EQ(resolved->file, *program);
        } else {
            EXPECT_EQ(resolved->file, *app);
        }
        EXPECT_EQ(std::find(resolved->folders.begin(), resolved->folders.end(), *app) != resolved->folders.end(),
                  c.inApp);
    }
    // Nowhere: missing, a circle of links, a name holding NUL; and ".." as text would lead elsewhere.
    EXPECT_FALSE(files.resolve("/", dir + "/links/../MacOS/Acme"));
    EXPECT_FALSE(files.resolve("/", dir + "/links/loop"));
    EXPECT_FALSE(files.resolve("/", dir + "/acme\0x"s));
    // A FIFO is looked up, never opened: no writer is waited for.
    EXPECT_TRUE(files.resolve("/", dir + "/fifo"));
}

TEST(FileAccessTests, StepsBoundEveryLookupAndGlob) {
    const Files files;
    const std::string dir = files.dir.str();
    std::size_t steps = 1;
    bool exhausted = false;
    EXPECT_FALSE(files.files.resolve("/", dir + "/links/macos/../MacOS/Acme", steps, exhausted));
    EXPECT_TRUE(exhausted);

    steps = 1000;
    exhausted = false;
    EXPECT_EQ(files.files.glob(dir, "links/a*", "/home/none", steps, exhausted),
              std::vector<std::string>{"links/app"});
    EXPECT_FALSE(exhausted);
    EXPECT_EQ(files.files.glob("/", "~/Apps/A*.app", dir, steps, exhausted),
              std::vector<std::string>{files.app});
    steps = 2;
    EXPECT_TRUE(files.files.glob(dir, "links/*", "/home/none", steps, exhausted).empty());
    EXPECT_TRUE(exhausted);
    // More than two "*" are not matched at all.
    steps = 1000;
    exhausted = false;
    EXPECT_TRUE(files.files.glob(dir, "l*n*k*s/app", "/home/none", steps, exhausted).empty());
    EXPECT_TRUE(exhausted);
}

TEST(FileAccessTests, AFolderThatIsNotThereIsToldApartFromOneThatCannotBeListed) {
    const Files files;
    const auto code = [&](const std::string& path) {
        try {
            files.files.list(path);
        } catch (const FileError& error) {
            return error.code();
        }
        return 0;
    };
    EXPECT_EQ(code(files.dir.str() + "/missing"), ENOENT);
    EXPECT_EQ(code(files.dir.str() + "/acme"), ENOTDIR);
    EXPECT_EQ(code(files.dir.str() + "/fifo"), ENOTDIR);
    EXPECT_EQ(code(files.dir.str()), 0);
    auto entries = files.files.list(files.dir.str() + "/Apps/Acme.app/Contents/MacOS");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "Acme");
    EXPECT_EQ(entries[0].size, 7u);
}

}  // namespace
}  // namespace veyra
