#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace veyra {

// Mode of the hard score and of identity confirmation.
enum class Strictness { standard, strict };

std::string rawValue(Strictness strictness);
std::optional<Strictness> parseStrictness(std::string_view text);
// Every case, in declaration order.
const std::array<Strictness, 2>& allStrictnesses();

}  // namespace veyra
