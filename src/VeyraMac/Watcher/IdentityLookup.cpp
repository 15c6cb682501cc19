/*
 * Finds which process the privacy daemon held responsible for a permission request by polling the
 * system log after a dialog appears. `attribution` fixes a start time once, at `since` minus the
 * look-back. Before each look it pauses for that entry of the schedule, then re-reads the whole
 * window since that start. It passes each complete read to `match`, and the first request with a
 * responsible pid ends the search. A success or failure line is written to the "identity"
 * category. The anonymous helpers only build the text of those lines.
 */
#include "VeyraMac/Watcher/IdentityLookup.hpp"

#include <algorithm>

#include "VeyraCore/Support/AppLog.hpp"
#include "VeyraCore/Support/Pause.hpp"
#include "VeyraCore/Support/PrintableText.hpp"
#include "VeyraMac/Watcher/SystemLogQuery.hpp"

namespace veyra {
namespace {

using namespace std::chrono_literals;

// With 10 requests, the failure line lists indices 4 to 9; with 3 requests, it lists all of them.
constexpr std::size_t kLastRequestsShown = 6;

// "msgID service responsible=pid ids=a|b"
std::string describe(const TCCAuthEvent& event) {
    // Requests in the failure list may lack a responsible process or pid, because only `match`
    // filters on them, so "-" stands in for the pid.
    const auto pid = event.responsible && event.responsible->pid ? std::to_string(*event.responsible->pid) : "-";
    return printable(event.msgID) + " " + SystemLogQuery::serviceInLine(event.service) + " responsible=" + pid +
           " ids=" + SystemLogQuery::identifiersInLine(event.identifiers);
}

std::string successLine(PermissionService service, const TCCAuthEvent& event, std::size_t look, long long ms) {
    // This is dereferenced without a check because it is only called with a request chosen by
    // `match`, which keeps only requests whose responsible process has a pid.
    const auto& responsible = *event.responsible;
    // The program prefers the binary path, then the identifier, then "?".
    const auto program = responsible.binaryPath ? printable(*responsible.binaryPath)
                         : responsible.identifier ? printable(*responsible.identifier)
                                                  : std::string("?");
    return shortName(service) + ": responsible pid " + std::to_string(*responsible.pid) + " " + program + " (msgID " +
           printable(event.msgID) + ", look " + std::to_string(look) + ", " + std::to_string(ms) + " ms)";
}

std::string failureLine(PermissionService service, const std::string& serviceName, std::size_t looks, long long ms,
                        const std::vector<TCCAuthEvent>& events) {
    auto line = shortName(service) + ": no attribution with a responsible pid in the system log after " +
                std::to_string(looks) + " looks over " + std::to_string(ms) + " ms · " + std::to_string(events.size()) +
                " requests since 10 s before the dialog";
    if (!events.empty()) {
        line += " · last: ";
        const auto first = events.size() - std::min(events.size(), kLastRequestsShown);
        for (auto index = first; index < events.size(); ++index) {
            if (index > first) line += " ; ";
            line += describe(events[index]);
        }
    }
    return line + " · service [" + serviceName + "]";
}

}  // namespace

const std::vector<IdentityLookup::Duration>& IdentityLookup::lookSchedule() {
    // The pauses alone add up to 17 s before the seventh look, not counting the time each query
    // takes.
    static const std::vector<Duration> schedule = {500ms, 1s, 1500ms, 2s, 3s, 4s, 5s};
    return schedule;
}

std::optional<TCCAuthEvent> IdentityLookup::attribution(PermissionService service, Date since,
                                                        const std::vector<Duration>& looks, std::stop_token stop) {
    // This passes no time zone, so log times are read in the machine's zone.
    return attribution(*Platform::shared(), service, since, looks, std::move(stop));
}

std::optional<TCCAuthEvent> IdentityLookup::attribution(const Platform& platform, PermissionService service, Date since,
                                                        const std::vector<Duration>& looks, std::stop_token stop,
                                                        const std::string& timeZone) {
    const auto serviceName = tccServiceName(service);
    // A service the daemon does not name returns at once, with no query and no log line.
    if (!serviceName) return std::nullopt;
    // `start` is computed once, so every look queries the same window and gets a full snapshot of
    // it.
    const Date start = since - lookBack;
    const auto startText = SystemLogQuery::startText(start, timeZone);
    // `began` is taken from the platform clock and only feeds the elapsed milliseconds in the log
    // lines.
    const Date began = platform.now();

    std::vector<TCCAuthEvent> events;
    std::size_t look = 0;
    for (const auto& wait : looks) {
        ++look;
        if (stop.stop_requested()) return std::nullopt;
        pause(wait, stop);  // cut short by a stop, the look still runs
        auto read = SystemLogQuery::run(platform, startText, timeZone);
        // A failed read keeps the previous snapshot, so the failure line reports the last
        // successful read.
        if (!read) continue;
        // Each read replaces the previous one instead of appending, because each read already
        // covers the whole window.
        events = std::move(*read);
        // Matching uses `start`, so requests the tool returns from up to a second before it are
        // dropped when their time is known.
        if (auto chosen = match(events, service, start)) {
            SystemLogQuery::warnOfIgnoredLines("identity", service, &*chosen, events);
            AppLog::shared().info("identity",
                                  successLine(service, *chosen, look, millisecondsBetween(began, platform.now())));
            return chosen;
        }
    }
    // If no read ever succeeded, `events` is empty and no warning is written.
    SystemLogQuery::warnOfIgnoredLines("identity", service, nullptr, events);
    // `looks.size()` counts every scheduled look, including those whose read failed.
    AppLog::shared().info("identity", failureLine(service, *serviceName, looks.size(),
                                                  millisecondsBetween(began, platform.now()), events));
    return std::nullopt;
}

std::optional<TCCAuthEvent> IdentityLookup::match(const std::vector<TCCAuthEvent>& events, PermissionService service,
                                                  Date since) {
    const auto serviceName = tccServiceName(service);
    if (!serviceName) return std::nullopt;
    // Two pointers record the last kept request and the last prompted one, so a single pass picks
    // the latest of each.
    const TCCAuthEvent* lastKept = nullptr;
    const TCCAuthEvent* lastPrompted = nullptr;
    for (const auto& event : events) {
        // A request without a service compares unequal to the name, so it is skipped.
        if (event.service != *serviceName || !event.responsible || !event.responsible->pid) continue;
        // A request whose time could not be read is kept as inside the window.
        if (event.timestamp && *event.timestamp < since) continue;
        lastKept = &event;
        if (event.prompted) lastPrompted = &event;
    }
    // For example, if kept requests are A (prompted) and then B (not prompted), A wins; if none
    // was prompted, B, the last kept request, is returned.
    if (lastPrompted) return *lastPrompted;
    if (lastKept) return *lastKept;
    return std::nullopt;
}

}  // namespace veyra
