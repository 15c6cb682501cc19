/*
 * Assembles a scan's parts for this machine: a fixed list of checks, a layered secret store, the
 * chosen analyst and the tool handlers. analyst builds a short-lived Machine over the caller's
 * settings, secrets, platform and agents and asks it to choose; any exception during that choice
 * yields no analyst. environment first applies the engine override to a copy of the settings, then
 * builds one secret store that the analyst choice, the tool handlers and the returned environment
 * all share. Each public operation also has a form that fills in the process-wide platform and
 * agent system.
 */
#include "VeyraMac/MacEnvironment.hpp"

#include <algorithm>

#include "VeyraCore/Analyst/ClaudeAPIAnalyst.hpp"
#include "VeyraCore/Analyst/ClaudeCodeAnalyst.hpp"
#include "VeyraCore/Analyst/CodexAnalyst.hpp"
#include "VeyraCore/Analyst/GeminiAnalyst.hpp"
#include "VeyraCore/Analyst/LocalModelAnalyst.hpp"
#include "VeyraCore/Evidence/CoreTools.hpp"
#include "VeyraCore/Evidence/OfficialManifestCheck.hpp"
#include "VeyraCore/Evidence/Sha256Check.hpp"
#include "VeyraCore/Evidence/VirusTotalCheck.hpp"
#include "VeyraCore/Settings/DefaultPaths.hpp"
#include "VeyraCore/Settings/EnvironmentSecretStore.hpp"
#include "VeyraCore/Support/AppLog.hpp"
#include "VeyraCore/Support/HttpClient.hpp"
#include "VeyraCore/Support/PrintableText.hpp"
#include "VeyraMac/Analyst/AppleFoundationAnalyst.hpp"
#include "VeyraMac/Checks/DeclarationsCheck.hpp"
#include "VeyraMac/Checks/DownloadOriginCheck.hpp"
#include "VeyraMac/Checks/EntitlementsCheck.hpp"
#include "VeyraMac/Checks/GatekeeperCheck.hpp"
#include "VeyraMac/Checks/LocationCheck.hpp"
#include "VeyraMac/Checks/NetworkConnectionsCheck.hpp"
#include "VeyraMac/Checks/ParentChainCheck.hpp"
#include "VeyraMac/Checks/PersistenceCheck.hpp"
#include "VeyraMac/Checks/RevocationCheck.hpp"
#include "VeyraMac/Checks/SignatureIntegrityCheck.hpp"
#include "VeyraMac/Checks/SignerIdentityCheck.hpp"
#include "VeyraMac/Checks/TimestampsCheck.hpp"
#include "VeyraMac/ClaudeCodeVerifier.hpp"
#include "VeyraMac/MacTools.hpp"
#include "VeyraMac/Secrets/KeychainSecretStore.hpp"
#include "VeyraMac/VeyraMac.hpp"

namespace veyra::MacEnvironment {

namespace {

// What the analyst choice works with.
struct Machine {
    // References only: a Machine must not outlive the settings, secrets and agents it was built
    // over, which holds in analyst, where it lives for a single choose call.
    const Settings& settings;
    const SecretStore& secrets;
    std::shared_ptr<const Platform> platform;
    const AgentSystem& agents;

    // Claude Code at the verified path, or nothing; `logUntrusted` writes the one line of an untrusted explicit
    // choice. The path run is the resolved one that was verified, and each child started from it is verified
    // itself, stopped at its exec, before it runs.
    std::shared_ptr<Analyst> claudeCode(bool logUntrusted) const {
        // A path in the settings is used as given and skips locate; either way the result goes
        // through trustedPath before anything runs.
        const auto found = settings.claudeCodePath ? settings.claudeCodePath : ClaudeCodeAnalyst::locate({}, agents);
        if (!found) return nullptr;
        const auto trusted = ClaudeCodeVerifier::trustedPath(*found, *platform);
        if (!trusted) {
            // An explicit choice that fails calls this with true and then falls back to automatic,
            // which calls it again with false, so the error line is written once per choice.
            if (logUntrusted) {
                agents.logger().error("engine", "Claude Code at " + printable(*found) +
                                                    " failed signature verification; not running it");
            }
            return nullptr;
        }
        // The verifier closure goes to the analyst so that each child it starts is checked as a
        // stopped process, not only through this path.
        return std::make_shared<ClaudeCodeAnalyst>(*trusted, settings.model(EngineChoice::claudeCode),
                                                   claudeCodeTimeout, agents, ClaudeCodeVerifier::verifier(platform));
    }

