#include <gtest/gtest.h>

#include <sys/stat.h>

#include "VeyraMac/Platform/LinuxUserDefaults.hpp"
#include "VeyraMac/Platform/Platform.hpp"
#include "support/LogSince.hpp"
#include "support/TempDir.hpp"

namespace veyra {
namespace {

TEST(LinuxUserDefaultsTests, ValuesLiveInTheDataFolderAndSurviveTheObject) {
    test::TempDir home;
    const auto platform = Platform::makeLinux(home.str());
    const auto file = home.path() / ".veyra" / "Veyra" / "defaults.json";
    EXPECT_EQ(platform->defaults->boolean("accessibilityGrantedOnce"), std::nullopt);
    platform->defaults->remove("accessibilityGrantedOnce");  // nothing to forget, nothing written
    EXPECT_FALSE(std::filesystem::exists(file));

    platform->defaults->setBoolean("accessibilityGrantedOnce", true);  // the folders are made
    platform->defaults->setBoolean("other", false);
    LinuxUserDefaults again(file);
    EXPECT_EQ(again.boolean("accessibilityGrantedOnce"), true);
    EXPECT_EQ(again.boolean("other"), false);
    again.remove("accessibilityGrantedOnce");
    EXPECT_EQ(platform->defaults->boolean("accessibilityGrantedOnce"), std::nullopt);
    EXPECT_EQ(platform->defaults->boolean("other"), false);
    EXPECT_EQ(test::readFile(file), "{\n  \"other\" : false\n}\n");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(LinuxUserDefaultsTests, AFileThatCannotBeReadHoldsNothing) {
    test::TempDir dir;
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
    };
    const Case cases[] = {
        {"missing", [](const std::filesystem::path&) {}},
        {"malformed", [&](const std::filesystem::path& p) { dir.write(p.filename(), "{\"flag\": tru"); }},
        {"an array", [&](const std::filesystem::path& p) { dir.write(p.filename(), "[true]"); }},
        {"not a Boolean", [&](const std::filesystem::path& p) { dir.write(p.filename(), "{\"flag\": \"true\"}"); }},
        {"a pipe nobody writes to", [&](const std::filesystem::path& p) { dir.fifo(p.filename()); }},
        {"a folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }},
        {"endless", [&](const std::filesystem::path& p) { dir.link(p.filename(), "/dev/zero"); }},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir.path() / ("defaults-" + std::to_string(index++) + ".json");
        c.make(file);
        EXPECT_EQ(LinuxUserDefaults(file).boolean("flag"), std::nullopt);
    }
    // A malformed file is replaced by the next change.
    const auto file = dir.path() / "defaults-1.json";
    LinuxUserDefaults defaults(file);
    defaults.setBoolean("flag", true);
    EXPECT_EQ(defaults.boolean("flag"), true);
}

TEST(LinuxUserDefaultsTests, AFailedWriteIsLoggedAndDropped) {
    test::TempDir dir;
    const test::LogSince log("app");
    dir.write("data", "a file where the folder should be");
    LinuxUserDefaults defaults(dir.path() / "data" / "defaults.json");
    EXPECT_NO_THROW(defaults.setBoolean("flag", true));
    EXPECT_EQ(defaults.boolean("flag"), std::nullopt);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"ERROR could not write the user defaults: cannot create the "
                                                    "folder " + (dir.path() / "data").string() + ": Not a directory"});
}

}  // namespace
}  // namespace veyra
