#include "veyra-cli/Cli.hpp"

#include "VeyraCore/Models/PermissionService.hpp"
#include "VeyraCore/Support/Error.hpp"
#include "VeyraCore/Support/Joined.hpp"
#include "VeyraCore/Support/PrintableText.hpp"

namespace veyra::cli {

namespace {

constexpr int kFailure = 1;
constexpr int kUsage = 2;

int dispatch(CliContext& context) {
    if (context.arguments.empty()) {
        usage(context);
        return kUsage;
    }
    const auto& command = context.arguments.front();
    const std::vector<std::string> words(context.arguments.begin() + 1, context.arguments.end());
    if (command == "parse") return parse(context, words);
    if (command == "resolve") return resolve(context, words);
    if (command == "scan") return scan(context, words);
    if (command == "doctor") return doctor(context);
    if (command == "history") return history(context, words);
    if (command == "-h" || command == "--help" || command == "help") {
        usage(context);
        return 0;
    }
    context.error("unknown command: " + printable(command));
    usage(context);
    return kUsage;
}

}  // namespace

int run(CliContext& context) {
    int status = kFailure;
    try {
        status = dispatch(context);
    } catch (...) {
        // A failure's text may carry outside paths and names; shown as the other outside text is.
        context.error(printable(describe(std::current_exception())));
    }
    // What the command printed has to have reached standard output: a full disk or a file that cannot be written
    // fails the command, whatever it found, so that what is left there is never taken for its whole answer.
    if (const auto failure = context.out.finish()) {
        context.error("cannot write to standard output: " + *failure);
        if (status == 0) status = kFailure;
    }
    return status;
}

void usage(const CliContext& context) {
    std::string text =
        "veyra-cli – who is really asking?\n"
        "\n"
        "usage:\n"
        "  veyra-cli scan <path | requester name> [--service <name>] [--json] [--no-ai] [--no-store] "
        "[--engine auto|claudeCode|claudeAPI|codex|gemini|local] [--model <name>] [--depth fast|balanced|deep] "
        "[--locale <tag>] [--slow]\n"
        "  veyra-cli parse \"<dialog title>\" [\"<dialog body>\"]\n"
        "  veyra-cli resolve \"<requester name>\"\n"
        "  veyra-cli history [--limit N]\n"
        "  veyra-cli doctor\n"
        "\n"
        "services: ";
    std::vector<std::string> names;
    for (const auto service : allPermissionServices()) names.push_back(shortName(service));
    text += joined(names, ", ") + "\n";
    context.out.write(text);
}

}  // namespace veyra::cli
