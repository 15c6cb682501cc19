/*
 * Checks PortableSHA256 against fixed digests and against OpenSSL's one-shot SHA256. Each message
 * is fed either whole, one byte at a time, or in random pieces, so the result must not depend on
 * how update calls split the input. It also checks that empty updates with no storage change
 * nothing, and that finalizeHex gives 64 lowercase hex digits.
 */
#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <random>

#include "VeyraCore/Support/Hex.hpp"
#include "VeyraCore/Support/PortableSHA256.hpp"

using namespace veyra;

namespace {

std::string digestInOnePiece(const std::string& message) {
    PortableSHA256 sha;
    sha.update(message);
    return sha.finalizeHex();
}

// An empty piece first, then one byte per update, sends every byte through the partial-block
// buffer; matching the whole-message digest shows the buffering leaves the result unchanged.
std::string digestByteByByte(const std::string& message) {
    PortableSHA256 sha;
    sha.update("", 0);
    for (char byte : message) sha.update(&byte, 1);
    return sha.finalizeHex();
}

// OpenSSL gives an independent digest for the random messages below, written with lowerHex so it
// compares directly with finalizeHex.
std::string referenceDigest(const std::string& message) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest);
    return lowerHex(digest, sizeof digest);
}

}  // namespace

TEST(PortableSHA256, StandardTestMessages) {
    struct Case { std::string message; const char* digest; };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        // The failure message streams the length rather than the message, because one message is a
        // million bytes.
        EXPECT_EQ(digestInOnePiece(c.message), c.digest) << c.message.size();
        EXPECT_EQ(digestByteByByte(c.message), c.digest) << c.message.size();
    }
}

TEST(PortableSHA256, EmptyPiecesWithoutStorageChangeNothing) {
    PortableSHA256 sha;
    sha.update("ab", 2);  // leaves bytes waiting in the buffer
    // A null pointer with length zero and an empty view must leave the waiting "ab" alone, so the
    // result equals the digest given for "abc" above.
    sha.update(nullptr, 0);
    sha.update(std::string_view{});
    sha.update("c", 1);
    EXPECT_EQ(sha.finalizeHex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(PortableSHA256, EveryLengthAroundTheBlockEdgesInAnyPieces) {
    // The fixed seed gives the same messages and piece sizes on every run, so a failure can be
    // repeated.
    std::mt19937 random(7);
    // Lengths 0 to 200 cross the 64-byte block edge several times, including the lengths where
    // padding needs an extra block.
    for (size_t length = 0; length <= 200; ++length) {
        std::string message(length, '\0');
        for (char& byte : message) byte = static_cast<char>(random());
        PortableSHA256 sha;
        for (size_t at = 0; at < length;) {
            // Pieces run from 0 to 79 bytes, so they can be empty, stop mid-block or span a block;
            // min keeps the last piece inside the message.
            const size_t piece = std::min<size_t>(random() % 80, length - at);
            sha.update(message.data() + at, piece);
            at += piece;
        }
        const std::string digest = sha.finalizeHex();
        EXPECT_EQ(digest, referenceDigest(message)) << length;
        EXPECT_EQ(digest.size(), 64u) << length;
        EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
}
