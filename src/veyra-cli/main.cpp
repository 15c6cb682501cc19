#include "VeyraCore/Support/ExitSignals.hpp"
#include "VeyraCore/Support/ProcessPrivacy.hpp"
#include "VeyraMac/Platform/Platform.hpp"
#include "veyra-cli/Cli.hpp"

extern char** environ;

int main(int argc, char** argv) {
    // The agents and tools this program starts run as the user: none of them may read the keys in its environment.
    veyra::keepProcessPrivate();
    // Before any thread starts: a Ctrl-C leaves no agent or tool running.
    veyra::endChildrenOnExitSignals();
    const std::shared_ptr<const veyra::Platform> platform = veyra::Platform::makeLinux();
    veyra::Platform::setShared(platform);
    auto context = veyra::cli::CliContext::standard(argc, argv, environ, platform);
    return veyra::cli::run(context);
}
