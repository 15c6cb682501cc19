#include "VeyraMac/Platform/SystemTools.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace veyra {
namespace {

// The tools Debian has are run where Debian installs them; the others keep their macOS paths and are missing here.
TEST(MacToolsTests, TheShippedTableRunsDebiansOwnToolsAndKeepsTheOthersMacOSPaths) {
    const auto& tools = SystemTools::standard();
    for (const auto* tool : {&tools.lsof, &tools.ps, &tools.stat, &tools.file}) {
        EXPECT_EQ(access(tool->path.c_str(), X_OK), 0) << tool->path;
    }
    EXPECT_EQ(tools.mdfind.path, "/usr/bin/mdfind");
    EXPECT_EQ(tools.spctl.path, "/usr/sbin/spctl");
    EXPECT_EQ(tools.mdfind.timeout, std::chrono::seconds(3));
}

}  // namespace
}  // namespace veyra
