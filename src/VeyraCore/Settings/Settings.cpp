#include "VeyraCore/Settings/Settings.hpp"

#include <vector>

#include "VeyraCore/Support/Error.hpp"

namespace veyra {

bool Settings::isEnabled(PermissionService service) const {
    return !enabledServices || enabledServices->contains(service);
}

std::string Settings::model(EngineChoice forEngine) const {
    auto entry = engineModels.find(rawValue(forEngine));
    if (entry != engineModels.end() && !entry->second.empty() && entry->second != "custom") return entry->second;
    return defaultModel(forEngine).value_or("");
}

Settings Settings::merging(const Settings& defaults, std::string_view bytes, std::optional<std::string>* failure) {
    try {
        return fromJSON(JSONValue::parse(bytes));
    } catch (...) {
        if (failure) *failure = describe(std::current_exception());
        return defaults;
    }
}

std::size_t Settings::hash() const {
    std::optional<std::vector<PermissionService>> services;
    if (enabledServices) services.emplace(enabledServices->begin(), enabledServices->end());
    return hashFields(launchAtLogin, showNextToDialogs, askModelAutomatically, services, strictness, engine, depth,
                      monthlyBudgetUSD, allowWebSearch, claudeCodePath, codexPath, geminiPath, engineModels,
                      localModelURL, localModelName, localOnly, virusTotalEnabled, historyRetentionDays, debugPanel,
                      onboardingCompleted, maxToolCalls, softTimeoutSeconds, hardTimeoutSeconds, verdictCacheDays);
}

JSONValue Settings::toJSON(const CodingOptions& options) const {
    ObjectWriter writer(options);
    writer.set("launchAtLogin", launchAtLogin)
        .set("showNextToDialogs", showNextToDialogs)
        .set("askModelAutomatically", askModelAutomatically);
    if (enabledServices) {
        JSONValue::Array services;
        for (auto service : *enabledServices) services.emplace_back(rawValue(service));
        writer.set("enabledServices", JSONValue(std::move(services)));
    }
    return writer.set("strictness", rawValue(strictness))
        .set("engine", rawValue(engine))
        .set("depth", rawValue(depth))
        .set("monthlyBudgetUSD", monthlyBudgetUSD)
        .set("allowWebSearch", allowWebSearch)
        .setOptional("claudeCodePath", claudeCodePath)
        .setOptional("codexPath", codexPath)
        .setOptional("geminiPath", geminiPath)
        .set("engineModels", engineModels)
        .set("localModelURL", localModelURL)
        .set("localModelName", localModelName)
        .set("localOnly", localOnly)
        .set("virusTotalEnabled", virusTotalEnabled)
        .set("historyRetentionDays", historyRetentionDays)
        .set("debugPanel", debugPanel)
        .set("onboardingCompleted", onboardingCompleted)
        .set("maxToolCalls", maxToolCalls)
        .set("softTimeoutSeconds", softTimeoutSeconds)
        .set("hardTimeoutSeconds", hardTimeoutSeconds)
        .set("verdictCacheDays", verdictCacheDays)
        .build();
}

Settings Settings::fromJSON(const JSONValue& value, const CodingOptions& options) {
    ObjectReader reader(value, "Settings", options);
    const Settings defaults;
    Settings settings;
    settings.launchAtLogin = reader.optionalBoolean("launchAtLogin").value_or(defaults.launchAtLogin);
    settings.showNextToDialogs = reader.optionalBoolean("showNextToDialogs").value_or(defaults.showNextToDialogs);
    settings.askModelAutomatically =
        reader.optionalBoolean("askModelAutomatically").value_or(defaults.askModelAutomatically);
    if (const JSONValue* services = reader.optionalValue("enabledServices")) {
        const auto* array = services->ifArray();
        if (array == nullptr) reader.fail("enabledServices", "expected an array of services");
        std::set<PermissionService> enabled;
        for (const auto& element : *array) {
            const auto* text = element.ifString();
            if (text == nullptr) reader.fail("enabledServices", "expected an array of services");
            auto service = parsePermissionService(*text);
            if (!service) reader.fail("enabledServices", invalidRawValue(*text));
            enabled.insert(*service);
        }
        settings.enabledServices = std::move(enabled);
    }
    settings.strictness =
        reader.optionalEnumeration<Strictness>("strictness", parseStrictness).value_or(defaults.strictness);
    settings.engine = reader.optionalEnumeration<EngineChoice>("engine", parseEngineChoice).value_or(defaults.engine);
    settings.depth = reader.optionalEnumeration<AnalysisDepth>("depth", parseAnalysisDepth).value_or(defaults.depth);
    settings.monthlyBudgetUSD = reader.optionalNumber("monthlyBudgetUSD").value_or(defaults.monthlyBudgetUSD);
    settings.allowWebSearch = reader.optionalBoolean("allowWebSearch").value_or(defaults.allowWebSearch);
    settings.claudeCodePath = reader.optionalString("claudeCodePath");
    settings.codexPath = reader.optionalString("codexPath");
    settings.geminiPath = reader.optionalString("geminiPath");
    settings.engineModels = reader.optionalStringMap("engineModels").value_or(defaults.engineModels);
    settings.localModelURL = reader.optionalString("localModelURL").value_or(defaults.localModelURL);
    settings.localModelName = reader.optionalString("localModelName").value_or(defaults.localModelName);
    settings.localOnly = reader.optionalBoolean("localOnly").value_or(defaults.localOnly);
    settings.virusTotalEnabled = reader.optionalBoolean("virusTotalEnabled").value_or(defaults.virusTotalEnabled);
    settings.historyRetentionDays =
        reader.optionalInteger("historyRetentionDays").value_or(defaults.historyRetentionDays);
    settings.debugPanel = reader.optionalBoolean("debugPanel").value_or(defaults.debugPanel);
    settings.onboardingCompleted =
        reader.optionalBoolean("onboardingCompleted").value_or(defaults.onboardingCompleted);
    settings.maxToolCalls = reader.optionalInteger("maxToolCalls").value_or(defaults.maxToolCalls);
    settings.softTimeoutSeconds = reader.optionalInteger("softTimeoutSeconds").value_or(defaults.softTimeoutSeconds);
    settings.hardTimeoutSeconds = reader.optionalInteger("hardTimeoutSeconds").value_or(defaults.hardTimeoutSeconds);
    settings.verdictCacheDays = reader.optionalInteger("verdictCacheDays").value_or(defaults.verdictCacheDays);
    return settings;
}

}  // namespace veyra
