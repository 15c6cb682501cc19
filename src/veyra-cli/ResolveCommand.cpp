/*
 * Handles the resolve command. It hands the first word to a RequesterResolver built from the
 * platform's process and application sources. It then prints the identified subject as a labelled
 * block and lists every candidate with its strategy and confidence.
 */
#include "VeyraCore/Resolver/RequesterResolver.hpp"
#include "VeyraCore/Support/PrintableText.hpp"
#include "veyra-cli/Cli.hpp"

namespace veyra::cli {

// With no word it prints usage and returns 2. Words after the first are ignored, and 0 is returned
// whether or not a subject was identified.
int resolve(const CliContext& context, const std::vector<std::string>& words) {
    if (words.empty()) {
        usage(context);
        return 2;
    }
    const auto& platform = *context.platform;
    const auto result = RequesterResolver(platform.processes, platform.applications).resolve(words[0]);

    // Names, paths and identifiers come from the programs themselves: printed with their control and direction
    // characters visible, so that a file name cannot rewrite the line it is printed on.
    if (const auto& subject = result.subject) {
        // Absent optional fields print as "-", so every labelled line of the block is always
        // present.
        const auto orDash = [](const std::optional<std::string>& text) {
            return text ? printable(*text) : std::string("-");
        };
        context.out.write(printable(subject->displayName) + "\n" +                         //
                          "  path:     " + printable(subject->path) + "\n" +               //
                          "  bundle:   " + orDash(subject->bundlePath) + "\n" +            //
                          "  id:       " + orDash(subject->bundleID) + "\n" +              //
                          "  pid:      " + (subject->pid ? std::to_string(*subject->pid) : "-") + "\n" +
                          "  strategy: " + subject->resolver.strategy + " (" + rawValue(subject->resolver.confidence) +
                          ")\n");
    } else {
        context.out.line("not identified");
    }
    // Candidates are listed in both cases, after the subject block or after "not identified".
    for (const auto& candidate : result.candidates) {
        context.out.line("  candidate: " + printable(candidate.path) + " [" + candidate.strategy + ", " +
                         rawValue(candidate.confidence) + "]");
    }
    return 0;
}

}  // namespace veyra::cli
