#include "veyra-cli/CliContext.hpp"

#include <gtest/gtest.h>

#include "support/FakePlatform.hpp"

namespace veyra::cli {
namespace {

TEST(CliContextTests, TheStandardContextTakesTheWordsTheEnvironmentAndThePlatformItIsGiven) {
    test::FakePlatform fake;
    const auto platform = fake.platform();
    char* argv[] = {const_cast<char*>("/usr/bin/veyra-cli"), const_cast<char*>("resolve"),
                    const_cast<char*>("a=b"), nullptr};
    char* environment[] = {const_cast<char*>("NO_COLOR="), const_cast<char*>("PATH=/bin:/x=y"),
                           const_cast<char*>("BROKEN"), nullptr};
    const auto context = CliContext::standard(3, argv, environment, platform);
    EXPECT_EQ(context.arguments, (std::vector<std::string>{"resolve", "a=b"}));
    EXPECT_EQ(context.environment, (std::map<std::string, std::string>{{"NO_COLOR", ""}, {"PATH", "/bin:/x=y"}}));
    EXPECT_EQ(context.platform, platform);
    EXPECT_TRUE(context.scanEnvironment);
}

TEST(CliContextTests, TheStandardScanEnvironmentResolvesThroughThePlatformAndKeepsItsDataBelowItsHome) {
    test::FakePlatform fake;
    fake.processes->processes = {RunningProcess({.pid = 7, .ppid = 1, .path = "/opt/zoom"})};
    CliContext context;
    context.platform = fake.platform();
    const auto environment =
        CliContext::standardScanEnvironment(context, Settings{}, nullptr, PublisherDirectory({}, {}), "he");
    const auto resolved = environment.resolver.resolve(std::string("zoom"));
    ASSERT_TRUE(resolved.subject);
    EXPECT_EQ(resolved.subject->pid, 7);
    EXPECT_EQ(environment.paths->homeDirectory(), fake.home.str());
    EXPECT_EQ(environment.paths->applicationSupport(), fake.home.path() / ".veyra" / "Veyra");
    EXPECT_EQ(environment.locale, "he");
    EXPECT_EQ(environment.store, nullptr);
    EXPECT_EQ(environment.analyst, nullptr);
}

}  // namespace
}  // namespace veyra::cli
