#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "VeyraCore/Support/Coding.hpp"
#include "VeyraCore/Support/Hashing.hpp"
#include "VeyraCore/Models/PermissionService.hpp"
#include "VeyraCore/Settings/AnalysisDepth.hpp"
#include "VeyraCore/Settings/EngineChoice.hpp"
#include "VeyraCore/Settings/Strictness.hpp"

namespace veyra {

// The user's configuration of the whole system. `Settings{}` holds the defaults; reading JSON takes the default
// for every key that is missing or null.
struct Settings {
    bool launchAtLogin = true;
    bool showNextToDialogs = true;
    // When false, a scan does not ask the analyst on its own.
    bool askModelAutomatically = true;
    // Absent: every service is enabled.
    std::optional<std::set<PermissionService>> enabledServices{};
    Strictness strictness = Strictness::standard;
    EngineChoice engine = EngineChoice::auto_;
    AnalysisDepth depth = AnalysisDepth::balanced;
    // The Claude API analyst is skipped once the month's spend reaches this.
    double monthlyBudgetUSD = 5.0;
    bool allowWebSearch = false;
    // Extra places to look for the agents' executables.
    std::optional<std::string> claudeCodePath{};
    std::optional<std::string> codexPath{};
    std::optional<std::string> geminiPath{};
    // Model per engine, keyed by the engine's raw value.
    std::map<std::string, std::string> engineModels{};
    std::string localModelURL = "http://127.0.0.1:11434";
    std::string localModelName = "llama3";
    // Only the local and on-device analysts may be asked.
    bool localOnly = false;
    bool virusTotalEnabled = false;
    int64_t historyRetentionDays = 90;
    bool debugPanel = false;
    bool onboardingCompleted = false;
    // Tool-call budget of a first analysis.
    int64_t maxToolCalls = 8;
    int64_t softTimeoutSeconds = 20;
    // Time limit of the Claude API analyst.
    int64_t hardTimeoutSeconds = 45;
    // A stored verdict younger than this many days ends a scan early.
    int64_t verdictCacheDays = 30;

    // True when enabledServices is absent or holds the service.
    bool isEnabled(PermissionService service) const;
    // The engineModels entry of the engine unless it is missing, empty or "custom"; else the engine's default model;
    // else the empty text.
    std::string model(EngineChoice forEngine) const;

    // Settings read from JSON bytes, or the given defaults when they cannot be read; `failure`, when given, then
    // receives why (the text may quote the bytes). Never throws.
    static Settings merging(const Settings& defaults, std::string_view bytes,
                            std::optional<std::string>* failure = nullptr);

    friend bool operator==(const Settings&, const Settings&) = default;
    std::size_t hash() const;

    // All keys, but the optional ones only when present.
    JSONValue toJSON(const CodingOptions& options = {}) const;
    // Every key is optional; a wrong type or an unknown enumeration text throws DecodingError.
    static Settings fromJSON(const JSONValue& value, const CodingOptions& options = {});
};

}  // namespace veyra

VEYRA_STD_HASH(veyra::Settings);
