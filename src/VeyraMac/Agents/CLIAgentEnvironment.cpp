/*
 * Builds the environment for an agent's status command from the shared agent base environment,
 * dropping CLAUDECODE and CLAUDE_CODE_ENTRYPOINT and setting NO_COLOR to "1".
 */
#include "VeyraMac/Agents/CLIAgentEnvironment.hpp"

#include "VeyraCore/Analyst/CLIAgent.hpp"

namespace veyra {

Command::Environment CLIAgentEnvironment::value() { return value(AgentSystem::current()); }

Command::Environment CLIAgentEnvironment::value(const AgentSystem& system) {
    auto environment = CLIAgent::baseEnvironment(system);
    environment.erase("CLAUDECODE");
    environment.erase("CLAUDE_CODE_ENTRYPOINT");
    environment["NO_COLOR"] = "1";
    return environment;
}

}  // namespace veyra
