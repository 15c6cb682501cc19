#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "VeyraCore/Analyst/TranscriptAgentAnalyst.hpp"

namespace veyra {

// OpenAI's Codex agent run through "exec" in its read-only sandbox, once per question. The answer is read from a
// file the agent writes in the scratch folder, else from its standard output.
class CodexAnalyst final : public TranscriptAgentAnalyst {
public:
    CodexAnalyst(std::string executable, std::string model, std::chrono::nanoseconds hardTimeout,
                 AgentSystem system = AgentSystem::current());

    // CLIAgent::locate with the one name "codex".
    static std::optional<std::string> locate(const std::vector<std::string>& extraPaths);
    static std::optional<std::string> locate(const std::vector<std::string>& extraPaths, const AgentSystem& system);
    // CLIAgent::version.
    static std::optional<std::string> version(const std::string& path);
    static std::optional<std::string> version(const std::string& path, const AgentSystem& system);

private:
    std::string run(const std::string& prompt) const override;
};

}  // namespace veyra
