/*
 * Builds and runs the single log query both lookups share, and formats pieces of their log lines.
 * `startText` writes the start with a cached formatter for the pattern and zone. `run` calls the
 * platform's log tool with `arguments` and turns its NDJSON output into requests through
 * `TCCLogParser`. The remaining functions shape service names and identifiers, and warn about
 * requests whose lines were ignored.
 */
#include "VeyraMac/Watcher/SystemLogQuery.hpp"

#include "VeyraCore/Support/AppLog.hpp"
#include "VeyraCore/Support/Command.hpp"
#include "VeyraCore/Support/PrintableText.hpp"
#include "VeyraMac/Watcher/LogDateFormat.hpp"
#include "VeyraMac/Watcher/TCCLogParser.hpp"

namespace veyra {

std::string SystemLogQuery::startText(Date start, const std::string& timeZone) {
    // The formatter is cached per pattern and zone, so repeated lookups reuse one ICU formatter.
    return LogDateFormat::shared(startPattern, timeZone)->format(start);
}

std::vector<std::string> SystemLogQuery::arguments(const std::string& startText) {
    return {"show", "--start", startText, "--predicate", std::string(predicate), "--style", "ndjson"};
}

std::optional<std::vector<TCCAuthEvent>> SystemLogQuery::run(const Platform& platform, const std::string& startText,
                                                             const std::string& timeZone) {
    const auto& tool = platform.tools.log;
    try {
        // The tool's time limit comes from the platform's tool table.
        const auto output = Command::run(tool.path, arguments(startText), tool.timeout);
        if (!output.succeeded()) return std::nullopt;
        // The same zone the start text was written in is passed on, so the parser reads times on
        // the same clock.
        return TCCLogParser::eventsFromNDJSON(output.stdout, timeZone);
    } catch (...) {
        // Any exception from running the tool or parsing its output becomes an absent result.
        return std::nullopt;
    }
}

std::string SystemLogQuery::serviceInLine(const std::optional<std::string>& service) {
    if (!service) return "?";
    static constexpr std::string_view prefix = "kTCCService";
    std::string shortened;
    std::string_view rest = *service;
    // Every occurrence of the prefix is removed, not only a leading one; for example,
    // "kTCCServiceCamera" becomes "Camera".
    for (auto found = rest.find(prefix); found != std::string_view::npos; found = rest.find(prefix)) {
        shortened.append(rest.substr(0, found));
        rest.remove_prefix(found + prefix.size());
    }
    shortened.append(rest);
    return printable(shortened);
}

std::string SystemLogQuery::identifiersInLine(const std::vector<std::string>& identifiers) {
    std::string joined;
    for (std::size_t index = 0; index < identifiers.size(); ++index) {
        // For example, ["a", "b"] becomes "a|b", and an empty list becomes "".
        if (index > 0) joined += "|";
        joined += printable(identifiers[index]);
    }
    return joined;
}

void SystemLogQuery::warnOfIgnoredLines(std::string_view category, PermissionService service,
                                        const TCCAuthEvent* chosen, const std::vector<TCCAuthEvent>& events) {
    // The chosen request takes precedence when it had ignored lines; otherwise the latest read
    // request with ignored lines is named, and only one warning is written.
    const TCCAuthEvent* named = chosen && chosen->ignoredLines > 0 ? chosen : nullptr;
    for (auto event = events.rbegin(); !named && event != events.rend(); ++event) {
        if (event->ignoredLines > 0) named = &*event;
    }
    if (!named) return;
    AppLog::shared().warn(category, shortName(service) +
                                        ": a privacy-daemon line whose process blocks break the daemon's grammar was "
                                        "ignored (msgID " + printable(named->msgID) + ")");
}

}  // namespace veyra
