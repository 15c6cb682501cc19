#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veyra {

// Which analyst answers. `auto_` stands for the raw value "auto" (a keyword in C++).
enum class EngineChoice { auto_, claudeAPI, claudeCode, codex, gemini, appleIntelligence, local, none };

std::string rawValue(EngineChoice engine);
// The case whose raw value equals the text exactly.
std::optional<EngineChoice> parseEngineChoice(std::string_view text);
// Every case, in declaration order.
const std::array<EngineChoice, 8>& allEngineChoices();
// The case whose analyst reports this identifier, tried in case order; `auto_` and `none` never match.
std::optional<EngineChoice> engineChoiceForAnalystID(std::string_view analystID);

// claudeCode, codex, gemini, appleIntelligence.
const std::array<EngineChoice, 4>& agentEngines();
// claudeCode, codex, gemini.
const std::array<EngineChoice, 3>& commandLineAgentEngines();

// "Automatic", "Claude API", "Claude Code", "Codex CLI", ...
std::string displayName(EngineChoice engine);
// The identifier the engine's analyst reports ("claude-api", "claude-code", ...); none for `auto_` and `none`.
std::optional<std::string> analystID(EngineChoice engine);
// Models offered for the engine; the first is the default.
const std::vector<std::string>& suggestedModels(EngineChoice engine);
std::optional<std::string> defaultModel(EngineChoice engine);
// True for appleIntelligence and local.
bool isOnDevice(EngineChoice engine);
// A human name for a model identifier ("claude-opus-5" -> "Claude Opus 5"); other texts come back unchanged.
std::string modelDisplayName(std::string_view modelID);

// The page for installing or troubleshooting the engine (the command-line agents only).
std::optional<std::string> installURL(EngineChoice engine);
// One-line commands and complete "/bin/sh" scripts that install the command-line agent or sign in to it, for a
// person watching a terminal window. Absent for every engine but the command-line agents.
std::optional<std::string> installCommand(EngineChoice engine);
std::optional<std::string> loginCommand(EngineChoice engine);
std::optional<std::string> loginScript(EngineChoice engine);
std::optional<std::string> installScript(EngineChoice engine);

}  // namespace veyra
