#include "VeyraMac/Platform/LinuxExtendedAttributes.hpp"

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <filesystem>

#include "support/FixedExtendedAttributes.hpp"
#include "support/TempDir.hpp"

namespace veyra {
namespace {

using test::TempDir;

void setAttribute(const std::filesystem::path& path, const std::string& linuxName, const std::string& value) {
    ASSERT_EQ(::setxattr(path.c_str(), linuxName.c_str(), value.data(), value.size(), 0), 0) << linuxName;
}

TEST(ExtendedAttributesTests, AppleAttributesAreReadFromTheUserNamespaceAsText) {
    TempDir dir;
    const auto file = dir.write("tool", "x");
    setAttribute(file, "user.com.apple.quarantine", "0083;65a1b2c3;Safari;");
    setAttribute(file, "user.com.apple.provenance", "");
    setAttribute(file, "user.com.apple.bytes", "ok\xFF");
    std::filesystem::create_symlink(file, dir.path() / "link");
    const LinuxExtendedAttributes attributes;

    EXPECT_EQ(attributes.text("com.apple.quarantine", file), "0083;65a1b2c3;Safari;");
    EXPECT_EQ(attributes.text("com.apple.quarantine", (dir.path() / "link").string()), "0083;65a1b2c3;Safari;");
    EXPECT_EQ(attributes.text("com.apple.bytes", file), "ok\uFFFD");
    // An empty attribute is present but reads as nothing; a missing one is neither.
    EXPECT_EQ(attributes.text("com.apple.provenance", file), std::nullopt);
    EXPECT_TRUE(attributes.has("com.apple.provenance", file));
    EXPECT_FALSE(attributes.has("com.apple.metadata:kMDItemWhereFroms", file));
    EXPECT_FALSE(attributes.has("com.apple.quarantine", (dir.path() / "gone").string()));
    // A NUL would cut the path or the name short and name another file or attribute.
    EXPECT_FALSE(attributes.has("com.apple.quarantine", file.string() + std::string("\0x", 2)));
    EXPECT_FALSE(attributes.has(std::string("com.apple.quarantine\0x", 22), file));
}

TEST(ExtendedAttributesTests, AnAttributeThatChangesBetweenItsSizeAndItsReadIsNothing) {
    test::FixedExtendedAttributes attributes;
    attributes.values[{"/t", "com.apple.quarantine"}] = "longer than claimed";
    attributes.sizes[{"/t", "com.apple.quarantine"}] = 4;
    EXPECT_EQ(attributes.text("com.apple.quarantine", "/t"), std::nullopt);
    attributes.values[{"/t", "com.apple.quarantine"}] = "";
    attributes.sizes[{"/t", "com.apple.quarantine"}] = 9;
    EXPECT_EQ(attributes.text("com.apple.quarantine", "/t"), std::nullopt);
}

}  // namespace
}  // namespace veyra
