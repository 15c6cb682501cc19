#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "VeyraCore/Publishers/PublisherDirectory.hpp"
#include "VeyraCore/Scan/ScanEnvironment.hpp"
#include "VeyraCore/Settings/Settings.hpp"
#include "VeyraCore/Store/ScanStore.hpp"
#include "VeyraMac/Platform/Platform.hpp"
#include "veyra-cli/Output.hpp"

namespace veyra::cli {

// Everything a run of veyra-cli takes from the world. `main` builds the standard one; tests build their own with
// captured output and a platform of fakes.
struct CliContext {
    // Builds the environment of one scan on the platform, from the run's effective settings, its history store
    // (null when nothing is stored), the publisher directory and the locale of the scan.
    using ScanEnvironmentFactory =
        std::function<ScanEnvironment(const Platform& platform, const Settings& settings,
                                      std::shared_ptr<ScanStore> store, const PublisherDirectory& publishers,
                                      const std::string& locale)>;

    // The words after the program's own path.
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    Output out = Output::fileDescriptor(1);
    Output err = Output::fileDescriptor(2);
    bool standardOutputIsTerminal = false;
    // The operating system: processes, installed applications, tools, the home folder and the clock. Commands
    // reach it only through this object.
    std::shared_ptr<const Platform> platform;
    // What the scan command calls, once per run, for its environment.
    ScanEnvironmentFactory scanEnvironment;

    // The one colour decision every line follows: a terminal on standard output and no NO_COLOR variable.
    bool color() const { return decideColor(environment, standardOutputIsTerminal); }
    // "error: " + message on standard error, one write.
    void error(std::string_view message) const { err.line("error: " + std::string(message)); }

    // The context of the real process: its arguments without the program path, its environment, the standard
    // streams, the given platform and `standardScanEnvironment`.
    static CliContext standard(int argc, char** argv, char** environment, std::shared_ptr<const Platform> platform);

    // The scan environment this build assembles: the resolver over the platform's process inspector and
    // application finder, a collector with no checks yet and the standard derivations, no analyst and no tools,
    // secrets from the process environment, and the data folders below the platform's home folder.
    static ScanEnvironment standardScanEnvironment(const Platform& platform, const Settings& settings,
                                                   std::shared_ptr<ScanStore> store,
                                                   const PublisherDirectory& publishers, const std::string& locale);
};

}  // namespace veyra::cli
