#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "VeyraCore/Support/Date.hpp"
#include "VeyraMac/Platform/SecurityFramework.hpp"
#include "VeyraMac/Platform/SignatureInfo.hpp"

namespace veyra {

// The cached signature reader that the checks, the platform tools and the launch-chain lookups share: one
// inspection per file, however many ask at once.
//
// Entries are keyed by the path exactly as given (no normalisation, no link resolution) and hold the file's stamp
// (modification date, device, inode, size and status-change date) read before the inspection began: a file
// replaced at the same path, even with its old modification date put back, has another stamp and is inspected
// again. The stamp is read again once the inspection is over, and an answer is stored only when the two are equal:
// a file whose stamp changed while it was inspected (another moved in, a folder on its path exchanged) may not be
// the file that was inspected, so its answer is the invalid record `changedWhileInspected` describes, and nothing
// is stored. Dates compare to the nanosecond. A request for a
// path whose inspection is already running for the same stamp joins it. Of two inspections of one path, the one
// that started later is kept whichever finishes last. Each inspection runs on a detached thread that shares
// ownership of the cache's state and of the Security framework, runs to its end whoever stops waiting, and stores
// its result. Storing the 65th entry empties the cache. Safe to call from any number of threads at once.
class SignatureCache {
public:
    static constexpr std::size_t capacity = 64;
    // The validation error of the answer for a file whose stamp changed while it was inspected (kind unknown, not
    // valid, nothing else read).
    static constexpr std::string_view changedWhileInspected = "the file changed while it was inspected";

    explicit SignatureCache(std::shared_ptr<SecurityFramework> security);

    // The signature of `path`, from the cache or from a new or running inspection. Never fails.
    SignatureInfo inspect(const std::string& path);
    // The same, but stops waiting when `stop` is requested, and then gives nothing.
    std::optional<SignatureInfo> inspect(const std::string& path, std::stop_token stop);

    // What tells one file at a path from another: its modification date, device, inode, size and status-change
    // date (links followed). A file whose attributes cannot be read has the earliest dates there are and zeros.
    struct Stamp {
        Date modified = Date::min();
        uint64_t device = 0;
        uint64_t inode = 0;
        int64_t size = 0;
        Date changed = Date::min();
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };
    static Stamp stamp(const std::string& path);

    // The modification date of the file at `path` to the nanosecond (links followed), or the earliest date
    // there is when it cannot be read.
    static Date modificationDate(const std::string& path);

    // How many entries the cache holds (finished inspections only).
    std::size_t count() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace veyra
