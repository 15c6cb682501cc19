#include <gtest/gtest.h>

#include "VeyraCore/Support/Base64.hpp"

namespace veyra {
namespace {

TEST(Base64, RFC4648Vectors) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},         {"f", "Zg=="},        {"fo", "Zm8="},        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [bytes, text] : vectors) {
        EXPECT_EQ(base64Encoded(bytes), text);
        EXPECT_EQ(base64Decoded(text), bytes);
    }
    const std::string all = [] {
        std::string bytes;
        for (int byte = 0; byte < 256; ++byte) bytes.push_back(static_cast<char>(byte));
        return bytes;
    }();
    EXPECT_EQ(base64Decoded(base64Encoded(all)), all);
    EXPECT_EQ(base64Encoded(std::string(32, '\xff')).size(), 44u);
}

TEST(Base64, ReadsStrictly) {
    for (const char* bad : {"Zg", "Zg=", "Zm9vYg", "Zm9v\n", " Zm9v", "Zm 9v", "Zm9v====", "Z===", "====", "Zg==Zg==",
                            "Zm9-", "Zm9_", "Zm=v"}) {
        EXPECT_EQ(base64Decoded(bad), std::nullopt) << bad;
    }
}

}  // namespace
}  // namespace veyra
