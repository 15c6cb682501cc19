#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VeyraCore/Analyst/AgentSystem.hpp"
#include "VeyraCore/Analyst/Analyst.hpp"
#include "VeyraCore/Evidence/Collector.hpp"
#include "VeyraCore/Publishers/PublisherDirectory.hpp"
#include "VeyraCore/Scan/ScanEnvironment.hpp"
#include "VeyraCore/Settings/EngineChoice.hpp"
#include "VeyraCore/Settings/LayeredSecretStore.hpp"
#include "VeyraCore/Settings/SecretStore.hpp"
#include "VeyraCore/Settings/Settings.hpp"
#include "VeyraCore/Store/ScanStore.hpp"
#include "VeyraMac/Platform/Platform.hpp"

// Everything a scan needs on this machine, assembled: the fifteen checks in their fixed order, the analyst chosen
// from the settings and from what is installed and trusted, the tools an analyst may call, and the secrets from the
// keychain first and the environment second. Nothing here fails and nothing is kept between calls.
//
// Each operation has a form on the process-wide platform and this process's agent system, and one taking both:
// the platform gives the operating system (signatures, processes, tools, the on-device model, the keychain, the
// home folder), the agent system where the command-line agents are looked for, the environment secrets are read
// from and the log of the analyst choice.
namespace veyra::MacEnvironment {

// The vendor's public address of the Claude API.
inline constexpr std::string_view claudeAPIBaseURL = "https://api.anthropic.com";

inline constexpr std::chrono::seconds claudeCodeTimeout{90};
inline constexpr std::chrono::seconds cliAgentTimeout{120};  // Codex and Gemini
inline constexpr std::chrono::seconds localModelTimeout{90};
// The Claude API's hard time-out is the settings' `hardTimeoutSeconds`, held to this range: a value below it is
// raised to it, one above it lowered to it.
inline constexpr std::chrono::seconds minimumClaudeAPITimeout{1};
inline constexpr std::chrono::seconds maximumClaudeAPITimeout{3600};

// New checks, in their run order: signer identity, signature integrity, Gatekeeper, revocation, file hash, official
// manifest, download origin, location, parent chain, persistence, declarations, entitlements, timestamps, and the
// two slow ones, network connections and VirusTotal. Dates are phrased in `locale` (English by default).
std::vector<Collector::Check> checks();
std::vector<Collector::Check> checks(std::shared_ptr<const Platform> platform, const std::string& locale);

// The keychain (under the product's bundle identifier), then the environment; writes go to the keychain only.
std::shared_ptr<LayeredSecretStore> secrets();
std::shared_ptr<LayeredSecretStore> secrets(const Platform& platform, const AgentSystem& agents);

// The one analyst a scan uses, by the settings' engine, local-only mode and what can be built; nothing when none
// can. An explicit Claude Code that fails signature verification is logged once (category "engine") and never run.
std::shared_ptr<Analyst> analyst(const Settings& settings, const SecretStore& secrets);
std::shared_ptr<Analyst> analyst(const Settings& settings, const SecretStore& secrets,
                                 std::shared_ptr<const Platform> platform, const AgentSystem& agents);

// The scan environment for the settings, with `engine`, when given, in place of the settings' own engine
// everywhere (the analyst choice, the tools and the environment's settings).
ScanEnvironment environment(const Settings& settings, std::shared_ptr<ScanStore> store,
                            const PublisherDirectory& publishers, const std::string& locale,
                            std::optional<EngineChoice> engine = std::nullopt);
ScanEnvironment environment(const Settings& settings, std::shared_ptr<ScanStore> store,
                            const PublisherDirectory& publishers, const std::string& locale,
                            std::optional<EngineChoice> engine, std::shared_ptr<const Platform> platform,
                            const AgentSystem& agents);

}  // namespace veyra::MacEnvironment
