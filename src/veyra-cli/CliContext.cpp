#include "veyra-cli/CliContext.hpp"

#include <unistd.h>

#include "VeyraCore/Settings/DefaultPaths.hpp"
#include "VeyraMac/Platform/MacApplicationFinder.hpp"
#include "VeyraMac/Platform/MacProcessInspector.hpp"

namespace veyra::cli {

CliContext CliContext::standard(int argc, char** argv, char** environment) {
    CliContext context;
    for (int index = 1; index < argc; ++index) context.arguments.emplace_back(argv[index]);
    for (char** entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        context.environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    context.standardOutputIsTerminal = ::isatty(1) == 1;
    context.home = DefaultPaths::currentHomeDirectory();
    context.processes = std::make_shared<MacProcessInspector>();
    context.finder = std::make_shared<MacApplicationFinder>();
    return context;
}

}  // namespace veyra::cli
