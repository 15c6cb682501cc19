#pragma once

#include <filesystem>
#include <string>

#include "VeyraCore/Settings/EngineChoice.hpp"
#include "VeyraCore/Support/Command.hpp"
#include "VeyraMac/Platform/Platform.hpp"

namespace veyra {

// Installs a command-line agent (Claude Code, Codex, Gemini) or signs the user in to it without typing commands:
// the engine's shell script is written to "<data folder>/installers/<name>.command" (mode 0755, replacing an
// earlier one) and opened in Terminal, where the user watches it run and answers its prompts. Both operations
// return as soon as Terminal has been asked to open the file and report nothing about the script's outcome; a
// Terminal that does not open only leaves an error line in the log (category "app").
//
// Each operation has a form taking the platform object (its workspace, and its home folder for the data folder);
// the plain form uses `Platform::shared()`.
class AgentInstaller {
public:
    static constexpr const char* terminalBundleIdentifier = "com.apple.Terminal";
    // Where Terminal lies when the system knows no application by that identifier.
    static constexpr const char* terminalFallbackPath = "/System/Applications/Utilities/Terminal.app";

    // Runs the engine's install script. Throws CommandError "no installer for " + display name when the engine has
    // none (nothing is written), and the file system's FileError when the folder or the file cannot be made.
    static void install(EngineChoice engine);
    static void install(EngineChoice engine, const Platform& platform);

    // Runs the engine's sign-in script; "no sign-in flow for " + display name when it has none.
    static void signIn(EngineChoice engine);
    static void signIn(EngineChoice engine, const Platform& platform);

    // The folder of the scripts: "installers" in the data folder of the platform's user.
    static std::filesystem::path installersFolder(const Platform& platform);

    AgentInstaller() = delete;

private:
    // The script installs `engine` or signs in to it, and may see that agent's vendor's API keys where the terminal
    // is given this process's environment.
    static void runInTerminal(const std::string& script, const std::string& name, const std::string& purpose,
                              EngineChoice engine, const Platform& platform);
};

}  // namespace veyra
