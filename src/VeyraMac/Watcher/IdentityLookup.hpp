#pragma once

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "VeyraCore/Models/PermissionService.hpp"
#include "VeyraCore/Support/Date.hpp"
#include "VeyraMac/Platform/Platform.hpp"
#include "VeyraMac/Watcher/TCCAuthEvent.hpp"

namespace veyra {

// Which process the privacy daemon holds responsible for the request behind a permission dialog, read from the
// system log in the seconds after the dialog appeared. The answer's responsible process
// (`responsible->identity()`) is what identity confirmation takes.
class IdentityLookup {
public:
    using Duration = std::chrono::nanoseconds;

    // The standard pauses, one before each look: 0.5, 1, 1.5, 2, 3, 4 and 5 seconds.
    static const std::vector<Duration>& lookSchedule();
    // How far before the dialog the query starts.
    static constexpr std::chrono::seconds lookBack{10};

    // Looks for the request of `service` (none at once for a service the privacy daemon does not name: keychain,
    // administrator rights, other). Before each look it pauses for that look's entry of `looks`, then reads the
    // log since `since` minus the look-back; the first request with a responsible pid ends the search. A pause cut
    // short by `stop` still looks; a stop seen before a pause ends the lookup with nothing and no log line.
    // Found and not found are logged (category "identity"). Never throws. `timeZone` (empty for the machine's)
    // is the one the log tool writes its times in.
    static std::optional<TCCAuthEvent> attribution(const Platform& platform, PermissionService service, Date since,
                                                   const std::vector<Duration>& looks, std::stop_token stop = {},
                                                   const std::string& timeZone = {});
    // The same with the process-wide platform.
    static std::optional<TCCAuthEvent> attribution(PermissionService service, Date since,
                                                   const std::vector<Duration>& looks, std::stop_token stop = {});

    // Among the requests of the service whose responsible process has a pid and whose latest time (when known) is
    // not before `since`, the last one the user was prompted for, else the last one.
    static std::optional<TCCAuthEvent> match(const std::vector<TCCAuthEvent>& events, PermissionService service,
                                             Date since);
};

}  // namespace veyra
