/*
 * Builds the AgentSystem for the running process and answers lookups against it. current() fills
 * in the home folder, the data folder inside it, a reader of the live environment, the user id and
 * the executable path. variable() reads a fresh copy of the environment on every call, and
 * logger() falls back to the shared log when none is set.
 */
#include "VeyraCore/Analyst/AgentSystem.hpp"

#include <filesystem>
#include <string_view>
#include <unistd.h>

#include "VeyraCore/Settings/DefaultPaths.hpp"
#include "VeyraCore/Support/AppLog.hpp"

extern char** environ;

namespace veyra {
namespace {

// Reads environ when it is called rather than when the process starts, so later changes to the
// environment are seen.
Command::Environment processEnvironment() { return Command::environment(environ); }

}  // namespace

AgentSystem AgentSystem::current() {
    AgentSystem system;
    system.home = DefaultPaths::currentHomeDirectory();
    system.dataFolder = DefaultPaths::inHome("Veyra", system.home).applicationSupport().string();
    system.environment = processEnvironment;
    system.uid = ::getuid();
    std::error_code error;
    // If the link cannot be read, or it gives a relative path, programPath stays absent. That
    // leaves no default folder in which to look for veyra-inspect.
    if (auto program = std::filesystem::read_symlink("/proc/self/exe", error); !error && program.is_absolute()) {
        system.programPath = program.string();
    }
    return system;
}

std::optional<std::string> AgentSystem::variable(const std::string& name) const {
    const auto environment = currentEnvironment();
    const auto found = environment.find(name);
    if (found == environment.end()) return std::nullopt;
    return found->second;
}

AppLog& AgentSystem::logger() const { return log != nullptr ? *log : AppLog::shared(); }

}  // namespace veyra
