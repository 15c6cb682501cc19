/*
 * Fills a string with count bytes from OpenSSL's RAND_bytes, and returns nothing on failure.
 */
#include "VeyraCore/Support/RandomBytes.hpp"

#include <climits>
#include <openssl/rand.h>

namespace veyra {

std::optional<std::string> randomBytes(std::size_t count) {
    // RAND_bytes takes an int length, so larger counts are refused.
    if (count > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    std::string bytes(count, '\0');
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace veyra
