/*
 * Tests KeychainSecretStore against a fake Security framework that is configured from JSON,
 * records each keychain call and holds items in memory. A read is a single "copy" query that asks
 * for the item's data. A write first tries "update" and falls back to "add" only when the update
 * fails. An empty or absent value becomes a "delete". A refused write throws a KeychainError whose
 * text comes from the fake's "messages" table, or is "Keychain error N" when the table has no
 * entry. A refused read returns nothing instead of throwing.
 */
#include "VeyraMac/Secrets/KeychainSecretStore.hpp"

#include <gtest/gtest.h>

#include "VeyraMac/Secrets/KeychainError.hpp"
#include "support/FakeSecurityFramework.hpp"

namespace veyra {
namespace {

using test::FakeSecurityFramework;
using Call = FakeSecurityFramework::KeychainCall;
using Query = SecurityFramework::KeychainQuery;

// Every item is scoped by this service name, so a store built with another name sees none of these
// items.
constexpr const char* service = "app.veyra.test";
// The fake records this attribute only on items made by "add"; the update queries below carry no
// accessibility.
const std::string accessible = "kSecAttrAccessibleWhenUnlockedThisDeviceOnly";

TEST(KeychainSecretStoreTests, StoresReplacesAndDeletesOneItemPerKey) {
    const auto security = FakeSecurityFramework::fromJSON("{}");
    const auto platform = test::platformWith(security);
    KeychainSecretStore store(service, *platform);

    // Before any write the store finds nothing, and the read raises no error.
    EXPECT_EQ(store.secret(SecretKey::anthropicAPIKey), std::nullopt);
    // A value with non-ASCII characters must come back unchanged.
    store.setSecret("clé-🔑", SecretKey::anthropicAPIKey);
    EXPECT_EQ(store.secret(SecretKey::anthropicAPIKey), "clé-🔑");
    store.setSecret("second", SecretKey::anthropicAPIKey);
    EXPECT_EQ(store.secret(SecretKey::anthropicAPIKey), "second");
    // The item keeps the accessibility it was made with; other keys are other items.
    EXPECT_EQ(security->keychainItem(service, "anthropic-api-key"),
              (FakeSecurityFramework::KeychainItem{"second", accessible}));
    EXPECT_EQ(store.secret(SecretKey::virusTotalAPIKey), std::nullopt);

    // An empty string deletes the item rather than storing an empty secret.
    store.setSecret("", SecretKey::anthropicAPIKey);
    EXPECT_EQ(store.secret(SecretKey::anthropicAPIKey), std::nullopt);
    store.setSecret(std::nullopt, SecretKey::storeIntegrityKey);  // nothing to delete

    // Every query names the service and the account derived from the key; reads also ask for the
    // data of a single match.
    const Query base{.service = service, .account = "anthropic-api-key"};
    const Query read{.service = service, .account = "anthropic-api-key", .returnData = true, .matchLimitOne = true};
    Query added = base;
    added.accessible = accessible;
    // The first write's update finds no item, so an add follows and sets the accessibility. The
    // second write's update succeeds, so no add follows. Each read is one copy. Both "" and
    // nullopt become deletes, and deleting an absent item raises nothing.
    const std::vector<Call> expected{
        {"copy", read},
        {"update", base, "clé-🔑"},
        {"add", added, "clé-🔑"},
        {"copy", read},
        {"update", base, "second"},
        {"copy", read},
        {"copy", {.service = service, .account = "virustotal-api-key", .returnData = true, .matchLimitOne = true}},
        {"delete", base},
        {"copy", read},
        {"delete", {.service = service, .account = "store-integrity-key"}},
    };
    EXPECT_EQ(security->keychainCalls(), expected);
}

TEST(KeychainSecretStoreTests, ItemsThatAreNotUTF8OrOfAnotherServiceReadAsNothing) {
    const auto security = FakeSecurityFramework::fromJSON("{}");
    const auto platform = test::platformWith(security);
    // The item is planted directly through the fake with bytes that are not valid UTF-8; a status
    // of 0 means it was stored.
    ASSERT_EQ(security->itemAdd({.service = service, .account = "virustotal-api-key"}, "ab\xC3("), 0);
    KeychainSecretStore store(service, *platform);
    KeychainSecretStore other("app.veyra.other", *platform);

    EXPECT_EQ(store.secret(SecretKey::virusTotalAPIKey), std::nullopt);
    other.setSecret("theirs", SecretKey::anthropicAPIKey);
    // A secret written under the other service is invisible to this store.
    EXPECT_EQ(store.secret(SecretKey::anthropicAPIKey), std::nullopt);
    EXPECT_EQ(other.secret(SecretKey::anthropicAPIKey), "theirs");
}

TEST(KeychainSecretStoreTests, RefusalsThrowWithTheSystemsMessageOrTheNumberAndReadsGiveNothing) {
    struct Case {
        std::string keychain;
        std::optional<std::string> value;
        int32_t status;
        std::string description;
    };
    // Every case makes "copy" fail, yet reads still give nullopt. In the second case the update's
    // status sends the store on to "add", and it is the add's status that is thrown. Only -25293
    // has a message, so other statuses fall back to the numbered text. The last two cases show
    // that nullopt and "" both reach "delete".
    const std::vector<Case> cases{
        {R"("update": -25293)", "v", -25293, "The user name or passphrase you entered is not correct."},
        {R"("update": -25300, "add": -25299)", "v", -25299, "Keychain error -25299"},
        {R"("delete": -25244)", std::nullopt, -25244, "Keychain error -25244"},
        {R"("delete": -25293)", "", -25293, "The user name or passphrase you entered is not correct."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keychain);
        const auto security = FakeSecurityFramework::fromJSON(
            R"({"messages": {"-25293": "The user name or passphrase you entered is not correct."},
                "keychain": {"copy": -25293, )" + c.keychain + "}}");
        KeychainSecretStore store(service, *test::platformWith(security));
        EXPECT_EQ(store.secret(SecretKey::anthropicAPIKey), std::nullopt);
        try {
            store.setSecret(c.value, SecretKey::anthropicAPIKey);
            ADD_FAILURE() << "no error";
        } catch (const KeychainError& error) {
            EXPECT_EQ(error.status(), c.status);
            EXPECT_EQ(error.description(), c.description);
        }
    }
}

// The Linux platform has no keychain: reads give nullopt, while writes and deletes throw with the
// fixed status -25291.
TEST(KeychainSecretStoreTests, LinuxHasNoKeychain) {
    const auto platform = Platform::makeLinux("/home/nobody");
    KeychainSecretStore store(service, *platform);
    EXPECT_EQ(store.secret(SecretKey::anthropicAPIKey), std::nullopt);
    for (const auto& value : std::vector<std::optional<std::string>>{"secret", std::nullopt}) {
        try {
            store.setSecret(value, SecretKey::anthropicAPIKey);
            ADD_FAILURE() << "no error";
        } catch (const KeychainError& error) {
            EXPECT_EQ(error.status(), -25291);
            EXPECT_EQ(error.description(), "Keychain error -25291");
        }
    }
}

}  // namespace
}  // namespace veyra
