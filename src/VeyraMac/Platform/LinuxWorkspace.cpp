/*
 * Serves workspace requests with two external programs started detached: the terminal runs files
 * and the opener takes addresses. Both get the agent base environment, with the agent's keys added
 * only for files.
 */
#include "VeyraMac/Platform/LinuxWorkspace.hpp"

#include "VeyraCore/Analyst/CLIAgent.hpp"
#include "VeyraCore/Support/DetachedLaunch.hpp"
#include "VeyraCore/Support/ExecArguments.hpp"

namespace veyra {
namespace {

Command::Environment childEnvironment(std::optional<EngineChoice> agent = std::nullopt) {
    return CLIAgent::baseEnvironment(AgentSystem::current(), agent);
}

bool hasScheme(const std::string& url) {
    const auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!isLetter(url[0])) return false;
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = url[i];
        if (!isLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

}  // namespace

// Checked at each call, so uninstalling the terminal makes the lookup answer nothing.
std::optional<std::string> LinuxWorkspace::urlForApplication(const std::string& bundleIdentifier) const {
    if (bundleIdentifier != terminalBundleIdentifier) return std::nullopt;
    if (!isExecutableFile(terminal_)) return std::nullopt;
    return terminal_;
}

void LinuxWorkspace::openFiles(const std::vector<std::string>& files, const std::string& application,
                               const OpenConfiguration& configuration, OpenCompletion completion) {
    std::optional<std::string> error;
    // An exact string comparison, so the caller must pass the path `urlForApplication` returned.
    if (application != terminal_) {
        error = "no application at " + application;
    } else {
        try {
            const auto environment = childEnvironment(configuration.agent);
            // Each file gets its own terminal. If one launch throws, the earlier windows stay
            // open, the rest are not started and the error is reported.
            for (const auto& file : files) launchDetached(terminal_, {"-e", file}, environment);
        } catch (const Error& failure) {
            error = failure.description();
        }
    }
    if (completion) completion(error);
}

bool LinuxWorkspace::openURL(const std::string& url) {
    if (!hasScheme(url)) return false;
    try {
        // A failed launch gives false, just as a refused address does.
        launchDetached(opener_, {url}, childEnvironment());
        return true;
    } catch (const Error&) {
        return false;
    }
}

}  // namespace veyra
