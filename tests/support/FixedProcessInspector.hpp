#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "VeyraCore/Platform/ApplicationFinder.hpp"
#include "VeyraCore/Platform/ProcessInspector.hpp"
#include "VeyraCore/Support/Error.hpp"

namespace veyra::test {

// A process list fixed by the test. `parentChain` follows parent identifiers through the same list; `failure`,
// when set, is thrown by every operation.
class FixedProcessInspector : public ProcessInspector {
public:
    explicit FixedProcessInspector(std::vector<RunningProcess> processes = {}) : processes(std::move(processes)) {}

    std::vector<RunningProcess> runningProcesses() override {
        if (failure) throw Error(*failure);
        return processes;
    }

    std::vector<RunningProcess> parentChain(int32_t pid) override {
        if (failure) throw Error(*failure);
        std::vector<RunningProcess> chain;
        std::set<int32_t> seen;
        for (const RunningProcess* process = find(pid); process != nullptr && seen.insert(process->pid).second;
             process = find(process->ppid)) {
            chain.push_back(*process);
        }
        return chain;
    }

    // The command lines the test gives, by pid; nothing for any other.
    std::optional<std::vector<std::string>> commandLine(int32_t pid) override {
        if (failure) throw Error(*failure);
        if (commandLines) return commandLines(pid);
        return std::nullopt;
    }

    std::vector<RunningProcess> processes;
    std::function<std::optional<std::vector<std::string>>(int32_t pid)> commandLines;
    std::optional<std::string> failure;

private:
    const RunningProcess* find(int32_t pid) const {
        for (const auto& process : processes) {
            if (process.pid == pid) return &process;
        }
        return nullptr;
    }
};

// Application paths fixed by the test, by name; `failure`, when set, is thrown.
class FixedApplicationFinder : public ApplicationFinder {
public:
    std::vector<std::string> applications(const std::string& name) override {
        if (failure) throw Error(*failure);
        const auto found = byName.find(name);
        return found == byName.end() ? std::vector<std::string>{} : found->second;
    }

    std::map<std::string, std::vector<std::string>> byName;
    std::optional<std::string> failure;
};

}  // namespace veyra::test
