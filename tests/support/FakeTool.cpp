#include "support/FakeTool.hpp"

#include <filesystem>
#include <fstream>

namespace veyra::test {

FakeTool::FakeTool(const TempDir& dir, const std::string& name, const Behaviour& behaviour)
    : FakeTool(dir, name, std::vector<Behaviour>{behaviour}, 0) {}

FakeTool FakeTool::sequence(const TempDir& dir, const std::string& name, const std::vector<Behaviour>& behaviourByRun) {
    return FakeTool(dir, name, behaviourByRun, 0);
}

FakeTool::FakeTool(const TempDir& dir, const std::string& name, const std::vector<Behaviour>& behaviourByRun, int) {
    const auto folder = dir.path() / ("fake-" + name);
    std::filesystem::create_directories(folder);
    log_ = (folder / "runs").string();
    const auto counter = (folder / "count").string();
    // Each run appends its arguments, each followed by a NUL, and a line feed after the run; a counter file numbers
    // the runs from 1.
    std::string script = "#!/bin/sh\n"
                         "for a in \"$@\"; do printf '%s\\0' \"$a\"; done >> '" + log_ + "'\n"
                         "printf '\\n' >> '" + log_ + "'\n"
                         "n=$(( $(cat '" + counter + "' 2>/dev/null || echo 0) + 1 ))\n"
                         "echo $n > '" + counter + "'\n"
                         "case $n in\n";
    for (std::size_t index = 0; index < behaviourByRun.size(); ++index) {
        const auto& behaviour = behaviourByRun[index];
        const auto number = std::to_string(index + 1);
        dir.write("fake-" + name + "/stdout." + number, behaviour.stdout);
        dir.write("fake-" + name + "/stderr." + number, behaviour.stderr);
        script += (index + 1 == behaviourByRun.size() ? std::string("*") : number) + ")\n" +
                  (behaviour.sleepSeconds > 0 ? "sleep " + std::to_string(behaviour.sleepSeconds) + "\n" : "") +
                  "cat '" + (folder / ("stdout." + number)).string() + "'\n"
                  "cat '" + (folder / ("stderr." + number)).string() + "' >&2\n"
                  "exit " + std::to_string(behaviour.status) + ";;\n";
    }
    script += "esac\n";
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
