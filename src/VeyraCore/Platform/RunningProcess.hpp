#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "VeyraCore/Support/Coding.hpp"
#include "VeyraCore/Support/Hashing.hpp"
#include "VeyraCore/Support/Date.hpp"

namespace veyra {

// A process on the machine, as the platform layer reports it.
struct RunningProcess {
    // What a platform layer knows of a process; `name` is derived from `path`.
    struct Fields {
        int32_t pid = 0;
        int32_t ppid = 0;
        std::string path{};
        std::optional<std::string> bundleID{};
        std::optional<std::string> localizedName{};
        bool isApplication = false;
        std::optional<Date> startedAt{};
    };

    int32_t pid = 0;
    int32_t ppid = 0;
    std::string path;                          // the executable's full path
    std::string name;                          // the last component of `path`
    std::optional<std::string> bundleID;       // for applications
    std::optional<std::string> localizedName;  // the application's name as the window system shows it
    bool isApplication = false;                // listed by the window system as a running application
    std::optional<Date> startedAt;

    RunningProcess() = default;
    // Takes the fields and sets `name` to the last component of the path (a trailing "/" ignored):
    //     RunningProcess({.pid = 42, .ppid = 1, .path = "/usr/bin/ssh"})
    explicit RunningProcess(Fields fields);

    JSONValue toJSON(const CodingOptions& options = {}) const;
    static RunningProcess fromJSON(const JSONValue& value, const CodingOptions& options = {});

    friend bool operator==(const RunningProcess&, const RunningProcess&) = default;
    std::size_t hash() const;
};

}  // namespace veyra

VEYRA_STD_HASH(veyra::RunningProcess);
