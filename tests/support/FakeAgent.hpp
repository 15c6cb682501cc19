#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace veyra::test {

// A stand-in for a command-line agent ("codex", "gemini", "claude"): a script placed under the agent's name in a
// folder, which records each run's arguments, working folder and environment, writes the answer file named after
// "-o" when told to, runs extra lines of its own, prints canned output and exits with a chosen status, optionally after a pause.
class FakeAgent {
public:
    struct Behaviour {
        std::string stdout{};
        std::string stderr{};
        int status = 0;
        double sleepSeconds = 0;
        std::optional<std::string> answerFile{};  // written to the path that follows "-o"
        std::string script{};                     // shell lines run in the working folder before the output
    };

    // One recorded run. The shell's own PWD, OLDPWD and SHLVL are left out of the environment.
    struct Run {
        std::vector<std::string> arguments;
        std::string workingDirectory;
        std::vector<std::string> listing;  // "ls -A" of the working folder as the run began
        std::map<std::string, std::string> environment;
    };

    // Writes the script as `folder`/`name` (creating the folder) and its records beside it.
    FakeAgent(const std::filesystem::path& folder, const std::string& name, const Behaviour& behaviour);
    // One that prints nothing and exits 0.
    FakeAgent(const std::filesystem::path& folder, const std::string& name);

    const std::string& path() const { return path_; }
    // Every run so far, oldest first.
    std::vector<Run> runs() const;

    // A fake agent is a script, and a script's process runs its interpreter (/bin/sh). As a check of a process
    // stopped at its exec sees it when it takes such a process for the script it was started with: the script's
    // resolved path for the process's "/proc/<pid>/exe" (nothing for any other path, or a process that runs no
    // script); and the process's command line without the interpreter (any other process's as it is).
    static std::optional<std::string> scriptRunBy(const std::string& exePath);
    static std::optional<std::vector<std::string>> commandLineOf(int32_t pid);

private:
    std::string path_;
    std::filesystem::path records_;
};

}  // namespace veyra::test
