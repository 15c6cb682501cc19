#include "VeyraMac/Platform/CodeSignature.hpp"

#include <gtest/gtest.h>

#include "VeyraCore/Support/Date.hpp"
#include "support/FakeSecurityFramework.hpp"

namespace veyra {
namespace {

using test::FakeSecurityFramework;

SignatureInfo inspect(const std::string& path) {
    static const auto security = FakeSecurityFramework::fromFixture("signatures.json");
    return CodeSignature::inspectNow(*security, path);
}

TEST(CodeSignatureTests, ADeveloperIDProgramGivesItsWholeIdentity) {
    const auto info = inspect("/Applications/Example.app");
    EXPECT_EQ(info.kind, SignerKind::developerID);
    EXPECT_TRUE(info.valid);
    EXPECT_EQ(info.validationError, std::nullopt);
    EXPECT_EQ(info.teamID, "AB12CD34EF");
    EXPECT_EQ(info.identifier, "com.example.app");
    EXPECT_EQ(info.chain, (std::vector<std::string>{"Developer ID Application: Example Labs Inc. (AB12CD34EF)",
                                                    "Developer ID Certification Authority", "?"}));
    EXPECT_EQ(info.leafSummary, info.chain.front());
    EXPECT_EQ(info.publisherName(), "Example Labs Inc.");
    EXPECT_TRUE(info.hardenedRuntime);
    EXPECT_FALSE(info.isPlatformBinary);
    EXPECT_EQ(info.signingTime, parseISO8601("2025-03-04T05:06:07Z"));
}

// Dates and bytes are dropped wherever they stand; the other values keep their shape.
TEST(CodeSignatureTests, EntitlementsKeepWhatJSONCanHold) {
    const auto info = inspect("/Applications/Example.app");
    EXPECT_EQ(JSONValue(info.entitlements).data(),
              R"({"com.apple.security.cs.allow-jit":true,"com.apple.security.network.client":true,)"
              R"("com.example.groups":["a",["b",2.5]],"com.example.level":3,"com.example.nested":{"on":false}})");
}

TEST(CodeSignatureTests, EachKindOfSubjectIsReadAsItsSignatureSays) {
    struct Case {
        std::string path;
        SignerKind kind;
        bool valid;
        std::optional<std::string> validationError;
        std::optional<std::string> teamID;
        std::optional<std::string> publisher;
    };
    const std::vector<Case> cases = {
        {"/Applications/Store.app", SignerKind::appStore, true, std::nullopt, "ST0R3T3AM1",
         "Apple Mac OS Application Signing"},
        {"/System/Applications/Calculator.app", SignerKind::apple, true, std::nullopt, std::nullopt,
         "Software Signing"},
        {"/usr/local/bin/adhoc-tool", SignerKind::adhoc, true, std::nullopt, std::nullopt, std::nullopt},
        // A broken seal keeps the identity read from the signature.
        {"/Applications/Broken.app", SignerKind::developerID, false, "a sealed resource is missing or invalid",
         "BR0K3NT3AM", "Broken Co"},
        {"/Applications/Odd.app", SignerKind::unknown, true, std::nullopt, std::nullopt, "Odd Ltd"},
        // Unreadable signing information: the validity's own message when there is one, else the fall-back.
        {"/Applications/Unreadable.app", SignerKind::unknown, false, "invalid signature", std::nullopt, std::nullopt},
        {"/nowhere/Missing.app", SignerKind::unknown, false, "code object not found", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto info = inspect(c.path);
        EXPECT_EQ(info.kind, c.kind) << c.path;
        EXPECT_EQ(info.valid, c.valid) << c.path;
        EXPECT_EQ(info.validationError, c.validationError) << c.path;
        EXPECT_EQ(info.teamID, c.teamID) << c.path;
        EXPECT_EQ(info.publisherName(), c.publisher) << c.path;
    }
    EXPECT_TRUE(inspect("/usr/local/bin/adhoc-tool").chain.empty());
    EXPECT_EQ(inspect("/Applications/Broken.app").entitlements.size(), 1u);
}

TEST(CodeSignatureTests, UnsignedCodeLeavesEveryOtherFieldAtItsStart) {
    EXPECT_EQ(inspect("/usr/local/bin/plain-tool"),
              (SignatureInfo{.kind = SignerKind::unsigned_, .validationError = "unsigned"}));
    // Without a status message the missing path takes the fall-back text.
    FakeSecurityFramework bare(JSONValue::object());
    EXPECT_EQ(CodeSignature::inspectNow(bare, "/nowhere"), SignatureInfo{.validationError = "cannot read code object"});
}

// One signature per row of the classification, built from the flags, the platform identifier and the chain.
TEST(CodeSignatureTests, TheSignerKindFollowsTheFirstRuleThatHolds) {
    struct Case {
        const char* rule;
        long long platform;
        long long flags;
        std::vector<const char*> chain;
        SignerKind kind;
    };
    const std::vector<Case> cases = {
        {"platform code beats the leaf", 2, 0, {"Developer ID Application: X (T)"}, SignerKind::apple},
        {"software signing", 0, 0, {"Software Signing"}, SignerKind::apple},
        {"not quite software signing", 0, 0, {"Software Signing 2"}, SignerKind::unknown},
        {"app store", 0, 0, {"Apple Mac OS Application Signing"}, SignerKind::appStore},
        {"developer ID even with the ad-hoc flag", 0, 2, {"Developer ID Application: X (T)"}, SignerKind::developerID},
        {"developer ID is case-sensitive", 0, 0, {"developer ID Application: X"}, SignerKind::unknown},
        {"ad-hoc flag", 0, 2, {"Apple Development: Jane Roe (Z9Y8X7W6V5)"}, SignerKind::adhoc},
        {"no certificates", 0, 0, {}, SignerKind::adhoc},
        {"development certificate", 0, 0, {"Apple Development: Jane Roe (Z9Y8X7W6V5)"}, SignerKind::developerID},
        {"old development certificate", 0, 0, {"Mac Developer: Jane Roe (Z9Y8X7W6V5)"}, SignerKind::developerID},
        {"a leaf no rule knows", 0, 0, {"Internal CA Leaf"}, SignerKind::unknown},
    };
    for (const auto& c : cases) {
        JSONValue::Array chain;
        for (const auto* summary : c.chain) chain.push_back(JSONValue::object({{"$certificate", summary}}));
        const auto information = JSONValue::object({
            {"kSecCodeInfoPlatformIdentifier", c.platform},
            {"kSecCodeInfoFlags", c.flags},
            {"kSecCodeInfoCertificates", JSONValue(chain)},
        });
        FakeSecurityFramework security(JSONValue::object(
            {{"paths", JSONValue::object({{"/p", JSONValue::object({{"signing", JSONValue::object({{"6", JSONValue::object({{"info", information}})}})}})}})}}));
        EXPECT_EQ(CodeSignature::inspectNow(security, "/p").kind, c.kind) << c.rule;
    }
}

// A value of the wrong type leaves its field at the start value; flags then count as 0.
TEST(CodeSignatureTests, WrongTypedSigningValuesAreIgnored) {
    const auto security = FakeSecurityFramework::fromJSON(R"json({"paths": {"/p": {"signing": {"6": {"info": {
        "kSecCodeInfoIdentifier": 7, "kSecCodeInfoTeamIdentifier": ["T"], "kSecCodeInfoFlags": -65536,
        "kSecCodeInfoPlatformIdentifier": "15", "kSecCodeInfoTime": "2025-03-04T05:06:07Z",
        "kSecCodeInfoCertificates": [{"$certificate": "Developer ID Application: X (T)"}, "not a certificate"],
        "kSecCodeInfoEntitlementsDict": [true]}}}}}})json");
    EXPECT_EQ(CodeSignature::inspectNow(*security, "/p"), (SignatureInfo{.kind = SignerKind::adhoc, .valid = true}));

    const auto notADictionary = FakeSecurityFramework::fromJSON(R"({"paths": {"/p": {"signing": {"6": {"info": [1]}}}}})");
    EXPECT_EQ(CodeSignature::inspectNow(*notADictionary, "/p"), (SignatureInfo{.valid = true}));
}

TEST(CodeSignatureTests, ThePublisherNameIsCutFromTheLeaf) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Developer ID Application: Example Labs Inc. (AB12CD34EF)", "Example Labs Inc."},
        {"Apple Development: Jane Roe (Z9Y8X7W6V5)", "Jane Roe"},
        {"Developer ID Application: Foo (beta", "Foo (beta"},
        {"Developer ID Application: A (x) B (TEAM)", "A (x) B"},
        {"Software Signing", "Software Signing"},
        {"Developer ID Application:", ""},
        {"Leaf:\tTabbed Name \t", "Tabbed Name"},
        {"Leaf: Name\n", "Name\n"},
    };
    for (const auto& [leaf, name] : cases) {
        EXPECT_EQ(SignatureInfo{.leafSummary = leaf}.publisherName(), name) << leaf;
    }
    EXPECT_EQ(SignatureInfo{}.publisherName(), std::nullopt);
}

}  // namespace
}  // namespace veyra
