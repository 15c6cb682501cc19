#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "VeyraCore/Platform/ApplicationFinder.hpp"
#include "VeyraCore/Platform/ProcessInspector.hpp"
#include "VeyraCore/Support/Date.hpp"
#include "veyra-cli/Output.hpp"

namespace veyra::cli {

// Everything a run of veyra-cli takes from the world. `main` builds the standard one; tests build their own with
// captured output and fake platform services.
struct CliContext {
    // The words after the program's own path.
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    Output out = Output::fileDescriptor(1);
    Output err = Output::fileDescriptor(2);
    bool standardOutputIsTerminal = false;
    std::string home;
    std::function<Date()> now = [] { return std::chrono::system_clock::now(); };
    // The platform's process listing and application search, as the resolve command uses them.
    std::shared_ptr<ProcessInspector> processes;
    std::shared_ptr<ApplicationFinder> finder;

    // The one colour decision every line follows: a terminal on standard output and no NO_COLOR variable.
    bool color() const { return decideColor(environment, standardOutputIsTerminal); }
    // "error: " + message on standard error, one write.
    void error(std::string_view message) const { err.line("error: " + std::string(message)); }

    // The context of the real process: its arguments without the program path, its environment, the standard
    // streams, the home folder and the platform's own process inspector and application finder.
    static CliContext standard(int argc, char** argv, char** environment);
};

}  // namespace veyra::cli
