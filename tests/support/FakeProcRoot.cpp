#include "support/FakeProcRoot.hpp"

#include <filesystem>

namespace veyra::test {

FakeProcRoot::FakeProcRoot(long long bootTime) {
    dir_.write("stat", "cpu  1 2 3 4\nintr 0\nctxt 1\nbtime " + std::to_string(bootTime) + "\nprocesses 10\n");
}

void FakeProcRoot::add(int32_t pid, int32_t ppid, const std::string& executable, unsigned long long startTicks,
                       const std::string& command) const {
    writeStat(pid, ppid, startTicks, command);
    std::filesystem::create_symlink(executable, dir_.path() / std::to_string(pid) / "exe");
}

void FakeProcRoot::addWithoutExecutable(int32_t pid, int32_t ppid) const { writeStat(pid, ppid, 0, "kworker"); }

void FakeProcRoot::writeStat(int32_t pid, int32_t ppid, unsigned long long startTicks,
                             const std::string& command) const {
    std::string line = std::to_string(pid) + " (" + command + ") S " + std::to_string(ppid);
    for (int field = 5; field <= 21; ++field) line += " 0";
    line.append(" ").append(std::to_string(startTicks)).append(" 1000 200 0\n");
    dir_.write(std::to_string(pid) + "/stat", line);
}

}  // namespace veyra::test
