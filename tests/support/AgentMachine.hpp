#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "VeyraCore/Analyst/AgentSystem.hpp"
#include "VeyraCore/Support/AppLog.hpp"
#include "support/TempDir.hpp"

namespace veyra::test {

// A machine of the test's own for the command-line agents, in one temporary folder: a home folder, a PATH folder
// "bin", an agent folder "agents", a private TMPDIR "tmp", a shared temporary folder "shared", the running program
// "program/veyra-cli", a data folder "data/Veyra" and a log of its own. The fixed system folders are never
// searched, so no real agent is ever found.
class AgentMachine {
public:
    AgentMachine();

    // The environment the agents' children start from: PATH, TMPDIR, HOME and whatever the test adds.
    std::map<std::string, std::string> environment;

    std::filesystem::path home() const { return root.path() / "home"; }
    std::filesystem::path bin() const { return root.path() / "bin"; }
    std::filesystem::path agents() const { return root.path() / "agents"; }
    std::filesystem::path tmp() const { return root.path() / "tmp"; }
    std::filesystem::path shared() const { return root.path() / "shared"; }
    std::filesystem::path programFolder() const { return root.path() / "program"; }
    // The data folder, not made until something asks for it.
    std::filesystem::path data() const { return root.path() / "data" / "Veyra"; }

    // Puts an executable veyra-inspect next to the running program and returns its path.
    std::string installInspector() const;

    // The system the analysts are given (it reads `environment` at each call).
    AgentSystem system() const;

    // The lines logged so far.
    std::vector<std::string> logLines() const { return log->recentLines(AppLog::recentLimit); }

    TempDir root;
    std::unique_ptr<AppLog> log;
    Date logTime;
};

}  // namespace veyra::test
