#include "VeyraCore/Settings/EnvironmentSecretStore.hpp"
#include "VeyraCore/Settings/IntegrityKey.hpp"
#include "VeyraCore/Settings/JSONFileSettingsStore.hpp"
#include "VeyraCore/Settings/SecretKey.hpp"
#include "VeyraCore/Support/Error.hpp"
#include "VeyraCore/Support/PrintableText.hpp"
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
    // A file that is there but gives the defaults (not JSON, not settings, not readable) is said: the user's choices
    // in it are not in force. A missing file is no fault.
    const auto unread = [&](const std::string& reason) {
        context.err.line("warning: settings.json could not be read (" + printable(reason) + "); using defaults");
    };
    try {
        auto checked = store.loadChecked();
        if (checked.state == IntegrityState::tampered) {
            context.err.line("warning: settings.json was changed outside Veyra; using defaults");
        } else if (checked.undecodable) {
            unread(*checked.undecodable);
        }
        return std::move(checked.settings);
    } catch (...) {
        unread(describe(std::current_exception()));
        return Settings{};
    }
}

}  // namespace veyra::cli
