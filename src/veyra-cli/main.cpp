#include "VeyraCore/Support/ExitSignals.hpp"
#include "VeyraMac/Platform/Platform.hpp"
#include "veyra-cli/Cli.hpp"

extern char** environ;

int main(int argc, char** argv) {
    // Before any thread starts: a Ctrl-C leaves no agent or tool running.
    veyra::endChildrenOnExitSignals();
    const std::shared_ptr<const veyra::Platform> platform = veyra::Platform::makeLinux();
    veyra::Platform::setShared(platform);
    auto context = veyra::cli::CliContext::standard(argc, argv, environ, platform);
    return veyra::cli::run(context);
}
