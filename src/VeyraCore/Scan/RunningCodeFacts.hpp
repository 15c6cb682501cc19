#pragma once

#include <optional>
#include <string>

#include "VeyraCore/Support/Hashing.hpp"

namespace veyra {

// The code identity of a running process, compared with the file on disk that the scan examined.
struct RunningCodeFacts {
    bool valid = false;                      // the running code passes code-signature validation
    std::optional<bool> matchesDisk{};       // it is the file on disk; absent when they could not be compared
    std::optional<std::string> cdhash{};     // code-directory hash of the running code
    std::optional<std::string> diskCdhash{};  // code-directory hash of the file on disk
    std::optional<std::string> path{};       // path of the running code
    std::optional<std::string> error{};      // why the facts could not be read

    // Read without error and compared with the disk.
    bool isConclusive() const { return !error && matchesDisk.has_value(); }

    friend bool operator==(const RunningCodeFacts&, const RunningCodeFacts&) = default;
    std::size_t hash() const { return hashFields(valid, matchesDisk, cdhash, diskCdhash, path, error); }
};

}  // namespace veyra

VEYRA_STD_HASH(veyra::RunningCodeFacts);
