#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "VeyraCore/Analyst/AgentSystem.hpp"
#include "VeyraCore/Settings/EngineChoice.hpp"
#include "VeyraMac/Platform/Platform.hpp"

namespace veyra {

// Whether the user is signed in to a command-line agent (Claude Code, Codex, Gemini), so that an embedding
// application can show whether the agent is ready or offer its sign-in flow. Looks, in a fixed order per agent,
// at the API-key variables of the environment, at the agent's own status command and at the credential file the
// agent leaves in the home folder.
//
// The answer is true (signed in), false (not signed in) or nothing (cannot tell, or the engine is no command-line
// agent). Claude Code's status command runs only when the executable is trusted (a valid Developer ID signature of
// the vendor's team with the hardened runtime), and then at the path that was verified, admitted as the analyst's
// runs are (ClaudeCodeVerifier::isTrustedProcess on the child stopped before its first instruction); an
// executable that is not trusted, or a child that is not, gives nothing.
class AgentAuth {
public:
    // The time limit of one status command.
    static constexpr std::chrono::seconds statusTimeout{15};

    // `executable` is the agent's executable when it has been located. Never fails; blocks while a status command
    // runs. The plain form uses `Platform::shared()` and `AgentSystem::current()`.
    static std::optional<bool> isSignedIn(EngineChoice engine, const std::optional<std::string>& executable);
    // The home folder is the platform's; the environment (API keys, the status command's environment) the
    // system's.
    static std::optional<bool> isSignedIn(EngineChoice engine, const std::optional<std::string>& executable,
                                          const Platform& platform, const AgentSystem& system,
                                          std::chrono::nanoseconds timeout = statusTimeout);

    AgentAuth() = delete;
};

}  // namespace veyra
