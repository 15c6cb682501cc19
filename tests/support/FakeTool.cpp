#include "support/FakeTool.hpp"

#include <filesystem>
#include <fstream>

namespace veyra::test {

FakeTool::FakeTool(const TempDir& dir, const std::string& name, const Behaviour& behaviour) {
    const auto folder = dir.path() / ("fake-" + name);
    std::filesystem::create_directories(folder);
    dir.write("fake-" + name + "/stdout", behaviour.stdout);
    dir.write("fake-" + name + "/stderr", behaviour.stderr);
    log_ = (folder / "runs").string();
    // Each run appends its arguments, each followed by a NUL, and a line feed after the run.
    const std::string script = "#!/bin/sh\n"
                               "for a in \"$@\"; do printf '%s\\0' \"$a\"; done >> '" + log_ + "'\n"
                               "printf '\\n' >> '" + log_ + "'\n" +
                               (behaviour.sleepSeconds > 0 ? "sleep " + std::to_string(behaviour.sleepSeconds) + "\n" : "") +
                               "cat '" + (folder / "stdout").string() + "'\n"
                               "cat '" + (folder / "stderr").string() + "' >&2\n"
                               "exit " + std::to_string(behaviour.status) + "\n";
    path_ = dir.script("fake-" + name + "/" + name, script).string();
}

std::vector<std::vector<std::string>> FakeTool::runs() const {
    std::vector<std::vector<std::string>> runs;
    std::ifstream in(log_, std::ios::binary);
    std::vector<std::string> current;
    std::string argument;
    for (char c; in.get(c);) {
        if (c == '\0') {
            current.push_back(argument);
            argument.clear();
        } else if (c == '\n' && argument.empty()) {
            runs.push_back(current);
            current.clear();
        } else {
            argument.push_back(c);
        }
    }
    return runs;
}

}  // namespace veyra::test
