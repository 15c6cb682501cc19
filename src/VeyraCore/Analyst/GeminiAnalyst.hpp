#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "VeyraCore/Analyst/TranscriptAgentAnalyst.hpp"

namespace veyra {

// Google's Gemini agent with the prompt given by "-p", once per question. The answer is the "response" of the JSON
// object it prints, else its whole standard output.
class GeminiAnalyst final : public TranscriptAgentAnalyst {
public:
    GeminiAnalyst(std::string executable, std::string model, std::chrono::nanoseconds hardTimeout,
                  AgentSystem system = AgentSystem::current());

    // CLIAgent::locate with the one name "gemini".
    static std::optional<std::string> locate(const std::vector<std::string>& extraPaths);
    static std::optional<std::string> locate(const std::vector<std::string>& extraPaths, const AgentSystem& system);
    // CLIAgent::version.
    static std::optional<std::string> version(const std::string& path);
    static std::optional<std::string> version(const std::string& path, const AgentSystem& system);

private:
    std::string run(const std::string& prompt) const override;
};

}  // namespace veyra
