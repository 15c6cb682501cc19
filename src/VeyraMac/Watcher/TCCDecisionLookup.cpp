/*
 * Polls the system log for the user's answer to a permission dialog about a given program.
 * `decision` runs one immediate look and then one after each scheduled pause. Each look re-reads
 * the window from `since` minus the look-back. `match` picks the last answer of the service that
 * names the program, and falls back to such an answer logged without a service. The first chosen
 * answer whose value maps to allowed or denied is logged and returned with its request. Otherwise
 * a failure line lists the services seen and up to five of the latest user answers of any program.
 */
#include "VeyraMac/Watcher/TCCDecisionLookup.hpp"

#include <algorithm>
#include <set>

#include "VeyraCore/Support/AppLog.hpp"
#include "VeyraCore/Support/Pause.hpp"
#include "VeyraCore/Support/PrintableText.hpp"
#include "VeyraMac/Watcher/SystemLogQuery.hpp"

namespace veyra {
namespace {

using namespace std::chrono_literals;

// With 7 answers, indices 2 to 6 are shown.
constexpr std::size_t kLastAnswersShown = 5;

// "-" marks a value the request did not carry.
std::string numberOrDash(const std::optional<int64_t>& value) { return value ? std::to_string(*value) : "-"; }

// "msgID service value=v reason=r ids=a|b"
std::string describe(const TCCAuthEvent& event) {
    return printable(event.msgID) + " " + SystemLogQuery::serviceInLine(event.service) +
           " value=" + numberOrDash(event.authValue) + " reason=" + numberOrDash(event.authReason) +
           " ids=" + SystemLogQuery::identifiersInLine(event.identifiers);
}

// "“Requester” service"
std::string lineStart(std::string_view requesterName, PermissionService service) {
    return "“" + printable(requesterName) + "” " + shortName(service);
}

std::string successLine(std::string_view requesterName, PermissionService service, UserDecision decision,
                        const TCCAuthEvent& event, std::size_t look) {
    // -1 is printed for an absent value or reason.
    return lineStart(requesterName, service) + ": " + rawValue(decision) + ", read from the system log (authValue " +
           std::to_string(event.authValue.value_or(-1)) + ", reason " + std::to_string(event.authReason.value_or(-1)) +
           ", service " + (event.service ? printable(*event.service) : "?") + ", msgID " + printable(event.msgID) +
           ", look " + std::to_string(look) + ")";
}

std::string failureLine(std::string_view requesterName, PermissionService service, std::size_t waits,
                        long long seconds, const std::vector<TCCAuthEvent>& events) {
    // The set removes duplicate services and sorts them by their full names before the prefix is
    // stripped.
    std::set<std::string> services;
    for (const auto& event : events) {
        if (event.service) services.insert(*event.service);
    }
    std::string serviceList;
    for (const auto& name : services) {
        if (!serviceList.empty()) serviceList += ", ";
        serviceList += SystemLogQuery::serviceInLine(name);
    }
    auto line = lineStart(requesterName, service) + ": no answer in the system log after " + std::to_string(waits) +
                " looks over " + std::to_string(seconds) + " s · " + std::to_string(events.size()) +
                " requests since the dialog, services [" + serviceList + "]";
    // These answers are not filtered by service or program, so the line shows what else the user
    // answered.
    std::vector<const TCCAuthEvent*> answers;
    for (const auto& event : events) {
        if (event.isUserAnswer()) answers.push_back(&event);
    }
    if (!answers.empty()) {
        line += " · user answers: ";
        const auto first = answers.size() - std::min(answers.size(), kLastAnswersShown);
        for (auto index = first; index < answers.size(); ++index) {
            if (index > first) line += " ; ";
            line += describe(*answers[index]);
        }
    }
    return line;
}

}  // namespace

const std::vector<TCCDecisionLookup::Duration>& TCCDecisionLookup::lookSchedule() {
    // The pauses add up to 31.5 s; with the leading immediate look, the lookup makes 7 looks.
    static const std::vector<Duration> schedule = {1500ms, 2s, 3s, 5s, 8s, 12s};
    return schedule;
}

std::optional<TCCDecisionLookup::Match> TCCDecisionLookup::decision(PermissionService service,
                                                                    const std::optional<Subject>& subject,
                                                                    std::string_view requesterName, Date since,
                                                                    const std::vector<Duration>& looks,
                                                                    std::stop_token stop) {
    return decision(*Platform::shared(), service, subject, requesterName, since, looks, std::move(stop));
}

std::optional<TCCDecisionLookup::Match> TCCDecisionLookup::decision(const Platform& platform, PermissionService service,
                                                                    const std::optional<Subject>& subject,
                                                                    std::string_view requesterName, Date since,
                                                                    const std::vector<Duration>& looks,
                                                                    std::stop_token stop, const std::string& timeZone) {
    // A service the daemon does not name returns at once, with no query and no log line.
    if (!tccServiceName(service)) return std::nullopt;
    const Date start = since - lookBack;
    const auto startText = SystemLogQuery::startText(start, timeZone);

    // The leading zero wait makes the first look immediate, so an answer already in the log is
    // found without delay, as look 1.
    std::vector<Duration> waits = {Duration::zero()};
    waits.insert(waits.end(), looks.begin(), looks.end());
    std::vector<TCCAuthEvent> events;
    std::size_t look = 0;
    // The stop is never checked here, so once it is requested the remaining looks run back to
    // back.
    for (const auto& wait : waits) {
        ++look;
        pause(wait, stop);  // a stop only shortens the pause: every query runs
        auto read = SystemLogQuery::run(platform, startText, timeZone);
        if (!read) continue;
        events = std::move(*read);
        auto chosen = match(events, service, subject, requesterName, start);
        // With no match the snapshot is kept, and the next look reads the window again.
        if (!chosen) continue;
        const auto decision = chosen->decision();
        // Value 0 maps to denied and values 2 and 3 to allowed; anything else moves on to the next
        // look.
        if (decision != UserDecision::allowed && decision != UserDecision::denied) continue;
        SystemLogQuery::warnOfIgnoredLines("decision", service, &*chosen, events);
        AppLog::shared().info("decision", successLine(requesterName, service, *decision, *chosen, look));
        return Match{.decision = *decision, .event = std::move(*chosen)};
    }
    // The seconds are counted from the dialog time `since`, truncated toward zero.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(platform.now() - since).count();
    SystemLogQuery::warnOfIgnoredLines("decision", service, nullptr, events);
    // `waits.size()` is one more than `looks.size()` because of the immediate look.
    AppLog::shared().info("decision", failureLine(requesterName, service, waits.size(), seconds, events));
    return std::nullopt;
}

std::optional<TCCAuthEvent> TCCDecisionLookup::match(const std::vector<TCCAuthEvent>& events, PermissionService service,
                                                     const std::optional<Subject>& subject,
                                                     std::string_view requesterName, Date since) {
    const auto serviceName = tccServiceName(service);
    if (!serviceName) return std::nullopt;
    // The request must name the subject when one is given, or the requester's name; an empty name
    // names nothing.
    const auto aboutTheProgram = [&](const TCCAuthEvent& event) {
        return (subject && event.names(*subject)) || event.names(requesterName);
    };
    // An answer that names no program is about none: it is never handed to a requester.
    const TCCAuthEvent* ofService = nullptr;       // the last answer of this service about the program
    const TCCAuthEvent* withoutService = nullptr;  // the last answer without a service about the program
    for (const auto& event : events) {
        // An answer needs value 0, 2 or 3 and either a user reason code or a prompt.
        const bool answer = event.authValue && (*event.authValue == 0 || *event.authValue == 2 || *event.authValue == 3) &&
                            (event.authReason == TCCAuthEvent::Reason::userConsent ||
                             event.authReason == TCCAuthEvent::Reason::userSet || event.prompted);
        // A request whose time could not be read is kept as inside the window.
        if (!answer || (event.timestamp && *event.timestamp < since)) continue;
        if (event.service == *serviceName) {
            if (aboutTheProgram(event)) ofService = &event;
        } else if (!event.service && aboutTheProgram(event)) {
            withoutService = &event;
        }
    }
    // For example, a service-less answer logged after one of the service still loses to it.
    if (ofService) return *ofService;
    if (withoutService) return *withoutService;
    return std::nullopt;
}

}  // namespace veyra
