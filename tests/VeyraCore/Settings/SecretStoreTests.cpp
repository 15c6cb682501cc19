/*
 * Tests the secret stores: the key table, a read-only store over environment variables, an
 * in-memory store, and a layered store that asks its layers in order. The environment helper
 * builds the read-only store over a fixed map instead of the process environment, and
 * CountingStore records reads and writes so the layering can be observed. Together they fix that
 * empty environment text is absent while empty stored text is an answer, that only the first layer
 * is written, and that write failures propagate.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "VeyraCore/Settings/EnvironmentSecretStore.hpp"
#include "VeyraCore/Settings/InMemorySecretStore.hpp"
#include "VeyraCore/Settings/LayeredSecretStore.hpp"
#include "VeyraCore/Support/Command.hpp"

namespace veyra {
namespace {

// The lambda holds its own copy of the map, so the store keeps working after the argument is gone;
// an unknown name reads as unset.
EnvironmentSecretStore environment(std::map<std::string, std::string> variables) {
    return EnvironmentSecretStore([variables](const std::string& name) -> std::optional<std::string> {
        auto found = variables.find(name);
        if (found == variables.end()) return std::nullopt;
        return found->second;
    });
}

// Counts how often it is asked, answering nothing.
class CountingStore final : public SecretStore {
public:
    // reads is mutable because secret is const in the interface, yet each call must be counted.
    std::optional<std::string> secret(SecretKey) const override {
        ++reads;
        return std::nullopt;
    }
    void setSecret(const std::optional<std::string>& value, SecretKey) override { writes.push_back(value); }
    mutable int reads = 0;
    std::vector<std::optional<std::string>> writes;
};

TEST(SecretKey, RawValuesAndVariables) {
    const std::tuple<SecretKey, const char*, const char*> rows[] = {
        {SecretKey::anthropicAPIKey, "anthropic-api-key", "ANTHROPIC_API_KEY"},
        {SecretKey::virusTotalAPIKey, "virustotal-api-key", "VIRUSTOTAL_API_KEY"},
        {SecretKey::storeIntegrityKey, "store-integrity-key", "VEYRA_STORE_INTEGRITY_KEY"},
    };
    size_t index = 0;
    for (const auto& [key, raw, variable] : rows) {
        // The rows follow the order of allSecretKeys, which the running index checks.
        EXPECT_EQ(allSecretKeys()[index++], key);
        EXPECT_EQ(rawValue(key), raw);
        EXPECT_EQ(parseSecretKey(raw), key);
        EXPECT_EQ(environmentVariable(key), variable);
    }
    // Parsing takes the key's raw value only, never its environment variable name.
    EXPECT_EQ(parseSecretKey("ANTHROPIC_API_KEY"), std::nullopt);
}

TEST(EnvironmentSecretStore, EmptyIsAbsentAndNothingIsTrimmed) {
    auto store = environment({{"VIRUSTOTAL_API_KEY", ""}, {"ANTHROPIC_API_KEY", "  sk-ant \n"}});
    // An empty variable counts as absent, while surrounding spaces and newlines are returned as
    // they are.
    EXPECT_EQ(store.secret(SecretKey::virusTotalAPIKey), std::nullopt);
    EXPECT_EQ(store.secret(SecretKey::anthropicAPIKey), "  sk-ant \n");
    EXPECT_EQ(store.secret(SecretKey::storeIntegrityKey), std::nullopt);
}

TEST(EnvironmentSecretStore, ReadsTheProcessEnvironmentAtEachCall) {
    // The default store reads the real process environment on each call, so a change between calls
    // shows up at once; the variable is cleared at the end.
    EnvironmentSecretStore store;
    ::unsetenv("VIRUSTOTAL_API_KEY");
    EXPECT_EQ(store.secret(SecretKey::virusTotalAPIKey), std::nullopt);
    ::setenv("VIRUSTOTAL_API_KEY", " vt ", 1);
    EXPECT_EQ(store.secret(SecretKey::virusTotalAPIKey), " vt ");
    ::setenv("VIRUSTOTAL_API_KEY", "", 1);
    EXPECT_EQ(store.secret(SecretKey::virusTotalAPIKey), std::nullopt);
    ::unsetenv("VIRUSTOTAL_API_KEY");
}

TEST(EnvironmentSecretStore, RefusesEveryWrite) {
    auto store = environment({});
    // Both storing and deleting must throw CommandError with the same description.
    for (const auto& value : {std::optional<std::string>("x"), std::optional<std::string>()}) {
        try {
            store.setSecret(value, SecretKey::anthropicAPIKey);
            FAIL() << "expected a failure";
        } catch (const CommandError& error) {
            EXPECT_EQ(error.description(), "environment secrets are read-only");
        }
    }
}

TEST(InMemorySecretStore, StoresReplacesAndDeletes) {
    // Unlike the environment store, an empty stored text is returned as a value.
    InMemorySecretStore store({{SecretKey::anthropicAPIKey, ""}});
    EXPECT_EQ(store.secret(SecretKey::anthropicAPIKey), "");
    EXPECT_EQ(store.secret(SecretKey::virusTotalAPIKey), std::nullopt);
    store.setSecret("vt", SecretKey::virusTotalAPIKey);
    store.setSecret(" vt2 ", SecretKey::virusTotalAPIKey);
    EXPECT_EQ(store.secret(SecretKey::virusTotalAPIKey), " vt2 ");
    store.setSecret(std::nullopt, SecretKey::virusTotalAPIKey);
    EXPECT_EQ(store.secret(SecretKey::virusTotalAPIKey), std::nullopt);
    // Deleting what is not there changes nothing.
    store.setSecret(std::nullopt, SecretKey::storeIntegrityKey);
    EXPECT_EQ(store.secret(SecretKey::anthropicAPIKey), "");
}

TEST(InMemorySecretStore, ManyCallersAtOnce) {
    auto store = std::make_shared<InMemorySecretStore>();
    {
        // jthreads join when the vector leaves this block, so every writer has finished before the
        // final read, which must find one of the written values.
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([store, t] {
                for (int i = 0; i < 500; ++i) {
                    store->setSecret(std::to_string(t), SecretKey::anthropicAPIKey);
                    (void)store->secret(SecretKey::anthropicAPIKey);
                }
            });
        }
    }
    EXPECT_TRUE(store->secret(SecretKey::anthropicAPIKey).has_value());
}

TEST(LayeredSecretStore, TheFirstAnswerWins) {
    auto memory = std::make_shared<InMemorySecretStore>(std::map<SecretKey, std::string>{{SecretKey::anthropicAPIKey, ""}});
    auto counting = std::make_shared<CountingStore>();
    // Layers are asked in list order and the first non-nullopt answer ends the search; the second
    // layer is reached only on a miss, as the read counts show.
    LayeredSecretStore store({memory, counting});
    EXPECT_EQ(store.secret(SecretKey::anthropicAPIKey), "");  // the empty text is an answer
    EXPECT_EQ(counting->reads, 0);
    EXPECT_EQ(store.secret(SecretKey::virusTotalAPIKey), std::nullopt);
    EXPECT_EQ(counting->reads, 1);

    auto env = std::make_shared<EnvironmentSecretStore>(environment({{"VIRUSTOTAL_API_KEY", "from-env"}}));
    LayeredSecretStore fallThrough({memory, env});
    EXPECT_EQ(fallThrough.secret(SecretKey::virusTotalAPIKey), "from-env");
}

TEST(LayeredSecretStore, WritesGoToTheFirstLayerOnly) {
    auto first = std::make_shared<CountingStore>();
    auto second = std::make_shared<CountingStore>();
    LayeredSecretStore store({first, second});
    // Both a value and a deletion go to the first layer alone.
    store.setSecret("v", SecretKey::anthropicAPIKey);
    store.setSecret(std::nullopt, SecretKey::anthropicAPIKey);
    EXPECT_EQ(first->writes, (std::vector<std::optional<std::string>>{"v", std::nullopt}));
    EXPECT_TRUE(second->writes.empty());

    auto memory = std::make_shared<InMemorySecretStore>();
    LayeredSecretStore envFirst({std::make_shared<EnvironmentSecretStore>(environment({})), memory});
    // When the first layer refuses, the error propagates and no later layer is tried, so the
    // memory store stays empty.
    EXPECT_THROW(envFirst.setSecret("v", SecretKey::virusTotalAPIKey), CommandError);
    EXPECT_EQ(memory->secret(SecretKey::virusTotalAPIKey), std::nullopt);
}

TEST(LayeredSecretStore, NoLayersAnswerNothingAndAcceptEverything) {
    // With no layers every read is nullopt and every write is dropped without error.
    LayeredSecretStore store({});
    for (auto key : allSecretKeys()) {
        EXPECT_EQ(store.secret(key), std::nullopt);
        EXPECT_NO_THROW(store.setSecret("x", key));
    }
}

}  // namespace
}  // namespace veyra
