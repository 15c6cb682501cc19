/*
 * Describes each engine choice: its raw text from one table, its display name, its analyst
 * identifier, its suggested models and default, whether it runs on the device, and its install
 * page. Engine groups are fixed static arrays. Lookups that return references point at
 * function-local statics, so the references stay valid for the rest of the program.
 */
#include "VeyraCore/Settings/EngineChoice.hpp"

#include "VeyraCore/Support/RawValues.hpp"

#include <algorithm>
#include <utility>

namespace veyra {

namespace {

// The table's order fixes allEngineChoices' order, and its size must match that array's 8.
constexpr RawValueTable<EngineChoice, 8> kTexts = {{
    {EngineChoice::auto_, "auto"},
    {EngineChoice::claudeAPI, "claudeAPI"},
    {EngineChoice::claudeCode, "claudeCode"},
    {EngineChoice::codex, "codex"},
    {EngineChoice::gemini, "gemini"},
    {EngineChoice::appleIntelligence, "appleIntelligence"},
    {EngineChoice::local, "local"},
    {EngineChoice::none, "none"},
}};

}  // namespace

std::string rawValue(EngineChoice engine) { return rawValueIn(kTexts, engine); }
std::optional<EngineChoice> parseEngineChoice(std::string_view text) { return parseRawValueIn(kTexts, text); }

const std::array<EngineChoice, 8>& allEngineChoices() {
    static constexpr auto cases = casesIn(kTexts);
    return cases;
}

// analystID returns an optional, and an empty optional never equals the text. So `auto_` and
// `none` never match, and the first case in table order that matches wins.
std::optional<EngineChoice> engineChoiceForAnalystID(std::string_view text) {
    for (auto engine : allEngineChoices()) {
        if (analystID(engine) == text) return engine;
    }
    return std::nullopt;
}

// Static constexpr, so every caller gets a reference to the same array.
const std::array<EngineChoice, 4>& agentEngines() {
    static constexpr std::array<EngineChoice, 4> engines = {EngineChoice::claudeCode, EngineChoice::codex,
                                                            EngineChoice::gemini, EngineChoice::appleIntelligence};
    return engines;
}

const std::array<EngineChoice, 3>& commandLineAgentEngines() {
    static constexpr std::array<EngineChoice, 3> engines = {EngineChoice::claudeCode, EngineChoice::codex,
                                                            EngineChoice::gemini};
    return engines;
}

std::string displayName(EngineChoice engine) {
    switch (engine) {
        case EngineChoice::auto_: return "Automatic";
        case EngineChoice::claudeAPI: return "Claude API";
        case EngineChoice::claudeCode: return "Claude Code";
        case EngineChoice::codex: return "Codex CLI";
        case EngineChoice::gemini: return "Gemini CLI";
        case EngineChoice::appleIntelligence: return "Apple Intelligence";
        case EngineChoice::local: return "Local model";
        case EngineChoice::none: return "None";
    }
    // Reached only for a value outside the named cases; the result is empty text.
    return {};
}

// `auto_` and `none` have no identifier because neither names a single analyst.
std::optional<std::string> analystID(EngineChoice engine) {
    switch (engine) {
        case EngineChoice::claudeAPI: return "claude-api";
        case EngineChoice::claudeCode: return "claude-code";
        case EngineChoice::codex: return "codex";
        case EngineChoice::gemini: return "gemini";
        case EngineChoice::appleIntelligence: return "apple";
        case EngineChoice::local: return "local";
        case EngineChoice::auto_:
        case EngineChoice::none: return std::nullopt;
    }
    return std::nullopt;
}

const std::vector<std::string>& suggestedModels(EngineChoice engine) {
    // Each list is built once, on the first call.
    static const std::vector<std::string> nothing;
    static const std::vector<std::string> claudeCode = {"claude-opus-5", "claude-fable-5-1", "claude-sonnet-5",
                                                        "claude-haiku-4-5"};
    static const std::vector<std::string> codex = {"gpt-5-codex", "gpt-5"};
    static const std::vector<std::string> gemini = {"gemini-2.5-pro", "gemini-2.5-flash"};
    static const std::vector<std::string> apple = {"on-device"};
    switch (engine) {
        case EngineChoice::claudeCode: return claudeCode;
        case EngineChoice::codex: return codex;
        case EngineChoice::gemini: return gemini;
        case EngineChoice::appleIntelligence: return apple;
        // claudeAPI, local, `auto_` and `none` get the shared empty list.
        default: return nothing;
    }
}

// The default is the first suggested model. Example: an engine with an empty list, such as local,
// gets none.
std::optional<std::string> defaultModel(EngineChoice engine) {
    const auto& models = suggestedModels(engine);
    if (models.empty()) return std::nullopt;
    return models.front();
}

bool isOnDevice(EngineChoice engine) {
    return engine == EngineChoice::appleIntelligence || engine == EngineChoice::local;
}

std::string modelDisplayName(std::string_view modelID) {
    // Linear search over nine pairs. Comparison is exact and case-sensitive.
    static const std::array<std::pair<std::string_view, std::string_view>, 9> names = {{
        {"claude-fable-5-1", "Claude Fable 5.1"},
        {"claude-opus-5", "Claude Opus 5"},
        {"claude-sonnet-5", "Claude Sonnet 5"},
        {"claude-haiku-4-5", "Claude Haiku 4.5"},
        {"gpt-5-codex", "GPT-5 Codex"},
        {"gpt-5", "GPT-5"},
        {"gemini-2.5-pro", "Gemini 2.5 Pro"},
        {"gemini-2.5-flash", "Gemini 2.5 Flash"},
        {"on-device", "On-device model"},
    }};
    auto found = std::find_if(names.begin(), names.end(), [&](const auto& entry) { return entry.first == modelID; });
    // An unknown identifier is returned as given; for example, "my-model" comes back as
    // "my-model".
    return std::string(found == names.end() ? modelID : found->second);
}

std::optional<std::string> installURL(EngineChoice engine) {
    switch (engine) {
        case EngineChoice::claudeCode: return "https://docs.anthropic.com/en/docs/claude-code/quickstart";
        case EngineChoice::codex: return "https://github.com/openai/codex";
        case EngineChoice::gemini: return "https://github.com/google-gemini/gemini-cli";
        // Only the three command-line agents have a page; every other engine gets none.
        default: return std::nullopt;
    }
}

}  // namespace veyra
