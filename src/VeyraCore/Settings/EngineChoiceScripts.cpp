// The terminal scripts that install a command-line agent or sign in to it.

#include "VeyraCore/Settings/EngineChoice.hpp"

namespace veyra {
namespace {

constexpr std::string_view kHomebrewSite = "https://brew.sh";

// The Claude Code installer comes from the vendor's own host over HTTPS only (redirects included) with TLS 1.2 or
// later; curl -f fails on an HTTP error. The whole script is downloaded into a private temporary file (mktemp,
// mode 0600) and run only when the download succeeded and the file is not empty: a transfer cut short runs nothing,
// where a pipe into the shell would run the half it had. The vendor is not known to publish a checksum, and one
// fetched from the same host would add nothing to the transport's own check. The file is removed however the step
// ends; a failure prints why and ends with status 1.
constexpr std::string_view kClaudeCodeInstallStep =
    "( f=$(mktemp) || exit 1; trap 'rm -f \"$f\"' EXIT; "
    "if curl --proto '=https' --tlsv1.2 -fsSL https://claude.ai/install.sh -o \"$f\" && [ -s \"$f\" ]; "
    "then bash \"$f\"; "
    "else printf 'The installer could not be downloaded whole, so nothing was run.\\n'; exit 1; fi )";

// Homebrew first, npm second; with neither, advice and a failing status.
std::string packageManagerBody(std::string_view brewPackage, std::string_view npmPackage) {
    std::string body;
    body += "if command -v brew >/dev/null 2>&1; then\n";
    body += "  brew install " + std::string(brewPackage) + "\n";
    body += "elif command -v npm >/dev/null 2>&1; then\n";
    body += "  npm install -g " + std::string(npmPackage) + "\n";
    body += "else\n";
    body += "  printf 'Neither Homebrew nor Node.js is installed. Install Homebrew from " + std::string(kHomebrewSite) +
            " and run this again.\\n'; false\n";
    body += "fi";
    return body;
}

std::optional<std::string> installBody(EngineChoice engine) {
    switch (engine) {
        case EngineChoice::claudeCode: return std::string(kClaudeCodeInstallStep);
        case EngineChoice::codex: return packageManagerBody("codex", "@openai/codex");
        case EngineChoice::gemini: return packageManagerBody("gemini-cli", "@google/gemini-cli");
        default: return std::nullopt;
    }
}

}  // namespace

std::optional<std::string> installCommand(EngineChoice engine) {
    switch (engine) {
        case EngineChoice::claudeCode: return std::string(kClaudeCodeInstallStep);
        case EngineChoice::codex: return "brew install codex";
        case EngineChoice::gemini: return "brew install gemini-cli";
        default: return std::nullopt;
    }
}

std::optional<std::string> loginCommand(EngineChoice engine) {
    switch (engine) {
        case EngineChoice::claudeCode: return "claude auth login";
        case EngineChoice::codex: return "codex login";
        case EngineChoice::gemini: return "gemini";
        default: return std::nullopt;
    }
}

std::optional<std::string> loginScript(EngineChoice engine) {
    const auto command = loginCommand(engine);
    const auto url = installURL(engine);
    if (!command || !url) return std::nullopt;
    const std::string name = displayName(engine);
    std::string script;
    script += "#!/bin/sh\n";
    script += "# Veyra: sign in to " + name + "\n";
    script += "printf '\\n\\033[1mVeyra \xe2\x86\x92 signing in to " + name + "\\033[0m\\n'\n";
    script += "printf 'Follow the prompts. If this fails, see: " + *url + "\\n\\n'\n";
    script += *command + "\n";
    script += "printf '\\n\\033[1mDone.\\033[0m Back in Veyra, " + name +
              " should now show as signed in. You can close this window.\\n'";
    return script;
}

std::optional<std::string> installScript(EngineChoice engine) {
    const auto body = installBody(engine);
    const auto url = installURL(engine);
    if (!body || !url) return std::nullopt;
    const std::string name = displayName(engine);
    std::string script;
    script += "#!/bin/sh\n";
    script += "# Veyra: install " + name + "\n";
    script += "# If this does not work, see " + *url + "\n";
    script += "printf '\\n\\033[1mVeyra \xe2\x86\x92 installing " + name + "\\033[0m\\n'\n";
    script += "printf 'If this fails, see: " + *url + "\\n\\n'\n";
    script += *body + "\n";
    script += "status=$?\n";
    script += "printf '\\n'\n";
    script += "if [ $status -eq 0 ]; then\n";
    script += "  printf '\\033[1mDone.\\033[0m Back in Veyra, pick " + name +
              " (or Automatic) under Settings \xe2\x86\x92 AI.\\n'\n";
    script += "else\n";
    script += "  printf '\\033[1mThe install did not finish (exit %s).\\033[0m See " + *url + "\\n' \"$status\"\n";
    script += "fi\n";
    script += "printf 'You can close this window.\\n'";
    return script;
}

}  // namespace veyra