    std::shared_ptr<Analyst> codex() const {
        // Unlike claudeCode, no signature test is applied to the located or configured path.
        const auto found = settings.codexPath ? settings.codexPath : CodexAnalyst::locate({}, agents);
        if (!found) return nullptr;
        return std::make_shared<CodexAnalyst>(*found, settings.model(EngineChoice::codex), cliAgentTimeout, agents);
    }

    std::shared_ptr<Analyst> gemini() const {
        const auto found = settings.geminiPath ? settings.geminiPath : GeminiAnalyst::locate({}, agents);
        if (!found) return nullptr;
        return std::make_shared<GeminiAnalyst>(*found, settings.model(EngineChoice::gemini), cliAgentTimeout, agents);
    }

    std::shared_ptr<Analyst> onDevice() const {
        if (!AppleFoundationAnalyst::isAvailable(*platform)) return nullptr;
        return std::make_shared<AppleFoundationAnalyst>(platform);
    }

    std::shared_ptr<Analyst> claudeAPI() const {
        const auto key = secrets.secret(SecretKey::anthropicAPIKey);
        if (!key) return nullptr;
        // Worked: hardTimeoutSeconds 0 gives 1 second, 7200 gives 3600, and 30 stays 30.
        const auto seconds = std::clamp<int64_t>(settings.hardTimeoutSeconds, minimumClaudeAPITimeout.count(),
                                                 maximumClaudeAPITimeout.count());
        return std::make_shared<ClaudeAPIAnalyst>(*key, std::string(claudeAPIBaseURL), std::chrono::seconds(seconds));
    }

    std::shared_ptr<Analyst> localModel() const {
        // A local model URL that does not parse leaves this engine out here, rather than letting
        // it fail later.
        if (!HttpAddress::parse(settings.localModelURL)) return nullptr;
        return std::make_shared<LocalModelAnalyst>(settings.localModelURL, settings.localModelName,
                                                   localModelTimeout);
    }

    std::shared_ptr<Analyst> automatic() const {
        // Fixed preference order; localModel never takes part, so a local model is used only when
        // chosen by name. Passing false keeps the fallback from logging an unverified agent.
        if (auto chosen = claudeCode(false)) return chosen;
        if (auto chosen = codex()) return chosen;
        if (auto chosen = gemini()) return chosen;
        if (auto chosen = onDevice()) return chosen;
        return claudeAPI();
    }

    std::shared_ptr<Analyst> explicitAnalyst() const {
        switch (settings.engine) {
            case EngineChoice::claudeAPI: return claudeAPI();
            case EngineChoice::claudeCode: return claudeCode(true);
            case EngineChoice::codex: return codex();
            case EngineChoice::gemini: return gemini();
            case EngineChoice::appleIntelligence: return onDevice();
            case EngineChoice::local: return localModel();
            // auto_ and none give nothing here; choose deals with them before it ever calls this.
            case EngineChoice::auto_:
            case EngineChoice::none: return nullptr;
        }
        // Reached only by a value outside the listed enumerators.
        return nullptr;
    }

