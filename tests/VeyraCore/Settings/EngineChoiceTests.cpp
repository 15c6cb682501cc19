/*
 * Pins the fixed tables behind the engine, analysis-depth and strictness enums: raw values,
 * display names, analyst IDs, suggested models, install pages and the order of each full list.
 * Each table row is checked against every lookup function, so changing an enum value means
 * updating its row here and its place in the full list. Parsing is exact, so any other case or
 * spelling yields nullopt.
 */
#include <gtest/gtest.h>

#include "VeyraCore/Settings/AnalysisDepth.hpp"
#include "VeyraCore/Settings/EngineChoice.hpp"
#include "VeyraCore/Settings/Strictness.hpp"

namespace veyra {
namespace {

TEST(EngineChoice, RawValuesAndDerivedValues) {
    struct Row {
        EngineChoice engine;
        const char* raw;
        const char* display;
        std::optional<std::string> analyst;
        std::vector<std::string> models;
        bool onDevice;
    };
    // The rows are listed in the order allEngineChoices must return; the loop records that order
    // and compares it afterwards.
    const Row rows[] = {
        {EngineChoice::auto_, "auto", "Automatic", std::nullopt, {}, false},
        {EngineChoice::claudeAPI, "claudeAPI", "Claude API", "claude-api", {}, false},
        {EngineChoice::claudeCode, "claudeCode", "Claude Code", "claude-code",
         {"claude-opus-5", "claude-fable-5-1", "claude-sonnet-5", "claude-haiku-4-5"}, false},
        {EngineChoice::codex, "codex", "Codex CLI", "codex", {"gpt-5-codex", "gpt-5"}, false},
        {EngineChoice::gemini, "gemini", "Gemini CLI", "gemini", {"gemini-2.5-pro", "gemini-2.5-flash"}, false},
        {EngineChoice::appleIntelligence, "appleIntelligence", "Apple Intelligence", "apple", {"on-device"}, true},
        {EngineChoice::local, "local", "Local model", "local", {}, true},
        {EngineChoice::none, "none", "None", std::nullopt, {}, false},
    };
    std::vector<EngineChoice> order;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.raw);
        order.push_back(row.engine);
        EXPECT_EQ(rawValue(row.engine), row.raw);
        EXPECT_EQ(parseEngineChoice(row.raw), row.engine);
        EXPECT_EQ(displayName(row.engine), row.display);
        EXPECT_EQ(analystID(row.engine), row.analyst);
        EXPECT_EQ(suggestedModels(row.engine), row.models);
        // The default model is always the first suggested model, or nullopt when an engine
        // suggests none, as for the automatic, API, local and none choices.
        EXPECT_EQ(defaultModel(row.engine),
                  row.models.empty() ? std::nullopt : std::optional<std::string>(row.models.front()));
        EXPECT_EQ(isOnDevice(row.engine), row.onDevice);
    }
    EXPECT_EQ(std::vector<EngineChoice>(allEngineChoices().begin(), allEngineChoices().end()), order);
    // The agent list adds the on-device engine to the three command-line agents, keeping the order
    // of the full list.
    EXPECT_EQ(agentEngines(), (std::array<EngineChoice, 4>{EngineChoice::claudeCode, EngineChoice::codex,
                                                           EngineChoice::gemini, EngineChoice::appleIntelligence}));
    EXPECT_EQ(commandLineAgentEngines(),
              (std::array<EngineChoice, 3>{EngineChoice::claudeCode, EngineChoice::codex, EngineChoice::gemini}));
    // Parsing accepts only exact raw values, so a shortened name or a capitalized one is rejected.
    EXPECT_EQ(parseEngineChoice("claude"), std::nullopt);
    EXPECT_EQ(parseEngineChoice("Auto"), std::nullopt);
}

