#include "VeyraMac/Platform/LinuxSecurityFramework.hpp"

#include <gtest/gtest.h>

#include "VeyraMac/Platform/CodeSignature.hpp"
#include "VeyraMac/Platform/Platform.hpp"
#include "support/TempDir.hpp"

namespace veyra {
namespace {

TEST(LinuxSecurityFrameworkTests, ExistingFilesAreUnsignedAndMissingOnesUnreadable) {
    test::TempDir dir;
    const auto file = dir.write("tool", "#!/bin/sh\n").string();
    const auto platform = Platform::makeLinux(dir.str());
    ASSERT_TRUE(platform->security && platform->signatures);

    EXPECT_EQ(CodeSignature::inspect(*platform, file),
              (SignatureInfo{.kind = SignerKind::unsigned_, .validationError = "unsigned"}));
    EXPECT_EQ(CodeSignature::inspect(*platform, dir.str()).kind, SignerKind::unsigned_);
    EXPECT_EQ(CodeSignature::inspectNow(*platform, dir.str() + "/missing"),
              SignatureInfo{.validationError = "cannot read code object"});
}

TEST(LinuxSecurityFrameworkTests, NoRunningCodeAndNoKeychain) {
    LinuxSecurityFramework security;
    EXPECT_EQ(security.codeCopyGuestWithAttributes(1, 0).object, nullptr);
    EXPECT_NE(security.codeCopyGuestWithAttributes(1, 0).status, 0);
    const SecurityFramework::KeychainQuery query{"com.example", "account"};
    EXPECT_EQ(security.itemCopyMatching(query).status, -25291);
    EXPECT_EQ(security.itemAdd(query, "secret"), -25291);
    EXPECT_EQ(security.itemUpdate(query, "secret"), -25291);
    EXPECT_EQ(security.itemDelete(query), -25291);
    EXPECT_EQ(security.copyErrorMessageString(-67062), std::nullopt);
}

}  // namespace
}  // namespace veyra
