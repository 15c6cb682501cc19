#include "VeyraCore/Parsing/PromptParser.hpp"
#include "VeyraCore/Support/PrintableText.hpp"
#include "veyra-cli/Cli.hpp"

namespace veyra::cli {

int parse(const CliContext& context, const std::vector<std::string>& words) {
    if (words.empty()) {
        usage(context);
        return 2;
    }
    const auto& title = words[0];
    const auto body = words.size() >= 2 ? std::optional<std::string>(words[1]) : std::nullopt;
    const auto result = PromptParser::builtin().parse(title, body);
    if (!result) {
        context.out.line("no pattern matched. Contribute this text as a fixture: see CONTRIBUTING.md");
        return 1;
    }
    // The dialog's words are another program's: printed with their control and direction characters visible.
    context.out.line("requester: " + printable(result->requester));
    context.out.line("service:   " + shortName(result->service) + " (" + rawValue(result->service) + ")");
    context.out.line("phrase:    " + printable(result->phrase));
    if (result->target) context.out.line("target:    " + printable(*result->target));
    context.out.line("pattern:   #" + std::to_string(result->patternIndex) + " (" + result->locale + ")");
    return 0;
}

}  // namespace veyra::cli
