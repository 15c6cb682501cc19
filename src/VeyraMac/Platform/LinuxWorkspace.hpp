#pragma once

#include <string>

#include "VeyraMac/Platform/Workspace.hpp"

namespace veyra {

// Linux keeps no list of running applications with bundle identifiers: the workspace lists no running application,
// so no process is one and none has a bundle identifier, a localised name or a launch date. The one application it
// knows by bundle identifier is the terminal: "com.apple.Terminal" names the system's terminal emulator while it is
// installed, and opening a file with it runs `<terminal> -e <file>` in a new window. Addresses go to the desktop's
// opener (`<opener> <url>`).
//
// Both are started through `launchDetached`, not `Command::run`: a terminal window lives as long as the user keeps
// it, beyond any time limit, and nobody waits for it. They get the environment every agent child starts from
// (CLIAgent::baseEnvironment: no secret of this system, no vendor's API key, no VEYRA_SUBJECT_* variable), since a
// terminal script runs programs the user just downloaded; only a terminal opened for an agent (the open
// configuration's `agent`) keeps that agent's vendor's keys. A program that is missing or cannot be started fails
// the request (the completion's error, or false).
class LinuxWorkspace : public Workspace {
public:
    static constexpr const char* terminalBundleIdentifier = "com.apple.Terminal";

    // The fixed paths of the shipped programs; tests pass fake ones.
    explicit LinuxWorkspace(std::string terminal = "/usr/bin/x-terminal-emulator",
                            std::string opener = "/usr/bin/xdg-open")
        : terminal_(std::move(terminal)), opener_(std::move(opener)) {}

    std::vector<RunningApplication> runningApplications() const override { return {}; }
    std::optional<std::string> bundleIdentifier(int32_t) const override { return std::nullopt; }
    std::optional<std::string> urlForApplication(const std::string& bundleIdentifier) const override;
    // Completes before it returns, on the calling thread. Only the terminal can open files; any other application
    // fails with "no application at " + its path.
    void openFiles(const std::vector<std::string>& files, const std::string& application,
                   const OpenConfiguration& configuration, OpenCompletion completion) override;
    // Refuses a text that does not begin with a scheme (letters, digits, "+", "-" or "." after a first letter,
    // then ":"), so that no address is ever taken for an option of the opener.
    bool openURL(const std::string& url) override;

private:
    std::string terminal_;
    std::string opener_;
};

}  // namespace veyra
