#pragma once

#include "VeyraCore/Analyst/AgentSystem.hpp"
#include "VeyraCore/Support/Command.hpp"

namespace veyra {

// The environment in which an agent's status command runs (the sign-in test): the environment every agent child
// starts from (CLIAgent::baseEnvironment: this process's, without the secrets no agent may see, any vendor's API
// key and any VEYRA_SUBJECT_* variable), without CLAUDECODE and CLAUDE_CODE_ENTRYPOINT and with NO_COLOR "1".
// Unlike the analysts' environment it leaves the terminal type alone. An agent's status command is asked only when
// its vendor's key is unset or empty, so it loses nothing by the key's absence.
class CLIAgentEnvironment {
public:
    static Command::Environment value();  // this process
    static Command::Environment value(const AgentSystem& system);

    CLIAgentEnvironment() = delete;
};

}  // namespace veyra
