#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "VeyraMac/Platform/SystemTools.hpp"
#include "support/TempDir.hpp"

namespace veyra::test {

// A stand-in for an operating-system tool: a script that records each run's arguments, prints recorded output and
// exits with a chosen status, optionally after a pause, the same on every run or a different way on each.
class FakeTool {
public:
    struct Behaviour {
        std::string stdout{};
        std::string stderr{};
        int status = 0;
        double sleepSeconds = 0;
    };

    FakeTool(const TempDir& dir, const std::string& name, const Behaviour& behaviour);
    // Run N behaves as `behaviourByRun[N - 1]`, every run after the last as the last.
    static FakeTool sequence(const TempDir& dir, const std::string& name, const std::vector<Behaviour>& behaviourByRun);

    // The table entry for this tool with the given time-out.
    SystemTool tool(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const { return {path_, timeout}; }
    const std::string& path() const { return path_; }
    // The arguments of every run so far, one list a run.
    std::vector<std::vector<std::string>> runs() const;

private:
    FakeTool(const TempDir& dir, const std::string& name, const std::vector<Behaviour>& behaviourByRun, int);

    std::string path_;
    std::string log_;
};

}  // namespace veyra::test
