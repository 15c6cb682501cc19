#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VeyraCore/Models/Subject.hpp"
#include "VeyraCore/Store/UserDecision.hpp"
#include "VeyraCore/Support/Date.hpp"
#include "VeyraCore/Support/Hashing.hpp"
#include "VeyraMac/Watcher/TCCAttribution.hpp"

namespace veyra {

// One permission request as the privacy daemon logged it, gathered from all of its "AUTHREQ_" lines (those that
// share its message identifier).
struct TCCAuthEvent {
    std::string msgID{};                       // the daemon's message identifier (digits and dots)
    std::optional<std::string> service{};      // "kTCCService" and the service's suffix
    std::optional<bool> preflight{};           // the context line's preflight flag
    std::vector<std::string> identifiers{};    // each process block's identifier, and subject lines, in line order
    std::vector<std::string> binaryPaths{};    // each process block's binary path, in line order
    std::optional<TCCAttribution> responsible{};  // the process the daemon holds responsible (attribution, else
                                                  // the prompting line)
    std::optional<TCCAttribution> accessing{};    // the process that accesses the resource
    std::optional<TCCAttribution> requesting{};   // the process that sent the request
    std::optional<int64_t> authValue{};        // the result line's authorisation value
    std::optional<int64_t> authReason{};       // the result line's authorisation reason
    bool prompted = false;                     // the user was shown a dialog
    std::optional<Date> timestamp{};           // time of the latest line whose time could be read
    int ignoredLines = 0;                      // lines whose process blocks break the daemon's grammar: they
                                               // count for the msgID, service and time, and name no process

    // The daemon's codes for `authReason` that this system reads.
    struct Reason {
        static constexpr int64_t userConsent = 2;
        static constexpr int64_t userSet = 3;
        static constexpr int64_t promptTimeout = 9;
    };

    // An answer the user gave: a result with reason 2 or 3, or a prompted request whose value is 0, 2 or 3.
    bool isUserAnswer() const;
    // Value 0: denied; 2 or 3: allowed; anything else, or no value: nothing.
    std::optional<UserDecision> decision() const;

    // Whether the request names the program: its bundle identifier among the identifiers (ignoring letter case),
    // or a binary path or identifier at or below its bundle path or path. An empty bundle identifier, path or
    // bundle path names nothing.
    bool names(const Subject& subject) const;
    // Whether the request names a program shown under `displayName` (ignoring letter case): an identifier equal to
    // it, ending in "." and it, or with it as last path component; or a binary path with it as last component.
    // An empty name is never named.
    bool names(std::string_view displayName) const;

    friend bool operator==(const TCCAuthEvent&, const TCCAuthEvent&) = default;
    std::size_t hash() const {
        return hashFields(msgID, service, preflight, identifiers, binaryPaths, responsible, accessing, requesting,
                          authValue, authReason, prompted, timestamp, ignoredLines);
    }
};

}  // namespace veyra

VEYRA_STD_HASH(veyra::TCCAuthEvent);
