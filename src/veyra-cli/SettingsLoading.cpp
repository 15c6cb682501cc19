#include "VeyraCore/Settings/EnvironmentSecretStore.hpp"
#include "VeyraCore/Settings/IntegrityKey.hpp"
#include "VeyraCore/Settings/JSONFileSettingsStore.hpp"
#include "VeyraCore/Settings/SecretKey.hpp"
#include "veyra-cli/Cli.hpp"

namespace veyra::cli {

Settings loadSettings(const CliContext& context, const Paths& paths) {
    // The command line takes the signing key from its environment only: never from the keychain, and it never
    // makes one.
    const auto variable = environmentVariable(SecretKey::storeIntegrityKey);
    EnvironmentSecretStore environment([&](const std::string& name) -> std::optional<std::string> {
        if (name != variable) return std::nullopt;
        return context.variable(name);
    });
    const auto key = IntegrityKey::load(environment, false);
    // A key that is set but unusable must not switch the check off: whoever can write the settings could rely on it
    // to have them trusted unsigned.
    if (!key && context.variable(variable)) {
        context.err.line("warning: VEYRA_STORE_INTEGRITY_KEY is not a usable key; using default settings");
        return Settings{};
    }
    const JSONFileSettingsStore store(paths, FileIntegrity{.key = key});
    try {
        const auto checked = store.loadChecked();
        if (checked.state == IntegrityState::tampered) {
            context.err.line("warning: settings.json was changed outside Veyra; using defaults");
        }
        return checked.settings;
    } catch (...) {
        return Settings{};
    }
}

}  // namespace veyra::cli
