#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace veyra {

// `count` bytes from the cryptographically secure generator (OpenSSL's), for keys and identifiers; nothing when the
// generator fails, which callers handle as their own failure.
std::optional<std::string> randomBytes(std::size_t count);

}  // namespace veyra
