#pragma once

#include <optional>
#include <string>
#include <vector>

namespace veyra {

// The names of the entries of the folder open at the descriptor `folder`, "." and ".." left out, from the folder's
// start whatever an earlier listing through the same descriptor read; nothing when it cannot be listed.
std::optional<std::vector<std::string>> entryNames(int folder);

}  // namespace veyra
