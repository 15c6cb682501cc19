/*
 * Builds the context that a real veyra-inspect process runs with. It holds the command-line words
 * after the program path, the environment as a map, sinks on the standard streams, the account's
 * home folder and login name, and the working folder.
 */
#include "veyra-inspect/InspectContext.hpp"

#include <filesystem>
#include <unistd.h>

#include "VeyraCore/Settings/DefaultPaths.hpp"
#include "VeyraCore/Support/Command.hpp"
#include "VeyraCore/Support/FileDescriptor.hpp"

namespace veyra::inspect {

// The lambda captures the descriptor number by value, so the sink stays usable after this call
// returns.
InspectContext::Sink InspectContext::fileDescriptor(int descriptor) {
    return [descriptor](std::string_view text) { writeFully(descriptor, text); };
}

InspectContext InspectContext::standard(int argc, char** argv, char** environment) {
    InspectContext context;
    // Starting at 1 leaves out argv[0], the program's own path.
    for (int index = 1; index < argc; ++index) context.arguments.emplace_back(argv[index]);
    context.environment = Command::environment(environment);
    context.out = fileDescriptor(STDOUT_FILENO);
    context.err = fileDescriptor(STDERR_FILENO);
    // HOME is not consulted: whoever starts the inspector chooses its environment.
    context.home = DefaultPaths::accountHomeDirectory();
    context.userName = DefaultPaths::accountUserName();
    // This overload of current_path does not throw; when the working folder cannot be read it
    // returns an empty path, so currentDirectory is left empty.
    std::error_code error;
    context.currentDirectory = std::filesystem::current_path(error).string();
    return context;
}

}  // namespace veyra::inspect
