#pragma once

#include "VeyraCore/Analyst/AgentSystem.hpp"
#include "VeyraCore/Support/Command.hpp"

namespace veyra {

// The environment in which an agent's status command runs (the sign-in test): the environment every agent child
// starts from (this process's, without the secrets no agent may see), without CLAUDECODE and
// CLAUDE_CODE_ENTRYPOINT and with NO_COLOR "1". Unlike the analysts' environment it leaves the terminal type alone.
class CLIAgentEnvironment {
public:
    static Command::Environment value();  // this process
    static Command::Environment value(const AgentSystem& system);

    CLIAgentEnvironment() = delete;
};

}  // namespace veyra
