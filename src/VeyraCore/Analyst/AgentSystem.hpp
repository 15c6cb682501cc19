#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "VeyraCore/Support/Command.hpp"

namespace veyra {

class AppLog;

// What the command-line agent analysts take from the machine: where to look for the agents and for veyra-inspect,
// the environment their children start from, and who the scratch folders must belong to. `current()` describes
// this process; tests describe a machine of their own so that no real agent or system folder is ever reached.
struct AgentSystem {
    // The user's home folder (H in the agents' search folders and "~" in their search paths).
    std::string home;
    // This process's environment, read at every call so that a later change is seen by later runs. PATH and
    // TMPDIR are read from it.
    std::function<Command::Environment()> environment;
    // The user the private scratch folders must belong to.
    uid_t uid = 0;
    // Where the per-user scratch base is made when TMPDIR is not a private folder: "<this>/veyra-<uid>".
    std::string sharedTemporaryFolder = "/tmp";
    // The data folder, whose "agent-scratch" is the last place for the scratch base; absent: no such place.
    std::optional<std::string> dataFolder;
    // The fixed folders searched for Codex and Gemini before PATH; absent: CLIAgent::standardFolders(home).
    std::optional<std::vector<std::string>> agentFolders;
    // The usual install places of Claude Code ("~" allowed); absent: ClaudeCodeAnalyst::searchPaths.
    std::optional<std::vector<std::string>> claudeSearchPaths;
    // The running program's executable; absent when it cannot be found.
    std::optional<std::string> programPath;
    // The folder searched for veyra-inspect; absent: the folder of programPath (nothing when that is absent too).
    std::optional<std::string> inspectorFolder;
    // The log of the agents' warnings; nullptr: AppLog::shared().
    AppLog* log = nullptr;
    // The limit of one version probe.
    std::chrono::nanoseconds versionTimeout = std::chrono::seconds(10);

    // This process: its user's home folder and the data folder in it, its live environment, its user id and its
    // executable (/proc/self/exe).
    static AgentSystem current();

    // The environment now (empty when no function is set).
    Command::Environment currentEnvironment() const { return environment ? environment() : Command::Environment{}; }
    // One variable of the environment now; absent when it is not set.
    std::optional<std::string> variable(const std::string& name) const;
    // The log to write to.
    AppLog& logger() const;
};

}  // namespace veyra
