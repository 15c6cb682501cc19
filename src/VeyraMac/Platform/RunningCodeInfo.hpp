#pragma once

#include <optional>
#include <string>

#include "VeyraCore/Scan/RunningCodeFacts.hpp"
#include "VeyraCore/Support/Hashing.hpp"

namespace veyra {

// Whether a running process is validly signed code and the very program that a scan examined on disk.
struct RunningCodeInfo {
    bool valid = false;                      // the running code passed the dynamic validity check
    std::optional<std::string> path{};       // the file the running code was loaded from
    std::optional<std::string> cdhash{};     // the running code's code-directory hash, lower-case hex
    std::optional<std::string> diskCdhash{};  // the first code-directory hash of the file on disk
    std::optional<bool> matchesDisk{};       // the running hash is one of the file's; absent when undecided
    std::optional<std::string> error{};      // why the answer is incomplete

    // The same facts as identity confirmation takes them, field by field.
    RunningCodeFacts facts() const {
        return RunningCodeFacts{
            .valid = valid,
            .matchesDisk = matchesDisk,
            .cdhash = cdhash,
            .diskCdhash = diskCdhash,
            .path = path,
            .error = error,
        };
    }

    friend bool operator==(const RunningCodeInfo&, const RunningCodeInfo&) = default;
    std::size_t hash() const { return hashFields(valid, path, cdhash, diskCdhash, matchesDisk, error); }
};

}  // namespace veyra

VEYRA_STD_HASH(veyra::RunningCodeInfo);
