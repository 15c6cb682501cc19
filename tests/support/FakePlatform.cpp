#include "support/FakePlatform.hpp"

namespace veyra::test {

FakePlatform::FakePlatform() {
    // One line per tool of the table: a tool added to the table must be added here too.
    static_assert(sizeof(SystemTools) == 13 * sizeof(SystemTool));
    const auto missing = [this](SystemTool& tool, const char* name) { tool.path = home.str() + "/no-tools/" + name; };
    missing(tools.codesign, "codesign");
    missing(tools.spctl, "spctl");
    missing(tools.mdls, "mdls");
    missing(tools.mdfind, "mdfind");
    missing(tools.lsof, "lsof");
    missing(tools.tccutil, "tccutil");
    missing(tools.log, "log");
    missing(tools.otool, "otool");
    missing(tools.plutil, "plutil");
    missing(tools.xattr, "xattr");
    missing(tools.stat, "stat");
    missing(tools.file, "file");
    missing(tools.ps, "ps");
}

std::shared_ptr<const Platform> FakePlatform::platform() const {
    auto platform = std::make_shared<Platform>();
    platform->processes = processes;
    platform->applications = applications;
    platform->files = files;
    platform->tools = tools;
    platform->home = home.str();
    platform->now = [now = now] { return now; };
    return platform;
}

}  // namespace veyra::test
