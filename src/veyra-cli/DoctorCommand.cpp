#include <optional>
#include <string>

#include "VeyraCore/Analyst/ClaudeCodeAnalyst.hpp"
#include "VeyraCore/Analyst/CodexAnalyst.hpp"
#include "VeyraCore/Analyst/GeminiAnalyst.hpp"
#include "VeyraCore/Settings/AnalysisDepth.hpp"
#include "VeyraCore/Settings/EngineChoice.hpp"
#include "VeyraCore/Settings/SecretKey.hpp"
#include "VeyraCore/Support/AppLog.hpp"
#include "VeyraCore/Support/PrintableText.hpp"
#include "VeyraCore/Support/QuotedStart.hpp"
#include "VeyraMac/Analyst/AppleFoundationAnalyst.hpp"
#include "VeyraMac/ClaudeCodeVerifier.hpp"
#include "VeyraMac/MacEnvironment.hpp"
#include "VeyraMac/Platform/AccessibilityPermission.hpp"
#include "veyra-cli/Cli.hpp"

namespace veyra::cli {

namespace {

// One row of the report: the label padded to 17 characters and the value, written at once.
void row(const CliContext& context, std::string label, const std::string& value) {
    label.resize(17, ' ');
    context.out.line(label + value);
}

// The longest path a program can be opened by (macOS's PATH_MAX).
constexpr std::size_t longestRealPath = 1024;

// An agent's path as its row shows it: whole when it could be a real path; a longer one, which the settings can hold
// but no program has, by its start with its size, so that a megabyte in settings.json makes one short line.
std::string shownPath(const std::string& path) {
    if (path.size() <= longestRealPath) return printable(path);
    return quotedStart(path, "", printable);
}

// The found line of an agent: its path and its version, "?" when the version probe gave nothing.
std::string found(const std::string& path, const std::optional<std::string>& version) {
    return shownPath(path) + " \u00B7 " + (version ? printable(*version) : std::string("?"));
}

}  // namespace

int doctor(const CliContext& context) {
    const auto& platform = context.platform;
    const auto& agents = context.agents;
    const auto paths = context.paths();
    const auto settings = loadSettings(context, paths);
    const auto secrets = MacEnvironment::secrets(*platform, agents);

    row(context, "data:", printable(paths.applicationSupport().string()));
    const auto logRefused = AppLog::refusalAt(context.logFolder(), CliContext::logFileName);
    row(context, "log:", logRefused ? "off (" + logRefused->describe(platform->home) + ")"
                                    : std::string("~/Library/Logs/Veyra/veyra.log"));
    row(context, "engine setting:",
        rawValue(settings.engine) + ", depth " + rawValue(settings.depth) + " \u2192 " + modelID(settings.depth));

    // Claude Code is run for its version only once its signature has been verified, and then at the path that was
    // verified, verified once more immediately before the run: an executable that fails verification is never
    // started, not even with "--version".
    if (const auto path = settings.claudeCodePath ? settings.claudeCodePath : ClaudeCodeAnalyst::locate({}, agents)) {
        if (const auto trusted = ClaudeCodeVerifier::trustedPath(*path, *platform)) {
            const auto version = ClaudeCodeAnalyst::version(*trusted, agents, ClaudeCodeVerifier::verifier(platform));
            row(context, "claude code:", found(*path, version) + " \u00B7 signature verified (Anthropic)");
        } else {
            row(context, "claude code:", shownPath(*path) + " \u00B7 ? \u00B7 NOT verified");
        }
    } else {
        row(context, "claude code:", "not found");
    }

    if (const auto path = settings.codexPath ? settings.codexPath : CodexAnalyst::locate({}, agents)) {
        row(context, "codex cli:", found(*path, CodexAnalyst::version(*path, agents)));
    } else {
        row(context, "codex cli:", "not found");
    }

    if (const auto path = settings.geminiPath ? settings.geminiPath : GeminiAnalyst::locate({}, agents)) {
        row(context, "gemini cli:", found(*path, GeminiAnalyst::version(*path, agents)));
    } else {
        row(context, "gemini cli:", "not found");
    }

    row(context, "apple intel.:",
        AppleFoundationAnalyst::unavailabilityReason(*platform).value_or("available (on-device)"));
    row(context, "api key:", secrets->secret(SecretKey::anthropicAPIKey) ? "present" : "none");
    row(context, "virustotal key:", secrets->secret(SecretKey::virusTotalAPIKey) ? "present" : "none");

    const auto analyst = MacEnvironment::analyst(settings, *secrets, platform, agents);
    row(context, "active engine:", analyst ? analyst->id() : "none (evidence only)");

    row(context, "accessibility:",
        AccessibilityPermission::isGranted(*platform) ? "granted" : "not granted (the app cannot watch dialogs)");

    // A store that cannot be listed leaves the line out, without a word.
    std::optional<std::size_t> stored;
    try {
        stored = context.scanStore()->all().size();
    } catch (...) {
    }
    if (stored) row(context, "scans stored:", std::to_string(*stored));
    return 0;
}

}  // namespace veyra::cli
