#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VeyraCore/Support/Error.hpp"
#include "VeyraCore/Support/PathText.hpp"
#include "veyra-inspect/InspectContext.hpp"

namespace veyra::inspect {

// A failure of the inspector itself: `run` writes "veyra-inspect: " + the description to standard error and ends
// with status 2.
class InspectFailure : public Error {
public:
    using Error::Error;
};

// The read-only inspector an AI agent may run on the program under review: one fixed subcommand, one fixed system
// tool (four for "attributes") with fixed arguments on the subject the environment names, the tool's output passed
// through. It writes nothing to disk and keeps no state.
struct Inspect {
    // The program under review, fixed once from the environment. Its paths are absolute, so no tool ever reads one
    // of them as an option.
    struct Subject {
        std::string path;               // an application bundle folder or a single executable file
        std::string executable;         // the Mach-O file otool examines; the path itself when none is usable
        std::optional<int32_t> pid;     // the running process; absent unless a positive number was given
        bool isBundle = false;          // path is a bundle, or a folder holding the list macOS reads in "Contents"

        friend bool operator==(const Subject&, const Subject&) = default;

        // From VEYRA_SUBJECT_PATH, VEYRA_SUBJECT_EXECUTABLE and VEYRA_SUBJECT_PID; relative paths are read against
        // the context's working folder. Throws InspectFailure on a bad environment.
        static Subject fromEnvironment(const InspectContext& context);
    };

    // The help text: a title line and one line per subcommand, no line feed after the last.
    static std::string usage();

    // Ends the run with the message: throws InspectFailure, which `run` reports with status 2.
    [[noreturn]] static void fail(std::string message);

    // Runs one subcommand (not "help") on the subject and gives the status to end with. Throws InspectFailure, and
    // CommandError when a tool cannot be started.
    static int32_t run(std::string_view subcommand, const Subject& subject, const InspectContext& context);

    // Runs one tool, passes its standard output (ending in a line feed) and standard error through and gives its
    // exit status; a time-out fails the run with "<tool> timed out".
    static int32_t emit(const std::string& tool, const std::vector<std::string>& arguments,
                        std::chrono::nanoseconds timeout, const InspectContext& context);

    // A text as the agent may see it, for it reaches a model: the home folder shown as "~" under both of its names
    // (as in the evidence bundle), then the login name where it stands as a whole word and the numeric id of
    // stat's "Uid:" field each shown as "(user)": "Uid: (    0/    root)" run as root gives
    // "Uid: (    (user)/    (user))".
    static std::string withoutUser(std::string_view text, const HomeFolder& home, std::string_view userName);

    // The folders under `home` in which lsof's name lines ("-F n") show open files, as "~" or "~/..." in ascending
    // order without duplicates; never a file name. Nothing when home is empty.
    static std::vector<std::string> openFolders(std::string_view lsofNames, std::string_view home);
};

// One run of veyra-inspect: checks the command line, reads the subject, runs the subcommand and writes what it has to
// say to the context's streams. Gives the status the process ends with; it never exits itself.
int run(const InspectContext& context);

}  // namespace veyra::inspect
