#pragma once

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "VeyraCore/Models/PermissionService.hpp"
#include "VeyraCore/Models/Subject.hpp"
#include "VeyraCore/Store/UserDecision.hpp"
#include "VeyraCore/Support/Date.hpp"
#include "VeyraMac/Platform/Platform.hpp"
#include "VeyraMac/Watcher/TCCAuthEvent.hpp"

namespace veyra {

// What the user answered to a permission dialog, read from the privacy daemon's result lines in the system log
// during the half minute after the dialog was answered.
class TCCDecisionLookup {
public:
    using Duration = std::chrono::nanoseconds;

    // The answer and the request it was read from.
    struct Match {
        UserDecision decision = UserDecision::unknown;  // allowed or denied
        TCCAuthEvent event{};

        friend bool operator==(const Match&, const Match&) = default;
    };

    // The standard pauses after the first, immediate query: 1.5, 2, 3, 5, 8 and 12 seconds.
    static const std::vector<Duration>& lookSchedule();
    // How far before the dialog the query starts.
    static constexpr std::chrono::seconds lookBack{5};

    // Looks for the user's answer to the request of `service` (none at once for a service the privacy daemon does
    // not name: keychain, administrator rights, other) made by `subject` or shown as `requesterName`. Queries the
    // log since `since` minus the look-back at once, then after each pause of `looks`, until an answer is found.
    // `stop` only cuts pauses short: every query still runs. Found and not found are logged (category
    // "decision"). Never throws. `timeZone` (empty for the machine's) is the one the log tool writes its times in.
    static std::optional<Match> decision(const Platform& platform, PermissionService service,
                                         const std::optional<Subject>& subject, std::string_view requesterName,
                                         Date since, const std::vector<Duration>& looks, std::stop_token stop = {},
                                         const std::string& timeZone = {});
    // The same with the process-wide platform.
    static std::optional<Match> decision(PermissionService service, const std::optional<Subject>& subject,
                                         std::string_view requesterName, Date since,
                                         const std::vector<Duration>& looks, std::stop_token stop = {});

    // Among the user answers with a decision whose latest time (when known) is not before `since`: the last of
    // this service about the program (named by the subject, else by the requester name); else the last without a
    // service about the program. An answer that names no program is about none.
    static std::optional<TCCAuthEvent> match(const std::vector<TCCAuthEvent>& events, PermissionService service,
                                             const std::optional<Subject>& subject, std::string_view requesterName,
                                             Date since);
};

}  // namespace veyra
