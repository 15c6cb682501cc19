#include "VeyraMac/Agents/AgentInstaller.hpp"

#include "VeyraCore/Settings/DefaultPaths.hpp"
#include "VeyraCore/Support/AppLog.hpp"
#include "VeyraCore/Support/AtomicFile.hpp"
#include "VeyraCore/Support/PrintableText.hpp"

namespace veyra {

void AgentInstaller::install(EngineChoice engine) { install(engine, *Platform::shared()); }

void AgentInstaller::install(EngineChoice engine, const Platform& platform) {
    const auto script = installScript(engine);
    if (!script) throw CommandError("no installer for " + displayName(engine));
    runInTerminal(*script, "install-" + rawValue(engine), "install " + displayName(engine),
                  engine, platform);
}

void AgentInstaller::signIn(EngineChoice engine) { signIn(engine, *Platform::shared()); }

void AgentInstaller::signIn(EngineChoice engine, const Platform& platform) {
    const auto script = loginScript(engine);
    if (!script) throw CommandError("no sign-in flow for " + displayName(engine));
    runInTerminal(*script, "signin-" + rawValue(engine), "sign in to " + displayName(engine),
                  engine, platform);
}

std::filesystem::path AgentInstaller::installersFolder(const Platform& platform) {
    return DefaultPaths::inHome("Veyra", platform.home).applicationSupport() / "installers";
}

void AgentInstaller::runInTerminal(const std::string& script, const std::string& name, const std::string& purpose,
                                   EngineChoice engine, const Platform& platform) {
    const auto folder = installersFolder(platform);
    createFolders(folder);
    const auto file = folder / (name + ".command");
    // Written with its final permissions (0755) in place, so the file is never there without them.
    writeFileAtomically(file, script, 0755);

    AppLog::shared().info("app", "opening Terminal to " + purpose);
    const auto terminal =
        platform.workspace->urlForApplication(terminalBundleIdentifier).value_or(terminalFallbackPath);
    // The request reports on a thread of the workspace's choosing; the log is safe from any thread.
    platform.workspace->openFiles({file.string()}, terminal, {.activates = true, .agent = engine},
                                  [](const std::optional<std::string>& error) {
                                      if (!error) return;
                                      AppLog::shared().error("app", "could not open Terminal: " + printable(*error));
                                  });
}

}  // namespace veyra
