/*
 * Tests the Settings record: its defaults, decoding from JSON and encoding back, the model chosen
 * per engine, merging raw text over fallback settings, and equality with hashing. Decoding is
 * strict: a missing or null key takes its default and an unknown key is ignored, but one value of
 * the wrong type or an unknown raw value fails the whole record with DecodingError. kAllKeys lists
 * every key a fully set record encodes and is used to build and check whole records.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "VeyraCore/Settings/Settings.hpp"

namespace veyra {
namespace {

Settings decode(std::string_view text) { return Settings::fromJSON(JSONValue::parse(text)); }

// The 24 keys a fully set record encodes to, as the count check below confirms.
const char* const kAllKeys[] = {
    "launchAtLogin",      "showNextToDialogs", "askModelAutomatically", "enabledServices",    "strictness",
    "engine",             "depth",             "monthlyBudgetUSD",      "allowWebSearch",     "claudeCodePath",
    "codexPath",          "geminiPath",        "engineModels",          "localModelURL",      "localModelName",
    "localOnly",          "virusTotalEnabled", "historyRetentionDays",  "debugPanel",         "onboardingCompleted",
    "maxToolCalls",       "softTimeoutSeconds", "hardTimeoutSeconds",   "verdictCacheDays",
};

TEST(Settings, Defaults) {
    const Settings settings;
    EXPECT_TRUE(settings.launchAtLogin && settings.showNextToDialogs && settings.askModelAutomatically);
    EXPECT_EQ(settings.enabledServices, std::nullopt);
    EXPECT_EQ(settings.strictness, Strictness::standard);
    EXPECT_EQ(settings.engine, EngineChoice::auto_);
    EXPECT_EQ(settings.depth, AnalysisDepth::balanced);
    EXPECT_EQ(settings.monthlyBudgetUSD, 5.0);
    EXPECT_FALSE(settings.allowWebSearch || settings.localOnly || settings.virusTotalEnabled || settings.debugPanel ||
                 settings.onboardingCompleted);
    EXPECT_TRUE(settings.engineModels.empty());
    EXPECT_EQ(settings.localModelURL, "http://127.0.0.1:11434");
    EXPECT_EQ(settings.localModelName, "llama3");
    EXPECT_EQ(settings.historyRetentionDays, 90);
    EXPECT_EQ(settings.maxToolCalls, 8);
    EXPECT_EQ(settings.softTimeoutSeconds, 20);
    EXPECT_EQ(settings.hardTimeoutSeconds, 45);
    EXPECT_EQ(settings.verdictCacheDays, 30);
}

TEST(Settings, MissingOrNullKeysTakeTheirDefaults) {
    EXPECT_EQ(decode("{}"), Settings{});
    std::string allNull = "{";
    // Joins every key as null, adding a comma before each but the first; right after the opening
    // brace the length is 1, so the first key gets none.
    for (const char* key : kAllKeys) allNull += std::string(allNull.size() > 1 ? "," : "") + "\"" + key + "\":null";
    // An unknown key with any value is ignored.
    allNull += ",\"unknown\":[1,2]}";
    EXPECT_EQ(decode(allNull), Settings{});

    Settings deep;
    deep.depth = AnalysisDepth::deep;
    EXPECT_EQ(decode(R"({"depth":"deep"})"), deep);
}

TEST(Settings, AWrongValueFailsTheWholeRecord) {
    // Lowercase "camera" fails its whole list, while an exact duplicate is accepted in the set
    // test below.
    for (const char* bad : {
             R"({"engine":"claude"})",
             R"({"engine":"ClaudeCode"})",
             R"({"maxToolCalls":"8"})",
             R"({"maxToolCalls":8.5})",
             R"({"launchAtLogin":1})",
             R"({"monthlyBudgetUSD":"5"})",
             R"({"enabledServices":["Camera","camera"]})",
             R"({"enabledServices":"Camera"})",
             R"({"engineModels":{"codex":1}})",
             R"({"codexPath":42})",
             R"([])",
         }) {
        EXPECT_THROW(decode(bad), DecodingError) << bad;
    }
}

TEST(Settings, EncodesEveryKeyButTheAbsentOptionalOnes) {
    const auto json = Settings{}.toJSON();
    // The four optional keys are left out when unset, so the 24 known keys give 20 entries.
    EXPECT_EQ(json.ifObject()->size(), 20u);
    for (const char* absent : {"enabledServices", "claudeCodePath", "codexPath", "geminiPath"}) {
        EXPECT_EQ(json[absent], nullptr) << absent;
    }
    EXPECT_EQ(*json["engine"], JSONValue("auto"));

    Settings full;
    full.enabledServices = std::set<PermissionService>{PermissionService::camera, PermissionService::microphone};
    full.claudeCodePath = "/opt/claude";
    // An empty path still counts as set and is encoded, so with all four optional keys present the
    // count is 24.
    full.codexPath = "";
    full.geminiPath = "/g";
    full.engineModels = {{"codex", "gpt-5"}};
    full.monthlyBudgetUSD = 12.5;
    full.engine = EngineChoice::codex;
    full.strictness = Strictness::strict;
    full.maxToolCalls = 3;
    const auto encoded = full.toJSON();
    EXPECT_EQ(encoded.ifObject()->size(), 24u);
    for (const char* key : kAllKeys) EXPECT_NE(encoded[key], nullptr) << key;
    EXPECT_EQ(Settings::fromJSON(encoded), full);
    // Decoding must also read back the pretty, slash-escaped form.
    EXPECT_EQ(Settings::fromJSON(JSONValue::parse(encodeRecord(full, {.pretty = true, .escapeSlashes = true}))), full);
}

TEST(Settings, EnabledServicesAreASet) {
    // Duplicates collapse and order is ignored, so both lists give the same set.
    auto settings = decode(R"({"enabledServices":["Microphone","Camera","Camera"]})");
    EXPECT_EQ(settings, decode(R"({"enabledServices":["Camera","Microphone"]})"));
    EXPECT_TRUE(settings.isEnabled(PermissionService::camera));
    EXPECT_FALSE(settings.isEnabled(PermissionService::photos));

    const auto none = decode(R"({"enabledServices":[]})");
    // An absent set, as in the defaults, enables every service, while an empty set enables none;
    // the two records differ and hash differently.
    const Settings all;
    for (auto service : allPermissionServices()) {
        EXPECT_FALSE(none.isEnabled(service));
        EXPECT_TRUE(all.isEnabled(service));
    }
    EXPECT_NE(none, all);
    EXPECT_NE(none.hash(), all.hash());
}

TEST(Settings, ModelPerEngine) {
    Settings settings;
    // The model falls back to the engine's default model, or the empty text when it has none;
    // "custom" and the empty text do not replace it, while "Custom" does.
    EXPECT_EQ(settings.model(EngineChoice::codex), "gpt-5-codex");
    for (const char* unusable : {"custom", ""}) {
        settings.engineModels["codex"] = unusable;
        EXPECT_EQ(settings.model(EngineChoice::codex), "gpt-5-codex");
    }
    settings.engineModels["codex"] = "Custom";
    EXPECT_EQ(settings.model(EngineChoice::codex), "Custom");
    EXPECT_EQ(settings.model(EngineChoice::claudeAPI), "");
    EXPECT_EQ(settings.model(EngineChoice::auto_), "");
    // An override is used even for an engine without suggested models.
    settings.engineModels["claudeAPI"] = "claude-opus-5";
    EXPECT_EQ(settings.model(EngineChoice::claudeAPI), "claude-opus-5");
    EXPECT_EQ(settings.model(EngineChoice::appleIntelligence), "on-device");
}

TEST(Settings, MergingFallsBackToTheGivenDefaults) {
    Settings fallback;
    fallback.localOnly = true;
    // Text that fails to parse or decode gives the fallback whole, but "{}" gives the plain
    // defaults, since missing keys take Settings defaults rather than the fallback's values.
    EXPECT_EQ(Settings::merging(fallback, "not json"), fallback);
    EXPECT_EQ(Settings::merging(fallback, R"({"engine":"claude"})"), fallback);
    EXPECT_EQ(Settings::merging(fallback, "{}"), Settings{});
    EXPECT_EQ(Settings::merging(fallback, R"({"localOnly":true,"maxToolCalls":2})").maxToolCalls, 2);
}

TEST(Settings, EqualValuesHashAlike) {
    Settings a;
    Settings b;
    a.engineModels = {{"x", "1"}, {"y", "2"}};
    // Insertion order does not matter: equal maps make equal records and equal hashes, and one
    // changed field breaks equality.
    b.engineModels = {{"y", "2"}, {"x", "1"}};
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<Settings>{}(a), std::hash<Settings>{}(b));
    b.verdictCacheDays = 31;
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace veyra