    std::shared_ptr<Analyst> choose() const {
        const auto engine = settings.engine;
        // Local-only mode allows just the local model or the on-device model: any other engine,
        // auto_ included, is replaced by onDevice, and a local engine whose URL does not parse
        // gives nothing.
        if (settings.localOnly) {
            if (engine == EngineChoice::local) return explicitAnalyst();
            if (engine == EngineChoice::none) return nullptr;
            return onDevice();
        }
        switch (engine) {
            case EngineChoice::none: return nullptr;
            case EngineChoice::auto_: return automatic();
            case EngineChoice::claudeAPI:
            case EngineChoice::claudeCode:
            case EngineChoice::codex:
            case EngineChoice::gemini:
                // A named remote engine that cannot be built falls back to the automatic order.
                // For example, claudeCode with no verified executable but an API key in the
                // secrets ends with claudeAPI, unless codex, gemini or the on-device model is
                // found first.
                if (auto chosen = explicitAnalyst()) return chosen;
                return automatic();
            case EngineChoice::appleIntelligence:
            // These two never fall back: an unavailable on-device model or an unparsable local URL
            // leaves the scan with no analyst.
            case EngineChoice::local: return explicitAnalyst();
        }
        return nullptr;
    }
};

}  // namespace

// Dates default to English on the process-wide platform.
std::vector<Collector::Check> checks() { return checks(Platform::shared(), "en"); }

std::vector<Collector::Check> checks(std::shared_ptr<const Platform> platform, const std::string& locale) {
    // The list order is the order handed to the Collector; ParentChainCheck also takes the
    // platform's process inspector separately.
    return {
        std::make_shared<SignerIdentityCheck>(platform),
        std::make_shared<SignatureIntegrityCheck>(platform),
        std::make_shared<GatekeeperCheck>(platform),
        std::make_shared<RevocationCheck>(platform),
        std::make_shared<Sha256Check>(),
        std::make_shared<OfficialManifestCheck>(),
        std::make_shared<DownloadOriginCheck>(platform),
        std::make_shared<LocationCheck>(platform),
        std::make_shared<ParentChainCheck>(platform->processes, platform),
        std::make_shared<PersistenceCheck>(platform),
        std::make_shared<DeclarationsCheck>(),
        std::make_shared<EntitlementsCheck>(platform),
        std::make_shared<TimestampsCheck>(locale, platform),
        std::make_shared<NetworkConnectionsCheck>(platform),
        std::make_shared<VirusTotalCheck>(),
    };
}

std::shared_ptr<LayeredSecretStore> secrets() { return secrets(*Platform::shared(), AgentSystem::current()); }

std::shared_ptr<LayeredSecretStore> secrets(const Platform& platform, const AgentSystem& agents) {
    // The keychain store is listed first, so it answers before the environment. The lambda holds
    // its own copy of agents, so the environment store does not rely on the caller's reference
    // after this returns.
    return std::make_shared<LayeredSecretStore>(std::vector<std::shared_ptr<SecretStore>>{
        std::make_shared<KeychainSecretStore>(std::string(VeyraMac::bundleIdentifier), platform),
        std::make_shared<EnvironmentSecretStore>([agents](const std::string& name) { return agents.variable(name); }),
    });
}

std::shared_ptr<Analyst> analyst(const Settings& settings, const SecretStore& secrets) {
    return analyst(settings, secrets, Platform::shared(), AgentSystem::current());
}

std::shared_ptr<Analyst> analyst(const Settings& settings, const SecretStore& secrets,
                                 std::shared_ptr<const Platform> platform, const AgentSystem& agents) {
    try {
        // Machine is built and used within this one expression, so the references it holds stay
        // valid throughout choose.
        return Machine{settings, secrets, std::move(platform), agents}.choose();
    } catch (...) {
        return nullptr;  // the choice never fails: an analyst that cannot be built is absent
    }
}

ScanEnvironment environment(const Settings& settings, std::shared_ptr<ScanStore> store,
                            const PublisherDirectory& publishers, const std::string& locale,
                            std::optional<EngineChoice> engine) {
    return environment(settings, std::move(store), publishers, locale, engine, Platform::shared(),
                       AgentSystem::current());
}

ScanEnvironment environment(const Settings& settings, std::shared_ptr<ScanStore> store,
                            const PublisherDirectory& publishers, const std::string& locale,
                            std::optional<EngineChoice> engine, std::shared_ptr<const Platform> platform,
                            const AgentSystem& agents) {
    // The override goes into a copy, so the analyst choice, the tool handlers and the returned
    // settings all see the same engine while the caller's settings stay unchanged.
    Settings effective = settings;
    if (engine) effective.engine = *engine;
    // Built once; the same store backs the analyst's API key lookup, the core tools and the
    // environment's secrets member.
    std::shared_ptr<SecretStore> layered = secrets(*platform, agents);
    auto chosen = analyst(effective, *layered, platform, agents);

    // The handlers are rebuilt on each call, Mac tools first and then the core tools, with that
    // call's evidence; the subject argument is not used here. Publishers and effective are copied
    // into the closure, and the platform and store are held by shared pointer.
    auto toolHandlers = [platform, publishers, layered, effective](const std::optional<Subject>&,
                                                                   const std::vector<EvidenceItem>& evidence) {
        auto handlers = MacTools::handlers(platform->processes, platform);
        for (auto& handler : CoreTools::handlers(publishers, *layered, effective, evidence)) {
            handlers.push_back(std::move(handler));
        }
        return handlers;
    };

    // The collector gets its own checks list, built with the same platform and locale as the rest.
    return ScanEnvironment{
        .resolver = RequesterResolver(platform->processes, platform->applications),
        .collector = Collector(checks(platform, locale), Collector::standardDerivations()),
        .analyst = std::move(chosen),
        .toolHandlers = std::move(toolHandlers),
        .store = std::move(store),
        .settings = effective,
        .publishers = publishers,
        .secrets = layered,
        .paths = std::make_shared<DefaultPaths>(DefaultPaths::inHome("Veyra", platform->home)),
        .locale = locale,
    };
}

}  // namespace veyra::MacEnvironment
