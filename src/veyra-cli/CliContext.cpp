#include "veyra-cli/CliContext.hpp"

#include <unistd.h>

#include "VeyraCore/Settings/DefaultPaths.hpp"
#include "VeyraCore/Settings/EnvironmentSecretStore.hpp"

namespace veyra::cli {

CliContext CliContext::standard(int argc, char** argv, char** environment, std::shared_ptr<const Platform> platform) {
    CliContext context;
    for (int index = 1; index < argc; ++index) context.arguments.emplace_back(argv[index]);
    for (char** entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        context.environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    context.standardOutputIsTerminal = ::isatty(1) == 1;
    context.platform = std::move(platform);
    context.scanEnvironment = standardScanEnvironment;
    return context;
}

ScanEnvironment CliContext::standardScanEnvironment(const Platform& platform, const Settings& settings,
                                                    std::shared_ptr<ScanStore> store,
                                                    const PublisherDirectory& publishers, const std::string& locale) {
    return ScanEnvironment{
        .resolver = RequesterResolver(platform.processes, platform.applications),
        .collector = Collector({}, Collector::standardDerivations()),
        .analyst = nullptr,
        .toolHandlers = {},
        .store = std::move(store),
        .settings = settings,
        .publishers = publishers,
        .secrets = std::make_shared<EnvironmentSecretStore>(),
        .paths = std::make_shared<DefaultPaths>(DefaultPaths::inHome("Veyra", platform.home)),
        .locale = locale,
    };
}

}  // namespace veyra::cli
