#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "VeyraMac/Platform/SystemTools.hpp"

namespace veyra::inspect {

// How long one tool run may take: most tools 8 seconds; the attribute tools, lsof and the open-folder listing 10.
struct InspectTimeouts {
    std::chrono::nanoseconds standard = std::chrono::seconds(8);
    std::chrono::nanoseconds extended = std::chrono::seconds(10);
};

// Everything a run of veyra-inspect takes from the world. `main` builds the standard one; tests build their own with
// captured output, fake tools and short limits.
//
// The agent that runs the inspector controls its environment and its working folder, so the environment is read for
// the three subject variables alone: the tool paths come from the compiled-in tool table and the home folder and
// the login name from the user database, never from a variable.
struct InspectContext {
    using Sink = std::function<void(std::string_view)>;

    std::vector<std::string> arguments;               // the words after the program's own path
    std::map<std::string, std::string> environment;
    Sink out;                                         // standard output; every call is one write
    Sink err;                                         // standard error; every call is one write
    std::string home;                                 // the current user's home folder
    std::string userName;                             // the current user's login name
    std::string currentDirectory;                     // against which relative subject paths are read
    SystemTools tools = SystemTools::standard();      // only the paths are used
    InspectTimeouts timeouts{};

    // The context of the real process: its arguments without the program path, its environment, the standard
    // streams, the home folder and login name of the user it runs as, its working folder and the shipped tool table.
    static InspectContext standard(int argc, char** argv, char** environment);

    // A sink that writes each text to an open file descriptor with one write (repeated only for a partial write).
    static Sink fileDescriptor(int descriptor);
};

}  // namespace veyra::inspect
