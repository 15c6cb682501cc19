#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace veyra {

// The core's own incremental SHA-256 (FIPS 180-4), needing no cryptography library. Feed bytes in pieces of any
// size, then take the digest once as 64 lower-case hexadecimal characters. After `finalizeHex` the value is
// spent: start a new one for the next message.
class PortableSHA256 {
public:
    PortableSHA256();

    void update(const void* bytes, size_t count);
    void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }

    std::string finalizeHex();

private:
    void compress(const uint8_t* block);

    std::array<uint32_t, 8> state_;
    std::array<uint8_t, 64> buffer_{};
    size_t buffered_ = 0;  // bytes waiting in buffer_, always fewer than 64 between calls
    uint64_t length_ = 0;  // message bytes received
};

}  // namespace veyra
