/*
 * Checks how DefaultPaths places the application-support folder and finds the home directory,
 * through its own accessors and through the Paths interface.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "VeyraCore/Settings/DefaultPaths.hpp"

namespace veyra {
namespace {

TEST(DefaultPaths, DataFolderIsInsideTheHiddenFolderOfHome) {
    const auto paths = DefaultPaths::inHome("Veyra", "/home/ann");
    EXPECT_EQ(paths.applicationSupport(), "/home/ann/.veyra/Veyra");
    EXPECT_EQ(paths.homeDirectory(), "/home/ann");

    const DefaultPaths given("/data/x", "/home/bo");
    const Paths& contract = given;
    EXPECT_EQ(contract.applicationSupport(), "/data/x");
    EXPECT_EQ(contract.homeDirectory(), "/home/bo");
}

TEST(DefaultPaths, HomeComesFromTheEnvironmentElseThePasswordDatabase) {
    ::setenv("HOME", "/tmp/somebody", 1);
    EXPECT_EQ(DefaultPaths("Veyra"), DefaultPaths::inHome("Veyra", "/tmp/somebody"));
    ::setenv("HOME", "", 1);
    // An empty HOME counts as unset, so the lookup falls back to the password database; unsetting
    // HOME must give the same answer, and the test leaves it unset.
    const auto fromDatabase = DefaultPaths::currentHomeDirectory();
    EXPECT_FALSE(fromDatabase.empty());
    ::unsetenv("HOME");
    EXPECT_EQ(DefaultPaths::currentHomeDirectory(), fromDatabase);
    EXPECT_EQ(DefaultPaths("Veyra").applicationSupport(), std::filesystem::path(fromDatabase) / ".veyra" / "Veyra");
}

}  // namespace
}  // namespace veyra
