#include "veyra-cli/CliContext.hpp"

#include <unistd.h>

#include "VeyraCore/Support/Command.hpp"
#include "VeyraMac/MacEnvironment.hpp"

namespace veyra::cli {

CliContext CliContext::standard(int argc, char** argv, char** environment, std::shared_ptr<const Platform> platform) {
    CliContext context;
    for (int index = 1; index < argc; ++index) context.arguments.emplace_back(argv[index]);
    context.environment = Command::environment(environment);
    context.standardOutputIsTerminal = ::isatty(1) == 1;
    context.platform = std::move(platform);
    context.agents = AgentSystem::current();
    context.agents.home = context.platform->home;
    context.agents.dataFolder = context.paths().applicationSupport().string();
    return context;
}

std::optional<std::string> CliContext::variable(const std::string& name) const {
    const auto found = environment.find(name);
    if (found == environment.end()) return std::nullopt;
    return found->second;
}

ScanEnvironment CliContext::standardScanEnvironment(const CliContext& context, const Settings& settings,
                                                    std::shared_ptr<ScanStore> store,
                                                    const PublisherDirectory& publishers, const std::string& locale) {
    return MacEnvironment::environment(settings, std::move(store), publishers, locale, std::nullopt, context.platform,
                                       context.agents);
}

}  // namespace veyra::cli
