/*
 * Tests the integrity key and the JSON settings file it signs. IntegrityKey::load reads a Base64
 * key from a secret store and, only when asked, creates and stores a new one, giving up if it
 * cannot be stored. JSONFileSettingsStore writes the settings file and, given a key through
 * FileIntegrity, a signature sidecar beside it; loadChecked then reports verified, tampered or
 * unverifiable and uses the default settings whenever the content is not trusted or cannot be
 * decoded.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "VeyraCore/Settings/DefaultPaths.hpp"
#include "VeyraCore/Settings/EnvironmentSecretStore.hpp"
#include "VeyraCore/Settings/InMemorySecretStore.hpp"
#include "VeyraCore/Settings/IntegrityKey.hpp"
#include "VeyraCore/Settings/JSONFileSettingsStore.hpp"
#include "VeyraCore/Support/AtomicFile.hpp"
#include "VeyraCore/Support/Base64.hpp"
#include "VeyraCore/Support/Command.hpp"
#include "support/TempDir.hpp"

namespace veyra {
namespace {

using test::readFile;
using test::TempDir;

// A store whose writes always fail.
class RefusingStore final : public SecretStore {
public:
    // Reads always miss and writes always throw, which models a store that cannot keep a new key.
    std::optional<std::string> secret(SecretKey) const override { return std::nullopt; }
    void setSecret(const std::optional<std::string>&, SecretKey) override { throw CommandError("refused"); }
};

TEST(IntegrityKey, LoadsAStoredKeyOfAnyLength) {
    // Any decodable length is accepted, and the create flag does not matter once a key is stored.
    InMemorySecretStore store({{SecretKey::storeIntegrityKey, base64Encoded("short")}});
    EXPECT_EQ(IntegrityKey::load(store, false), "short");
    EXPECT_EQ(IntegrityKey::load(store, true), "short");
}

TEST(IntegrityKey, AnUnusableStoredKeyIsNeverReplaced) {
    // Empty text, invalid Base64 and Base64 with a trailing newline or leading space are all
    // unusable; load returns nullopt and leaves the stored text as it was instead of creating a
    // new key.
    for (const char* text : {"", "not base64!", "Zm9v\n", " Zm9v"}) {
        InMemorySecretStore store({{SecretKey::storeIntegrityKey, text}});
        EXPECT_EQ(IntegrityKey::load(store, true), std::nullopt) << text;
        EXPECT_EQ(store.secret(SecretKey::storeIntegrityKey), text);
    }
}

TEST(IntegrityKey, CreatesAndStoresANewKeyOnlyWhenAsked) {
    InMemorySecretStore store;
    EXPECT_EQ(IntegrityKey::load(store, false), std::nullopt);
    EXPECT_EQ(store.secret(SecretKey::storeIntegrityKey), std::nullopt);

    // A created key has IntegrityKey::length bytes, is stored as Base64 and is returned again by
    // later loads; a second empty store gets a different key.
    const auto key = IntegrityKey::load(store, true);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->size(), IntegrityKey::length);
    const auto stored = store.secret(SecretKey::storeIntegrityKey);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->size(), 44u);
    EXPECT_EQ(base64Decoded(*stored), key);
    EXPECT_EQ(IntegrityKey::load(store, true), key);

    InMemorySecretStore other;
    EXPECT_NE(IntegrityKey::load(other, true), key);
}

TEST(IntegrityKey, AKeyThatCannotBeStoredIsDropped) {
    RefusingStore refusing;
    // Both the throwing store and the read-only environment store refuse the write, so the created
    // key is discarded and load returns nullopt.
    EXPECT_EQ(IntegrityKey::load(refusing, true), std::nullopt);
    EnvironmentSecretStore environment([](const std::string&) { return std::nullopt; });
    EXPECT_EQ(IntegrityKey::load(environment, true), std::nullopt);
}

class JSONFileSettingsStoreTest : public ::testing::Test {
protected:
    TempDir dir;
    // applicationSupport points inside the temporary folder, so the settings file path below is
    // where the store writes.
    DefaultPaths paths{dir.path() / "data" / "Veyra", dir.str()};
    // Every store built with keyed shares this fixed key, so any of them can verify what another
    // signed.
    FileIntegrity keyed{.key = std::string(IntegrityKey::length, '\x07')};
    std::filesystem::path file = dir.path() / "data" / "Veyra" / "settings.json";

    // Differs from the defaults in two fields; the URL holds slashes for the escaping check.
    Settings changed() const {
        Settings settings;
        settings.engine = EngineChoice::codex;
        settings.localModelURL = "http://127.0.0.1:9999/v1";
        return settings;
    }
};

TEST_F(JSONFileSettingsStoreTest, NoFileGivesTheDefaults) {
    // A missing file is not an error: the defaults load, verified with a key and unverifiable
    // without one.
    auto withKey = JSONFileSettingsStore(paths, keyed).loadChecked();
    EXPECT_EQ(withKey.settings, Settings{});
    EXPECT_EQ(withKey.state, IntegrityState::verified);
    auto withoutKey = JSONFileSettingsStore(paths).loadChecked();
    EXPECT_EQ(withoutKey.settings, Settings{});
    EXPECT_EQ(withoutKey.state, IntegrityState::unverifiable);
}

TEST_F(JSONFileSettingsStoreTest, LoadsInEachIntegrityState) {
    const JSONFileSettingsStore store(paths, keyed);
    EXPECT_EQ(store.url, file);
    store.save(changed());

    auto verified = store.loadChecked();
    EXPECT_EQ(verified.state, IntegrityState::verified);
    EXPECT_EQ(verified.settings, changed());
    EXPECT_EQ(store.load(), changed());

    // Without a key nothing is compared, even with a wrong sidecar.
    dir.write("data/Veyra/settings.json.sig", "00");
    auto unverifiable = JSONFileSettingsStore(paths).loadChecked();
    EXPECT_EQ(unverifiable.state, IntegrityState::unverifiable);
    EXPECT_EQ(unverifiable.settings, changed());

    // A wrong signature: the content is not used.
    auto tampered = store.loadChecked();
    EXPECT_EQ(tampered.state, IntegrityState::tampered);
    EXPECT_EQ(tampered.settings, Settings{});

    // No signature under a key: as untrusted as a wrong one, so the content is not used either.
    std::filesystem::remove(FileIntegrity::sidecarURL(file));
    auto missing = store.loadChecked();
    EXPECT_EQ(missing.state, IntegrityState::tampered);
    EXPECT_EQ(missing.settings, Settings{});

    // Without a key the unsigned file is used.
    auto unsigned_ = JSONFileSettingsStore(paths).loadChecked();
    EXPECT_EQ(unsigned_.state, IntegrityState::unverifiable);
    EXPECT_EQ(unsigned_.settings, changed());
}

TEST_F(JSONFileSettingsStoreTest, UndecodableContentGivesTheDefaultsWithItsState) {
    std::filesystem::create_directories(file.parent_path());
    const std::pair<const char*, const char*> cases[] = {
        {R"({"engine":"claude"})", "Settings.engine: cannot initialize from invalid raw value \"claude\""},
        {"not json", "The given data was not valid JSON: invalid literal at offset 0"},
        {"[]", "Settings: expected a JSON object"},
    };
    for (const auto& [content, reason] : cases) {
        SCOPED_TRACE(content);
        keyed.write(content, file);
        // keyed.write signs each bad content, so the state stays verified while the decoding
        // failure is reported in undecodable and the defaults are used.
        auto loaded = JSONFileSettingsStore(paths, keyed).loadChecked();
        EXPECT_EQ(loaded.state, IntegrityState::verified);
        EXPECT_EQ(loaded.settings, Settings{});
        EXPECT_EQ(loaded.undecodable, reason);
    }
    keyed.write("{}", file);
    EXPECT_EQ(JSONFileSettingsStore(paths, keyed).loadChecked().undecodable, std::nullopt);
}

TEST_F(JSONFileSettingsStoreTest, AnUnreadableFileFails) {
    // A directory in place of the settings file cannot be read, so both loads throw instead of
    // giving defaults.
    std::filesystem::create_directories(file);
    EXPECT_THROW(JSONFileSettingsStore(paths, keyed).loadChecked(), FileError);
    EXPECT_THROW(JSONFileSettingsStore(paths).load(), FileError);
}

TEST_F(JSONFileSettingsStoreTest, APipeOrAnEndlessDeviceInPlaceOfAFileIsRefusedAtOnce) {
    const JSONFileSettingsStore store(paths, keyed);
    const auto sidecar = FileIntegrity::sidecarURL(file);
    const std::string relativeFile = "data/Veyra/settings.json";
    for (const bool atSidecar : {false, true}) {
        for (const bool pipe : {true, false}) {
            SCOPED_TRACE(std::string(atSidecar ? "sidecar " : "settings ") + (pipe ? "pipe" : "/dev/zero"));
            // Both files are removed and saved afresh each round, so the previous round's pipe or
            // link is gone before the new one is made.
            std::filesystem::remove(file);
            std::filesystem::remove(sidecar);
            store.save(changed());
            const auto relative = atSidecar ? relativeFile + ".sig" : relativeFile;
            if (pipe)
                dir.fifo(relative);
            else
                dir.link(relative, "/dev/zero");
            const auto started = std::chrono::steady_clock::now();
            // A pipe or /dev/zero at the sidecar counts as a bad signature, while at the settings
            // path it throws; either way the load must return within ten seconds.
            if (atSidecar) {
                const auto loaded = store.loadChecked();
                EXPECT_EQ(loaded.state, IntegrityState::tampered);
                EXPECT_EQ(loaded.settings, Settings{});
            } else {
                EXPECT_THROW(store.loadChecked(), FileError);
            }
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        }
    }
}

TEST_F(JSONFileSettingsStoreTest, SavesPrettySortedWithEscapedSlashes) {
    JSONFileSettingsStore(paths).save(changed());
    const auto text = readFile(file);
    // Slashes are escaped, the output spans lines, and keys come in sorted order, as
    // allowWebSearch before verdictCacheDays shows.
    EXPECT_NE(text.find("http:\\/\\/127.0.0.1:9999\\/v1"), std::string::npos);
    EXPECT_NE(text.find('\n'), std::string::npos);
    EXPECT_LT(text.find("\"allowWebSearch\""), text.find("\"verdictCacheDays\""));
    EXPECT_FALSE(std::filesystem::exists(FileIntegrity::sidecarURL(file)));

    // Signed, then saved without a key: the stale signature goes.
    JSONFileSettingsStore(paths, keyed).save(Settings{});
    // The sidecar holds exactly the signature of the saved bytes.
    EXPECT_EQ(readFile(FileIntegrity::sidecarURL(file)), *keyed.signature(readFile(file)));
    JSONFileSettingsStore(paths).save(Settings{});
    EXPECT_FALSE(std::filesystem::exists(FileIntegrity::sidecarURL(file)));
}

TEST_F(JSONFileSettingsStoreTest, WorksThroughTheContract) {
    const JSONFileSettingsStore concrete(paths, keyed);
    // save is callable on a const store through the SettingsStore interface.
    const SettingsStore& store = concrete;
    store.save(changed());
    EXPECT_EQ(store.load(), changed());
}

}  // namespace
}  // namespace veyra
