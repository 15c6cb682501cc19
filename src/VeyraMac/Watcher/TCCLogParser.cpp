#include "VeyraMac/Watcher/TCCLogParser.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <set>

#include "VeyraCore/Support/Graphemes.hpp"
#include "VeyraCore/Support/JSONValue.hpp"
#include "VeyraCore/Support/Regex.hpp"
#include "VeyraCore/Support/UnicodeText.hpp"
#include "VeyraMac/Watcher/LogDateFormat.hpp"

namespace veyra {
namespace {

constexpr std::string_view kMessagePrefix = "AUTHREQ_";

// The events being gathered: by message identifier, and the identifiers in the order first seen; and the events
// whose responsible process so far comes from a prompting line, which an attribution line's block replaces.
struct EventTable {
    std::map<std::string, TCCAuthEvent> events;
    std::vector<std::string> order;
    std::set<std::string> responsibleFromPrompting;

    std::vector<TCCAuthEvent> inOrder() && {
        std::vector<TCCAuthEvent> result;
        result.reserve(order.size());
        for (const auto& msgID : order) result.push_back(std::move(events.at(msgID)));
        return result;
    }
};

// The patterns, compiled once; a pattern that did not compile finds nothing.
struct Patterns {
    std::optional<Regex> msgID = Regex::compile("msgID=([0-9.]+)");
    std::optional<Regex> service = Regex::compile("service=(kTCCService[A-Za-z0-9_]+)");
    std::optional<Regex> preflight = Regex::compile("preflight=(yes|no|true|false)");
    std::optional<Regex> subject = Regex::compile("subject=([^,]+)");
    std::optional<Regex> authValue = Regex::compile("authValue=(\\d+)");
    std::optional<Regex> authReason = Regex::compile("authReason=(\\d+)");
    std::optional<Regex> block = Regex::compile("(responsible|accessing|requesting)=\\{TCCDProcess: ([^}]*)\\}");
    std::optional<Regex> promptingResponsible = Regex::compile("Resp:\\{TCCDProcess: ([^}]*)\\}");
    std::optional<Regex> field = Regex::compile("([a-z_]+)=(.*?)(?=, [a-z_]+=|$)");

