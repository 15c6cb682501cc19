#include "VeyraMac/Agents/AgentAuth.hpp"

#include <filesystem>

#include "VeyraCore/Analyst/CLIAgent.hpp"
#include "VeyraCore/Support/AsciiCase.hpp"
#include "VeyraCore/Support/Command.hpp"
#include "VeyraMac/Agents/CLIAgentEnvironment.hpp"
#include "VeyraMac/ClaudeCodeVerifier.hpp"

namespace veyra {
namespace {

// What a status command printed: standard output followed directly by standard error, in ASCII lower case.
// Nothing when the command could not be run; a run stopped at its time limit is judged on what it printed.
struct Status {
    std::string text;
    int32_t status = 0;
};

// `admit`, when given, is Command's: the child starts stopped and runs only once admitted.
std::optional<Status> runStatus(const std::string& executable, const std::vector<std::string>& arguments,
                                const AgentSystem& system, std::chrono::nanoseconds timeout,
                                const Command::Admission& admit = {}) {
    try {
        const auto output = Command::run(Command::Request{.executable = executable,
                                                          .arguments = arguments,
                                                          .timeout = timeout,
                                                          .environment = CLIAgentEnvironment::value(system),
                                                          .admit = admit},
                                         Command::Tuning{});
        return Status{.text = asciiLowercased(output.stdout + output.stderr), .status = output.status};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool contains(const std::string& text, std::string_view needle) { return text.find(needle) != std::string::npos; }

// Set and not empty.
bool present(const AgentSystem& system, const std::string& name) {
    const auto value = system.variable(name);
    return value && !value->empty();
}

// Whether the file lies at the home folder (without its trailing slashes) followed by `suffix`.
bool credentialFileExists(const Platform& platform, const std::string& suffix) {
    std::string home = platform.home;
    while (!home.empty() && home.back() == '/') home.pop_back();
    std::error_code error;
    return std::filesystem::exists(home + suffix, error);
}

std::optional<bool> claudeCode(const std::optional<std::string>& executable, const Platform& platform,
                               const AgentSystem& system, std::chrono::nanoseconds timeout) {
    // Any of Claude Code's own keys signs it in; its status command, which gets none of them, is asked only
    // when all are unset or empty.
    for (const auto& key : CLIAgent::vendorKeys(EngineChoice::claudeCode)) {
        if (present(system, key)) return true;
    }
    if (!executable) return std::nullopt;
    // Only a verified executable is run, at the very path that was verified, and admitted as the analyst's runs
    // are: the child, stopped before its first instruction, runs only when the program it runs and its command
    // line pass, whatever was swapped in at the path since.
    const auto trusted = ClaudeCodeVerifier::trustedPath(*executable, platform);
    if (!trusted) return std::nullopt;
    const auto admit = [&platform](int32_t pid, const std::vector<std::string>& commandLine) {
        return ClaudeCodeVerifier::isTrustedProcess(pid, commandLine, platform);
    };
    auto output = runStatus(*trusted, {"auth", "status"}, system, timeout, admit);
    if (!output) return std::nullopt;
    std::erase(output->text, ' ');
    const auto& text = output->text;
    if (contains(text, "\"loggedin\":false") || contains(text, "notloggedin") || contains(text, "notauthenticated"))
        return false;
    return contains(text, "\"loggedin\":true") || output->status == 0;
}

std::optional<bool> codex(const std::optional<std::string>& executable, const Platform& platform,
                          const AgentSystem& system, std::chrono::nanoseconds timeout) {
    if (present(system, "OPENAI_API_KEY")) return true;
    const auto credentials = [&] { return credentialFileExists(platform, "/.codex/auth.json"); };
    if (!executable) return credentials();
    const auto output = runStatus(*executable, {"login", "status"}, system, timeout);
    if (!output) return credentials();
    if (contains(output->text, "not logged in")) return false;
    if (contains(output->text, "logged in")) return true;
    return credentials();
}

std::optional<bool> gemini(const Platform& platform, const AgentSystem& system) {
    // A set but empty GEMINI_API_KEY hides GOOGLE_API_KEY.
    auto key = system.variable("GEMINI_API_KEY");
    if (!key) key = system.variable("GOOGLE_API_KEY");
    if (key && !key->empty()) return true;
    return credentialFileExists(platform, "/.gemini/oauth_creds.json");
}

}  // namespace

std::optional<bool> AgentAuth::isSignedIn(EngineChoice engine, const std::optional<std::string>& executable) {
    return isSignedIn(engine, executable, *Platform::shared(), AgentSystem::current());
}

std::optional<bool> AgentAuth::isSignedIn(EngineChoice engine, const std::optional<std::string>& executable,
                                          const Platform& platform, const AgentSystem& system,
                                          std::chrono::nanoseconds timeout) {
    switch (engine) {
        case EngineChoice::claudeCode: return claudeCode(executable, platform, system, timeout);
        case EngineChoice::codex: return codex(executable, platform, system, timeout);
        case EngineChoice::gemini: return gemini(platform, system);
        default: return std::nullopt;
    }
}

}  // namespace veyra
