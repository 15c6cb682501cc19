/*
 * Checks the two ways of getting a Platform. makeLinux builds one rooted at a given home, whose
 * application finder, process inspector and clock work on the live system. A process-wide shared
 * instance can be replaced or cleared with setShared.
 */
#include "VeyraMac/Platform/Platform.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include "VeyraCore/Settings/DefaultPaths.hpp"
#include "support/TempDir.hpp"

namespace veyra {
namespace {

TEST(PlatformTests, TheLinuxInstanceSearchesTheApplicationsOfItsOwnHomeAndListsThisProcess) {
    test::TempDir home;
    home.write("Applications/Veyra Probe.app/Contents/Info.plist", "");
    const auto platform = Platform::makeLinux(home.str());
    EXPECT_EQ(platform->home, home.str());
    // Only home/Applications is searched, so the bundle written there is the only result.
    EXPECT_EQ(platform->applications->applications("Veyra Probe"),
              (std::vector<std::string>{home.str() + "/Applications/Veyra Probe.app"}));
    // Another home is another user's folders: the application is not found there.
    test::TempDir other;
    EXPECT_TRUE(Platform::makeLinux(other.str())->applications->applications("Veyra Probe").empty());

    bool listed = false;
    for (const auto& process : platform->processes->runningProcesses()) listed = listed || process.pid == ::getpid();
    EXPECT_TRUE(listed);
    const auto before = std::chrono::system_clock::now();
    // A one-second margin lets the platform's clock read slightly behind the time taken just
    // before.
    EXPECT_GE(platform->now(), before - std::chrono::seconds(1));
}

TEST(PlatformTests, TheSharedInstanceIsTheInstalledOneElseTheCurrentUsers) {
    // Clears any instance an earlier test installed, so shared() must build its own.
    Platform::setShared(nullptr);
    const auto made = Platform::shared();
    EXPECT_EQ(made->home, DefaultPaths::currentHomeDirectory());
    EXPECT_EQ(Platform::shared(), made);

    auto installed = std::make_shared<Platform>();
    installed->home = "/home/installed";
    Platform::setShared(installed);
    EXPECT_EQ(Platform::shared(), installed);
    // Clearing again makes shared() build a fresh instance rather than keep the installed one.
    Platform::setShared(nullptr);
    EXPECT_NE(Platform::shared(), installed);
}

}  // namespace
}  // namespace veyra