    static const Patterns& shared() {
        static const Patterns patterns;
        return patterns;
    }
};

// Capture group 1 of every match, trimmed of spaces and tabs, in match order; matches without the group are
// skipped, values left empty by the trimming are kept.
std::vector<std::string> allMatches(const std::optional<Regex>& pattern, std::string_view text) {
    std::vector<std::string> results;
    if (!pattern) return results;
    for (const auto& match : pattern->allMatches(text)) {
        if (const auto group = match.group(1)) results.push_back(trimmingWhitespace(*group));
    }
    return results;
}

std::optional<std::string> firstMatch(const std::optional<Regex>& pattern, std::string_view text) {
    auto results = allMatches(pattern, text);
    if (results.empty()) return std::nullopt;
    return std::move(results.front());
}

// A decimal integer of ASCII digits, after one optional "+" or "-" when `allowSign`; nothing when the text is not
// one or the value does not fit.
template <class Integer>
std::optional<Integer> decimal(std::string_view text, bool allowSign) {
    std::string_view digits = text;
    if (allowSign && (digits.starts_with('+') || digits.starts_with('-'))) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    if (text.starts_with('+')) text.remove_prefix(1);
    Integer value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The fields of one "{TCCDProcess: ...}" body: each value runs to the next ", name=" or the end, trimmed; empty
// values are left out.
struct BlockFields {
    std::map<std::string, std::string> values;
    bool repeated = false;  // some field is named twice, which the daemon never writes
};

BlockFields attributionFields(std::string_view body) {
    BlockFields fields;
    const auto& pattern = Patterns::shared().field;
    if (!pattern) return fields;
    std::set<std::string> named;
    for (const auto& match : pattern->allMatches(body)) {
        const auto name = match.group(1);
        const auto value = match.group(2);
        if (!name || !value) continue;
        if (!named.insert(std::string(*name)).second) fields.repeated = true;
        auto trimmed = trimmingWhitespace(*value);
        if (trimmed.empty()) continue;
        fields.values.try_emplace(*name, std::move(trimmed));
    }
    return fields;
}

// The process one block body describes; nothing when the body names a field twice. The daemon names each field of
// a block once, so a second one can only come from a value, a path that spells out fields of its own
// (", binary_path=/Applications/Safari.app/...").
std::optional<TCCAttribution> attribution(std::string_view body) {
    auto read = attributionFields(body);
    if (read.repeated) return std::nullopt;
    auto& fields = read.values;
    const auto field = [&](const char* name) -> std::optional<std::string> {
        const auto found = fields.find(name);
        if (found == fields.end()) return std::nullopt;
        return std::move(found->second);
    };
    TCCAttribution process;
    if (const auto pid = fields.find("pid"); pid != fields.end()) process.pid = decimal<int32_t>(pid->second, true);
    process.identifier = field("identifier");
    process.binaryPath = field("binary_path");
    process.responsiblePath = field("responsible_path");
    return process;
}

struct RoleBlock {
    std::string role;
    TCCAttribution process;
};

// Every role block of one line, in line order; nothing when the blocks break the daemon's grammar. The daemon
// writes the responsible, accessing and requesting blocks in that order, each at most once, and names each field
// of a block once. A program chooses its own path, and a path may hold ", ", "=" and "}": a block repeated, out of
// order or with a field named twice is one a path wrote, and then no block of the line can be trusted.
std::optional<std::vector<RoleBlock>> attributionBlocks(std::string_view line) {
    static constexpr std::array<std::string_view, 3> roleOrder = {"responsible", "accessing", "requesting"};
    std::vector<RoleBlock> blocks;
    const auto& pattern = Patterns::shared().block;
    if (!pattern) return blocks;
    std::size_t nextRole = 0;  // the first role the next block may have
    for (const auto& match : pattern->allMatches(line)) {
        const auto role = match.group(1);
        const auto body = match.group(2);
        if (!role || !body) continue;
        const auto position = std::find(roleOrder.begin(), roleOrder.end(), *role) - roleOrder.begin();
        if (static_cast<std::size_t>(position) < nextRole) return std::nullopt;
        nextRole = static_cast<std::size_t>(position) + 1;
        auto process = attribution(*body);
        if (!process) return std::nullopt;
        blocks.push_back({std::string(*role), std::move(*process)});
    }
    return blocks;
}

// The request's identifier and path lists take a block's own identifier and binary path, nothing else of its line.
void addNames(TCCAuthEvent& event, const TCCAttribution& process) {
    if (process.identifier) event.identifiers.push_back(*process.identifier);
    if (process.binaryPath) event.binaryPaths.push_back(*process.binaryPath);
}

// Folds one message, with the time of its line when that could be read, into the table.
void apply(std::string_view message, const std::optional<Date>& timestamp, EventTable& table) {
    const auto& patterns = Patterns::shared();
    const auto msgID = firstMatch(patterns.msgID, message);
    if (!msgID) return;
    auto found = table.events.find(*msgID);
    if (found == table.events.end()) {
        found = table.events.emplace(*msgID, TCCAuthEvent{.msgID = *msgID}).first;
        table.order.push_back(*msgID);
    }
    TCCAuthEvent& event = found->second;
    if (timestamp) event.timestamp = timestamp;

    if (message.starts_with("AUTHREQ_CTX")) {
        event.service = firstMatch(patterns.service, message);
        if (const auto preflight = firstMatch(patterns.preflight, message)) {
            event.preflight = *preflight == "yes" || *preflight == "true";
        }
    } else if (message.starts_with("AUTHREQ_ATTRIBUTION")) {
        const auto read = attributionBlocks(message);
        if (!read) {
            ++event.ignoredLines;
            return;
        }
        const auto& blocks = *read;
        for (const auto& block : blocks) addNames(event, block.process);
        // The first block of each role wins, and a role once set stays; only a responsible process read from a
        // prompting line gives way to the attribution's.
        const auto take = [&](std::optional<TCCAttribution>& role, std::string_view name, bool replaceable) {
            if (role && !replaceable) return false;
            for (const auto& block : blocks) {
                if (block.role != name) continue;
                role = block.process;
                return true;
            }
            return false;
        };
        if (take(event.responsible, "responsible", table.responsibleFromPrompting.contains(*msgID))) {
            table.responsibleFromPrompting.erase(*msgID);
        }
        take(event.accessing, "accessing", false);
        take(event.requesting, "requesting", false);
    } else if (message.starts_with("AUTHREQ_SUBJECT")) {
        if (auto subject = firstMatch(patterns.subject, message)) event.identifiers.push_back(std::move(*subject));
    } else if (message.starts_with("AUTHREQ_RESULT")) {
        const auto number = [](const std::optional<std::string>& text) -> std::optional<int64_t> {
            return text ? decimal<int64_t>(*text, false) : std::nullopt;
        };
        event.authValue = number(firstMatch(patterns.authValue, message));
        event.authReason = number(firstMatch(patterns.authReason, message));
    } else if (message.starts_with("AUTHREQ_PROMPTING")) {
        event.prompted = true;
        if (!event.service) event.service = firstMatch(patterns.service, message);
        // An app asking for itself gets no responsible block in its attribution line; the prompting line's
        // "Resp:{TCCDProcess: ...}" names it then, until an attribution line's block arrives. A block naming a
        // field twice names no process.
        const auto body = firstMatch(patterns.promptingResponsible, message);
        if (!body) return;
        auto process = attribution(*body);
        if (!process) {
            ++event.ignoredLines;
            return;
        }
        if (event.responsible) return;
        if (!process->identifier && !process->pid && !process->binaryPath) return;
        addNames(event, *process);
        event.responsible = std::move(*process);
        table.responsibleFromPrompting.insert(*msgID);
    }
}

// Calls `line` for each non-empty line of the text.
template <class Visit>
void forEachLine(std::string_view text, Visit&& line) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        const auto current = text.substr(0, end);
        if (!current.empty()) line(current);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

}  // namespace

std::optional<Date> TCCLogParser::parseTimestamp(std::string_view text, const std::string& timeZone) {
    for (const auto pattern : timestampPatterns) {
        if (auto date = LogDateFormat::shared(pattern, timeZone)->parse(text)) return date;
    }
    return std::nullopt;
}

std::vector<TCCAuthEvent> TCCLogParser::eventsFromNDJSON(std::string_view text, const std::string& timeZone) {
    EventTable table;
    forEachLine(text, [&](std::string_view line) {
        JSONValue object;
        try {
            object = JSONValue::parse(line);
        } catch (...) {
            return;
        }
        if (!object.ifObject()) return;
        const auto* message = object["eventMessage"];
        if (!message || !message->ifString() || !message->ifString()->starts_with(kMessagePrefix)) return;
        std::optional<Date> timestamp;
        if (const auto* time = object["timestamp"]; time && time->ifString()) {
            timestamp = parseTimestamp(*time->ifString(), timeZone);
        }
        apply(*message->ifString(), timestamp, table);
    });
    return std::move(table).inOrder();
}

std::vector<TCCAuthEvent> TCCLogParser::eventsFromCompact(std::string_view text, const std::string& timeZone) {
    EventTable table;
    forEachLine(text, [&](std::string_view line) {
        const auto start = line.find(kMessagePrefix);
        if (start == std::string_view::npos) return;
        apply(line.substr(start), parseTimestamp(prefixGraphemes(line, 23), timeZone), table);
    });
    return std::move(table).inOrder();
}

}  // namespace veyra
