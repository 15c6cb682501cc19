#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "VeyraCore/Settings/EngineChoice.hpp"
#include "VeyraCore/Support/Date.hpp"

namespace veyra {

// The desktop's workspace: the running applications, the installed ones by bundle identifier, and opening files
// and addresses with them.
class Workspace {
public:
    // How an application opens files: `activates` brings it to the front. `agent` names the command-line agent the
    // files install or sign in to: where the application is started with this process's environment (a terminal
    // emulator on Linux), it then keeps that agent's vendor's API keys (CLIAgent::vendorKeys), which every other
    // launch is denied.
    struct OpenConfiguration {
        bool activates = false;
        std::optional<EngineChoice> agent{};
    };
    // Called once an open request has ended: with the description of its error, or nothing when it succeeded.
    using OpenCompletion = std::function<void(const std::optional<std::string>& error)>;
    // One running application as the workspace lists it; each fact is absent when the workspace gives none.
    struct RunningApplication {
        int32_t pid = 0;
        std::optional<std::string> bundleIdentifier{};
        std::optional<std::string> localizedName{};
        std::optional<Date> launchDate{};

        friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
    };

    virtual ~Workspace() = default;

    // The running applications, in the workspace's own order; two may report the same pid. Safe to call from any
    // thread: a workspace that can only be read on the main thread goes there itself.
    virtual std::vector<RunningApplication> runningApplications() const = 0;

    // The bundle identifier of the running application with this process identifier; nothing when no running
    // application has it or the application has no identifier.
    virtual std::optional<std::string> bundleIdentifier(int32_t pid) const = 0;

    // Where the application with this bundle identifier lies; nothing when the system knows none.
    virtual std::optional<std::string> urlForApplication(const std::string& bundleIdentifier) const = 0;

    // Asks the application at `application` to open the files. Returns without waiting for the application;
    // `completion` is called once, on a thread of the workspace's choosing (possibly before this returns), when the
    // request has been carried out or has failed.
    virtual void openFiles(const std::vector<std::string>& files, const std::string& application,
                           const OpenConfiguration& configuration, OpenCompletion completion) = 0;

    // Asks the system to open an address (a settings page, a web page) with the application that handles its
    // scheme. Returns whether the request was accepted; what the application then does is not reported.
    virtual bool openURL(const std::string& url) = 0;
};

}  // namespace veyra
