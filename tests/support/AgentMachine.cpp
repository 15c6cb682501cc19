#include "support/AgentMachine.hpp"

#include <unistd.h>

namespace veyra::test {

AgentMachine::AgentMachine() {
    for (const auto& folder : {home(), bin(), agents(), tmp(), shared(), programFolder()}) {
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    }
    root.write("program/veyra-cli", "");
    environment = {{"PATH", bin().string()}, {"TMPDIR", tmp().string()}, {"HOME", home().string()}};
    logTime = Date(std::chrono::seconds(1'800'000'000));
    log = std::make_unique<AppLog>([time = logTime] { return time; }, [](std::string_view) {});
}

std::string AgentMachine::installInspector() const {
    return root.script("program/veyra-inspect", "#!/bin/sh\nexit 0\n").string();
}

AgentSystem AgentMachine::system() const {
    AgentSystem system;
    system.home = home().string();
    system.environment = [this] { return environment; };
    system.uid = ::getuid();
    system.sharedTemporaryFolder = shared().string();
    system.dataFolder = data().string();
    system.agentFolders = std::vector<std::string>{agents().string()};
    system.claudeSearchPaths = std::vector<std::string>{"~/.claude/local/claude"};
    system.programPath = (programFolder() / "veyra-cli").string();
    system.log = log.get();
    system.versionTimeout = std::chrono::seconds(5);
    return system;
}

}  // namespace veyra::test
