/*
 * Runs the Gemini command-line agent once per prompt, passed by -p, in a fresh scratch folder. It
 * returns the "response" string of the JSON the agent prints, or the whole standard output when
 * that is not JSON or has no such string. locate and version only pass the name "gemini" and the
 * gemini engine choice on to CLIAgent.
 */
#include "VeyraCore/Analyst/GeminiAnalyst.hpp"

#include "VeyraCore/Analyst/CLIAgent.hpp"

namespace veyra {

GeminiAnalyst::GeminiAnalyst(std::string executable, std::string model, std::chrono::nanoseconds hardTimeout,
                             AgentSystem system)
    : TranscriptAgentAnalyst("gemini", std::move(executable), std::move(model), hardTimeout, std::move(system)) {}

std::optional<std::string> GeminiAnalyst::locate(const std::vector<std::string>& extraPaths) {
    return locate(extraPaths, AgentSystem::current());
}

std::optional<std::string> GeminiAnalyst::locate(const std::vector<std::string>& extraPaths,
                                                 const AgentSystem& system) {
    return CLIAgent::locate({"gemini"}, extraPaths, system);
}

std::optional<std::string> GeminiAnalyst::version(const std::string& path) {
    return version(path, AgentSystem::current());
}

std::optional<std::string> GeminiAnalyst::version(const std::string& path, const AgentSystem& system) {
    return CLIAgent::version(path, system, EngineChoice::gemini);
}

std::string GeminiAnalyst::run(const std::string& prompt) const {
    std::vector<std::string> arguments = {"-p", prompt};
    if (!model().empty()) {
        arguments.push_back("-m");
        arguments.push_back(model());
    }
    const CLIAgent::RunFolder scratch(CLIAgent::scratchDirectory(system()));
    const auto output = CLIAgent::run(executable(), arguments, hardTimeout(), CLIAgent::environment(system(), EngineChoice::gemini),
                                      scratch.path(), CLIAgent::gemini);
    try {
        const auto value = JSONValue::parse(output.stdout);
        // The answer is taken only when the member exists and is a string; an object without it,
        // or with a number or object there, falls through to the raw output.
        if (const auto* response = value["response"]; response != nullptr && response->ifString() != nullptr) {
            return *response->ifString();
        }
    } catch (const Error&) {
        // Not JSON: the whole output is the answer.
    }
    return output.stdout;
}

}  // namespace veyra
