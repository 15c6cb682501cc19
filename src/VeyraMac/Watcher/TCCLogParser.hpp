#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VeyraCore/Support/Date.hpp"
#include "VeyraMac/Watcher/TCCAuthEvent.hpp"

namespace veyra {

// Reads the privacy daemon's "AUTHREQ_" lines into one event per request. The lines of one request share a message
// identifier ("msgID="); each line adds what its kind carries:
//   AUTHREQ_CTX          the service and the preflight flag
//   AUTHREQ_ATTRIBUTION  the responsible, accessing and requesting processes, each with its identifier and
//                        binary path
//   AUTHREQ_SUBJECT      one more identifier
//   AUTHREQ_RESULT       the authorisation value and reason
//   AUTHREQ_PROMPTING    the user was shown a dialog; its "Resp:" process is the responsible one until an
//                        attribution line names another
// The daemon writes the blocks of a line in the order responsible, accessing, requesting, each at most once, and
// each field of a block once. A line whose blocks break that (a path can spell out fields and blocks of its own)
// names no process: it counts for its request's msgID, service and time, and in `ignoredLines`.
// Nothing here fails: what cannot be read is skipped, so bad input only gives fewer or emptier events. Events come
// in the order in which their message identifiers first appeared.
//
// Times that carry no zone of their own are read in `timeZone` (an ICU zone identifier; empty for the machine's).
class TCCLogParser {
public:
    // Newline-delimited JSON as the log tool writes it: one object a line, the message under "eventMessage" and
    // the time under "timestamp".
    static std::vector<TCCAuthEvent> eventsFromNDJSON(std::string_view text, const std::string& timeZone = {});
    // Plain lines whose first 23 characters are the time ("yyyy-MM-dd HH:mm:ss.SSS") and whose message starts at
    // the line's first "AUTHREQ_".
    static std::vector<TCCAuthEvent> eventsFromCompact(std::string_view text, const std::string& timeZone = {});
    // The first of `timestampPatterns` that reads the whole text.
    static std::optional<Date> parseTimestamp(std::string_view text, const std::string& timeZone = {});

    // The time forms of the log, tried in this order: microseconds with a zone offset (the tool's "timestamp"),
    // milliseconds with an offset, milliseconds in local time (the compact style).
    static constexpr std::array<std::string_view, 3> timestampPatterns = {
        "yyyy-MM-dd HH:mm:ss.SSSSSSZ", "yyyy-MM-dd HH:mm:ss.SSSZ", "yyyy-MM-dd HH:mm:ss.SSS"};
};

}  // namespace veyra
