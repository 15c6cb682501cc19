#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VeyraCore/Models/PermissionService.hpp"
#include "VeyraCore/Support/Date.hpp"
#include "VeyraMac/Platform/Platform.hpp"
#include "VeyraMac/Watcher/TCCAuthEvent.hpp"

namespace veyra {

// The one system-log query of the lookups: the privacy daemon's request lines from a start time on, read with the
// log tool of the platform's tool table (its path and its time limit) as newline-delimited JSON. Each run reads the
// whole window again.
class SystemLogQuery {
public:
    static constexpr std::string_view predicate =
        R"(process == "tccd" AND category == "access" AND eventMessage BEGINSWITH "AUTHREQ_")";
    static constexpr std::string_view startPattern = "yyyy-MM-dd HH:mm:ss";

    // The start time as the tool takes it: whole seconds in `timeZone` (empty for the machine's), so the tool may
    // return lines from up to a second before `start`.
    static std::string startText(Date start, const std::string& timeZone = {});
    // "show", "--start", the start text, "--predicate", the predicate, "--style", "ndjson".
    static std::vector<std::string> arguments(const std::string& startText);

    // The requests the log holds since the start text; nothing when the tool cannot be run, exits with another
    // status than 0 or runs out of time. Never throws.
    static std::optional<std::vector<TCCAuthEvent>> run(const Platform& platform, const std::string& startText,
                                                        const std::string& timeZone = {});

    // Pieces of the lookups' log lines, made printable: a service name without any "kTCCService" ("?" when
    // absent), and identifiers joined with "|".
    static std::string serviceInLine(const std::optional<std::string>& service);
    static std::string identifiersInLine(const std::vector<std::string>& identifiers);

    // Warns once in the lookup's log category when the request it chose (`chosen`), else the last one it read
    // (`events`), had a line ignored for breaking the daemon's grammar; writes nothing when none had.
    static void warnOfIgnoredLines(std::string_view category, PermissionService service, const TCCAuthEvent* chosen,
                                   const std::vector<TCCAuthEvent>& events);
};

}  // namespace veyra
