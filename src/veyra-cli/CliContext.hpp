#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VeyraCore/Analyst/AgentSystem.hpp"
#include "VeyraCore/Publishers/PublisherDirectory.hpp"
#include "VeyraCore/Scan/ScanEnvironment.hpp"
#include "VeyraCore/Settings/DefaultPaths.hpp"
#include "VeyraCore/Settings/Settings.hpp"
#include "VeyraCore/Store/JSONFileScanStore.hpp"
#include "VeyraCore/Store/ScanStore.hpp"
#include "VeyraCore/Support/Date.hpp"
#include "VeyraMac/Platform/Platform.hpp"
#include "veyra-cli/Output.hpp"

namespace veyra::cli {

// Everything a run of veyra-cli takes from the world. `main` builds the standard one; tests build their own with
// captured output, a platform of fakes and an agent machine of their own.
struct CliContext {
    // Builds the environment of one scan from the run's effective settings, its history store (null when nothing
    // is stored), the publisher directory and the locale of the scan.
    using ScanEnvironmentFactory =
        std::function<ScanEnvironment(const CliContext& context, const Settings& settings,
                                      std::shared_ptr<ScanStore> store, const PublisherDirectory& publishers,
                                      const std::string& locale)>;

    // The words after the program's own path.
    std::vector<std::string> arguments;
    // The environment the program was started with: the settings' signing key, the preferred language and the
    // formatting locale are read from it.
    std::map<std::string, std::string> environment;
    Output out = Output::fileDescriptor(1);
    Output err = Output::fileDescriptor(2);
    bool standardOutputIsTerminal = false;
    // The operating system: processes, installed applications, tools, signatures, the keychain, the home folder
    // and the clock. Commands reach it only through this object.
    std::shared_ptr<const Platform> platform;
    // Where the command-line agents are looked for, the environment their children and the secrets start from.
    AgentSystem agents{};
    // The ICU time zone in which dates are shown and months are bounded; empty for the machine's own.
    std::string timeZone{};
    // What the scan command calls, once per run, for its environment.
    ScanEnvironmentFactory scanEnvironment = standardScanEnvironment;

    // The one colour decision every line follows: a terminal on standard output and no NO_COLOR variable.
    bool color() const { return decideColor(environment, standardOutputIsTerminal); }
    // "error: " + message on standard error, one write.
    void error(std::string_view message) const { err.line("error: " + std::string(message)); }
    // A variable of `environment`; absent when it is not set.
    std::optional<std::string> variable(const std::string& name) const;
    // The platform's clock.
    Date now() const { return platform->now(); }
    // The data folders of "Veyra" below the platform's home folder.
    DefaultPaths paths() const { return DefaultPaths::inHome("Veyra", platform->home); }
    // The user's Library folder: the platform's home folder + "/Library".
    std::string libraryFolder() const { return platform->home + "/Library"; }
    // The log's folder, the Library folder + "/Logs/Veyra", and its file there.
    std::string logFolder() const { return libraryFolder() + "/Logs/Veyra"; }
    static constexpr const char* logFileName = "veyra.log";
    // The history store of `paths()`, on the platform's clock and the context's time zone.
    std::shared_ptr<JSONFileScanStore> scanStore() const {
        return std::make_shared<JSONFileScanStore>(
            paths(), JSONFileScanStore::Options{.now = platform->now, .timeZone = timeZone});
    }

    // The context of the real process: its arguments without the program path, its environment, the standard
    // streams, the given platform and this process's agent system.
    static CliContext standard(int argc, char** argv, char** environment, std::shared_ptr<const Platform> platform);

    // The scan environment this build assembles on the context's platform and agent system (the checks in their
    // order, the analyst the settings choose, the tools and the layered secrets), with no engine override.
    static ScanEnvironment standardScanEnvironment(const CliContext& context, const Settings& settings,
                                                   std::shared_ptr<ScanStore> store,
                                                   const PublisherDirectory& publishers, const std::string& locale);
};

}  // namespace veyra::cli
