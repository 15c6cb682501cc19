/*
 * Tests cover PublisherOverridesStore, which saves override publishers as JSON in publishers.json
 * and, when FileIntegrity has a key, signs the text into a sidecar file. load returns the
 * publishers together with an IntegrityState. The state is verified when a key checks the
 * signature, tampered when the signature is missing or wrong (the publishers are then empty and
 * the file is not decoded), and unverifiable without a key. A missing file gives an empty list.
 * Malformed content throws DecodingError, and a path that cannot be read as a regular file throws
 * FileError.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "VeyraCore/Publishers/PublisherOverridesStore.hpp"
#include "VeyraCore/Settings/DefaultPaths.hpp"
#include "VeyraCore/Support/AtomicFile.hpp"
#include "support/TempDir.hpp"

namespace veyra {
namespace {

using test::readFile;
using test::TempDir;

// Fixed 32-byte key, so kKeyed.signature can recompute the expected sidecar contents.
const FileIntegrity kKeyed{.key = std::string(32, '\x42')};

// One override with no names or manifest and one with a full manifest, so save and load cover both
// shapes.
const std::vector<Publisher> kOverrides = {
    {.teamID = "BJ4HAAB9B3",
     .name = "Zoom",
     .source = PublisherSource::user,
     .trust = PublisherTrust::blocked,
     .knownNames = {}},
    {.teamID = "AAAAAAAAAA",
     .name = "Aardvark",
     .source = PublisherSource::user,
     .trust = PublisherTrust::trusted,
     .knownNames = {"Aardvark"},
     .manifest = ManifestSource{.urlTemplate = "https://example.com/{version}/m.json",
                                .identifiers = {"aardvark"},
                                .format = "claudeCode",
                                .platformKey = "darwin-arm64",
                                .pathMarkers = {"/Aardvark.app/"}}},
};

class PublisherOverridesStoreTest : public ::testing::Test {
protected:
    TempDir dir;
    // Paths rooted in the temp directory, which makes the store's file resolve to
    // Veyra/publishers.json as recorded in file.
    DefaultPaths paths{dir.path() / "Veyra", dir.str()};
    std::filesystem::path file = dir.path() / "Veyra" / "publishers.json";
};

// A missing file never throws: with a key it counts as verified, without one as unverifiable.
TEST_F(PublisherOverridesStoreTest, NoFileIsAnEmptyList) {
    auto keyed = PublisherOverridesStore(paths, kKeyed).load();
    EXPECT_TRUE(keyed.publishers.empty());
    EXPECT_EQ(keyed.state, IntegrityState::verified);
    auto unkeyed = PublisherOverridesStore(paths, FileIntegrity::unverifiable).load();
    EXPECT_TRUE(unkeyed.publishers.empty());
    EXPECT_EQ(unkeyed.state, IntegrityState::unverifiable);
}

TEST_F(PublisherOverridesStoreTest, SavesSignedAndLoadsBack) {
    const PublisherOverridesStore store(paths, kKeyed);
    EXPECT_EQ(store.url, file);
    store.save(kOverrides);
    const auto text = readFile(file);
    EXPECT_NE(text.find("https:\\/\\/example.com"), std::string::npos);  // slashes escaped
    EXPECT_LT(text.find("\"knownNames\""), text.find("\"name\""));       // keys sorted
    EXPECT_NE(text.find('\n'), std::string::npos);                       // pretty-printed
    // The sidecar holds exactly the signature of the saved text; the later writes to
    // publishers.json.sig show it sits beside the file under that name.
    EXPECT_EQ(readFile(FileIntegrity::sidecarURL(file)), *kKeyed.signature(text));

    auto loaded = store.load();
    EXPECT_EQ(loaded.state, IntegrityState::verified);
    EXPECT_EQ(loaded.publishers, kOverrides);
}

TEST_F(PublisherOverridesStoreTest, WithAKeyAnUnsignedOrWronglySignedFileIsTampered) {
    const PublisherOverridesStore store(paths, kKeyed);
    store.save(kOverrides);
    std::filesystem::remove(FileIntegrity::sidecarURL(file));
    // Without its sidecar, a keyed load reports tampered and returns no publishers.
    auto unsigned_ = store.load();
    EXPECT_TRUE(unsigned_.publishers.empty());
    EXPECT_EQ(unsigned_.state, IntegrityState::tampered);

    // A signature of plausible length that does not match also counts as tampered.
    dir.write("Veyra/publishers.json.sig", std::string(64, 'a'));
    EXPECT_EQ(store.load().state, IntegrityState::tampered);
    // A tampered file is not even decoded.
    dir.write("Veyra/publishers.json", "not json");
    // Had the text been decoded before the signature check, this would throw DecodingError instead
    // of returning a state.
    EXPECT_EQ(store.load().state, IntegrityState::tampered);
}

TEST_F(PublisherOverridesStoreTest, WithoutAKeyAnyDecodableFileLoads) {
    PublisherOverridesStore(paths, kKeyed).save(kOverrides);
    // Without a key, the sidecar is ignored whatever it contains.
    dir.write("Veyra/publishers.json.sig", "garbage");
    auto loaded = PublisherOverridesStore(paths, FileIntegrity::unverifiable).load();
    EXPECT_EQ(loaded.state, IntegrityState::unverifiable);
    EXPECT_EQ(loaded.publishers, kOverrides);
}

TEST_F(PublisherOverridesStoreTest, UndecodableFilesFail) {
    // The store can also be built from a file path directly instead of from DefaultPaths.
    const PublisherOverridesStore store(file, FileIntegrity::unverifiable);
    // Non-JSON, an object instead of an array, a row missing knownNames, and an unknown source all
    // throw.
    for (const char* bad : {
             "not json",
             R"({"teamID":"T"})",
             R"([{"teamID":"T","name":"N","source":"user","trust":"trusted"}])",
             R"([{"teamID":"T","name":"N","source":"mine","trust":"trusted","knownNames":[]}])",
         }) {
        dir.write("Veyra/publishers.json", bad);
        EXPECT_THROW(store.load(), DecodingError) << bad;
    }
    dir.write("Veyra/publishers.json",
              R"([{"teamID":"T","name":"N","source":"user","trust":"trusted","knownNames":[],"extra":1}])");
    auto loaded = store.load();
    ASSERT_EQ(loaded.publishers.size(), 1u);
    EXPECT_EQ(loaded.publishers[0].manifest, std::nullopt);
}

TEST_F(PublisherOverridesStoreTest, AnUnreadableFileFails) {
    // A directory in the file's place cannot be read as a file and throws FileError.
    std::filesystem::create_directories(file);
    EXPECT_THROW(PublisherOverridesStore(paths, kKeyed).load(), FileError);
    // A pipe or an endless device in the file's place fails at once instead of holding the load.
    std::filesystem::remove(file);
    for (const bool pipe : {true, false}) {
        if (pipe)
            dir.fifo("Veyra/publishers.json");
        else
            dir.link("Veyra/publishers.json", "/dev/zero");
        const auto started = std::chrono::steady_clock::now();
        EXPECT_THROW(PublisherOverridesStore(paths, kKeyed).load(), FileError) << pipe;
        // The ten-second bound checks that a FIFO or a link to /dev/zero fails quickly instead of
        // blocking or reading forever.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    }
}

TEST_F(PublisherOverridesStoreTest, ABareFileNameIsSavedInTheCurrentFolder) {
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    // A bare relative name is resolved against the current directory when saving.
    const PublisherOverridesStore store("publishers.json", kKeyed);
    EXPECT_NO_THROW(store.save(kOverrides));
    // The working directory is restored before reading the file back through its absolute path.
    std::filesystem::current_path(previous);
    EXPECT_EQ(PublisherOverridesStore(dir.path() / "publishers.json", kKeyed).load().publishers, kOverrides);
}

TEST_F(PublisherOverridesStoreTest, SavingAnEmptyListWritesAnEmptyArray) {
    const PublisherOverridesStore store(paths, kKeyed);
    store.save({});
    // An empty list is written as an empty JSON array, which is still signed and verifies.
    EXPECT_EQ(JSONValue::parse(readFile(file)), JSONValue::array());
    EXPECT_EQ(store.load().state, IntegrityState::verified);

    // Saving without a key removes the old signature.
    PublisherOverridesStore(paths, FileIntegrity::unverifiable).save({});
    // Saving without a key deletes any sidecar left by an earlier keyed save.
    EXPECT_FALSE(std::filesystem::exists(FileIntegrity::sidecarURL(file)));
}

}  // namespace
}  // namespace veyra