TEST(EngineChoice, FindsTheEngineOfAnAnalyst) {
    // Only engines with an analyst ID map back; the automatic and none choices have no ID, so
    // their raw values and the empty text find nothing.
    EXPECT_EQ(engineChoiceForAnalystID("apple"), EngineChoice::appleIntelligence);
    EXPECT_EQ(engineChoiceForAnalystID("claude-code"), EngineChoice::claudeCode);
    EXPECT_EQ(engineChoiceForAnalystID("auto"), std::nullopt);
    EXPECT_EQ(engineChoiceForAnalystID("none"), std::nullopt);
    EXPECT_EQ(engineChoiceForAnalystID(""), std::nullopt);
}

TEST(EngineChoice, NamesModelsExactly) {
    const std::pair<const char*, const char*> names[] = {
        {"claude-fable-5-1", "Claude Fable 5.1"}, {"claude-opus-5", "Claude Opus 5"},
        {"claude-sonnet-5", "Claude Sonnet 5"},   {"claude-haiku-4-5", "Claude Haiku 4.5"},
        {"gpt-5-codex", "GPT-5 Codex"},           {"gpt-5", "GPT-5"},
        {"gemini-2.5-pro", "Gemini 2.5 Pro"},     {"gemini-2.5-flash", "Gemini 2.5 Flash"},
        {"on-device", "On-device model"},         {"Claude-Opus-5", "Claude-Opus-5"},
        {"llama3", "llama3"},                     {"", ""},
    };
    // Known IDs get a fixed display name; any other text, including a differently cased known ID
    // and the empty string, comes back unchanged.
    for (const auto& [model, name] : names) EXPECT_EQ(modelDisplayName(model), name);
}

TEST(EngineChoice, InstallPagesOfTheCommandLineAgents) {
    for (auto engine : allEngineChoices()) {
        const auto url = installURL(engine);
        // Exactly the three command-line agents have an install page, and each must begin with
        // https; rfind at position 0 tests only the prefix.
        const bool agent = engine == EngineChoice::claudeCode || engine == EngineChoice::codex ||
                           engine == EngineChoice::gemini;
        EXPECT_EQ(url.has_value(), agent) << rawValue(engine);
        if (url) {
            EXPECT_EQ(url->rfind("https://", 0), 0u);
        }
    }
    EXPECT_TRUE(installURL(EngineChoice::claudeCode)->ends_with("/en/docs/claude-code/quickstart"));
    EXPECT_TRUE(installURL(EngineChoice::codex)->ends_with("/openai/codex"));
    EXPECT_TRUE(installURL(EngineChoice::gemini)->ends_with("/google-gemini/gemini-cli"));
}

TEST(AnalysisDepth, ModelsAndEfforts) {
    EXPECT_EQ(allAnalysisDepths(),
              (std::array<AnalysisDepth, 3>{AnalysisDepth::fast, AnalysisDepth::balanced, AnalysisDepth::deep}));
    // Each depth maps to one model ID and one effort level, rising together from fast to deep.
    const std::tuple<AnalysisDepth, const char*, const char*, const char*> rows[] = {
        {AnalysisDepth::fast, "fast", "claude-sonnet-5", "low"},
        {AnalysisDepth::balanced, "balanced", "claude-opus-5", "medium"},
        {AnalysisDepth::deep, "deep", "claude-fable-5-1", "high"},
    };
    for (const auto& [depth, raw, model, level] : rows) {
        EXPECT_EQ(rawValue(depth), raw);
        EXPECT_EQ(parseAnalysisDepth(raw), depth);
        EXPECT_EQ(modelID(depth), model);
        EXPECT_EQ(effort(depth), level);
    }
    EXPECT_EQ(parseAnalysisDepth("Deep"), std::nullopt);
}

TEST(Strictness, RawValues) {
    EXPECT_EQ(allStrictnesses(), (std::array<Strictness, 2>{Strictness::standard, Strictness::strict}));
    EXPECT_EQ(parseStrictness("strict"), Strictness::strict);
    EXPECT_EQ(rawValue(Strictness::standard), "standard");
    // An unknown raw value gives nullopt rather than falling back to standard.
    EXPECT_EQ(parseStrictness("lenient"), std::nullopt);
}

}  // namespace
}  // namespace veyra
