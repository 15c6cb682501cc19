/*
 * Tests FileIntegrity, which signs data with a key and keeps the hex signature in a sidecar file
 * named after the data file. read returns the data unchanged and grades the sidecar as verified,
 * missingSignature, tampered or unverifiable. write stores the data and either writes a fresh
 * sidecar or, with no usable key, removes an old one. Both throw FileError when a file cannot be
 * read or written.
 */
#include <gtest/gtest.h>

#include "VeyraCore/Support/AsciiCase.hpp"
#include "VeyraCore/Support/AtomicFile.hpp"
#include "VeyraCore/Support/FileIntegrity.hpp"
#include "support/TempDir.hpp"

namespace veyra {
namespace {

using test::readFile;
using test::TempDir;

// One fixed key shared by the tests, so a signature made with it in one step can be planted or
// checked in another.
const FileIntegrity kKeyed{.key = std::string("0123456789abcdef0123456789abcdef")};

TEST(FileIntegrity, HMACGivesTheRFC4231TestVectors) {
    struct Case {
        std::string key;
        std::string data;
        std::string expected;
    };
    // A 25-byte key whose bytes run from 1 to 25.
    std::string key4;
    for (int byte = 1; byte <= 25; ++byte) key4.push_back(static_cast<char>(byte));
    const Case cases[] = {
        {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {key4, std::string(50, '\xcd'), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {std::string(131, '\xaa'),
         "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
         "hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    // Each expected value is 64 lowercase hex digits, the form that signature returns and the
    // sidecar holds.
    for (const auto& c : cases) EXPECT_EQ(FileIntegrity{.key = c.key}.signature(c.data), c.expected);
}

TEST(FileIntegrity, NoOrEmptyKeySignsNothing) {
    EXPECT_FALSE(FileIntegrity::unverifiable.canVerify());
    EXPECT_EQ(FileIntegrity::unverifiable.signature("x"), std::nullopt);

    // An empty key counts as present for canVerify, yet it yields no signature, and read treats it
    // like no key at all.
    const FileIntegrity empty{.key = std::string()};
    EXPECT_TRUE(empty.canVerify());
    EXPECT_EQ(empty.signature("x"), std::nullopt);

    TempDir dir;
    auto file = dir.write("a.json", "{}");
    // A sidecar that would verify under kKeyed, so the unverifiable result comes from the key, not
    // from a missing sidecar.
    dir.write("a.json.sig", *kKeyed.signature("{}"));
    EXPECT_EQ(empty.read(file).state, IntegrityState::unverifiable);
    EXPECT_EQ(FileIntegrity::unverifiable.read(file).state, IntegrityState::unverifiable);
}

TEST(FileIntegrity, SidecarIsNamedAfterTheFile) {
    EXPECT_EQ(FileIntegrity::sidecarURL("/data/Veyra/settings.json"), "/data/Veyra/settings.json.sig");
}

TEST(FileIntegrity, ReadReportsTheStateOfTheSidecar) {
    const std::string data = "{\"a\":1}";
    const std::string good = *kKeyed.signature(data);
    const std::string upper = asciiUppercased(good);
    std::string otherBytes = good;
    // Swaps one digit for another: if it is '7' it becomes '0'. The result is still 64 hex digits,
    // so it is well formed and fails only on its value.
    otherBytes[10] = otherBytes[10] == '0' ? '1' : '0';

    struct Case {
        const char* name;
        std::optional<std::string> sidecar;  // absent: no sidecar file
        IntegrityState expected;
    };
    // Read trims white space around the digits and ignores hex case. Any other text, a wrong
    // length or a space among the digits counts as tampered, and an empty sidecar is tampered, not
    // missing.
    const Case cases[] = {
        {"correct", good, IntegrityState::verified},
        {"upper case with a line end", upper + "\n", IntegrityState::verified},
        {"surrounded by white space", " \t" + good + "\r\n", IntegrityState::verified},
        {"missing", std::nullopt, IntegrityState::missingSignature},
        {"empty", std::string(), IntegrityState::tampered},
        {"only white space", std::string(" \n\t "), IntegrityState::tampered},
        {"63 digits", good.substr(0, 63), IntegrityState::tampered},
        {"62 digits", good.substr(0, 62), IntegrityState::tampered},
        {"66 digits", good + "00", IntegrityState::tampered},
        {"not hexadecimal", std::string(64, 'g'), IntegrityState::tampered},
        {"white space inside", good.substr(0, 32) + " " + good.substr(32), IntegrityState::tampered},
        {"signature of other bytes", otherBytes, IntegrityState::tampered},
        {"invalid UTF-8", good + "\xff", IntegrityState::tampered},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto file = dir.write("settings.json", data);
        if (c.sidecar) dir.write("settings.json.sig", *c.sidecar);
        auto contents = kKeyed.read(file);
        EXPECT_EQ(contents.state, c.expected);
        // The contents come back unchanged whatever the sidecar holds; only the state differs.
        EXPECT_EQ(contents.data, data);
    }
}

TEST(FileIntegrity, AnUnreadableSidecarIsMissing) {
    TempDir dir;
    auto file = dir.write("a.json", "{}");
    // A folder where the sidecar should be cannot be read as a file, and that counts as no
    // signature rather than a bad one.
    std::filesystem::create_directory(dir.path() / "a.json.sig");
    EXPECT_EQ(kKeyed.read(file).state, IntegrityState::missingSignature);
}

TEST(FileIntegrity, ReadingAMissingFileFails) {
    TempDir dir;
    EXPECT_THROW(kKeyed.read(dir.path() / "none.json"), FileError);
    // The data file itself must exist, with or without a key.
    EXPECT_THROW(FileIntegrity::unverifiable.read(dir.path() / "none.json"), FileError);
}

TEST(FileIntegrity, WriteSignsWithAKeyAndRemovesAStaleSidecarWithout) {
    TempDir dir;
    auto file = dir.path() / "p.json";
    kKeyed.write("[]", file);
    EXPECT_EQ(readFile(file), "[]");
    EXPECT_EQ(readFile(dir.path() / "p.json.sig"), *kKeyed.signature("[]"));
    EXPECT_EQ(kKeyed.read(file).state, IntegrityState::verified);

    // Without a key, write cannot sign, so it removes the old sidecar rather than leave one that
    // no longer matches the data.
    FileIntegrity::unverifiable.write("[1]", file);
    EXPECT_EQ(readFile(file), "[1]");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "p.json.sig"));
    // No sidecar to remove is fine too.
    FileIntegrity{.key = std::string()}.write("[2]", file);
    // The keyed reader now finds no sidecar at all, so no earlier signature can vouch for the new
    // data.
    EXPECT_EQ(kKeyed.read(file).state, IntegrityState::missingSignature);
}

TEST(FileIntegrity, AFailedWriteLeavesTheOldFiles) {
    TempDir dir;
    // The data file cannot be created in a folder that does not exist; the count below shows this
    // failure left nothing behind.
    EXPECT_THROW(kKeyed.write("x", dir.path() / "missing-folder" / "p.json"), FileError);
    // The sidecar cannot replace a folder: the data file is already written, the call fails.
    std::filesystem::create_directory(dir.path() / "q.json.sig");
    EXPECT_THROW(kKeyed.write("new", dir.path() / "q.json"), FileError);
    EXPECT_EQ(readFile(dir.path() / "q.json"), "new");
    // Only the two names are left in the folder: no temporary files.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
    // The two entries are q.json and the q.json.sig folder.
    EXPECT_EQ(entries, 2u);
}

TEST(FileIntegrity, StatesHaveTheirNamesAsRawValues) {
    for (auto state : {IntegrityState::verified, IntegrityState::missingSignature, IntegrityState::tampered,
                       IntegrityState::unverifiable}) {
        EXPECT_EQ(parseIntegrityState(rawValue(state)), state);
    }
    EXPECT_EQ(rawValue(IntegrityState::missingSignature), "missingSignature");
    // Parsing is case-sensitive: the name must match exactly.
    EXPECT_EQ(parseIntegrityState("Verified"), std::nullopt);
}

}  // namespace
}  // namespace veyra
