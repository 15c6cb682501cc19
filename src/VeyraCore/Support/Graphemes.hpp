#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace veyra {

// User-perceived characters (extended grapheme clusters) of UTF-8 text: a letter with a combining mark, a flag or
// "\r\n" is one character. Each view points into the given text.
std::vector<std::string_view> graphemeClusters(std::string_view text);

// The first `count` user-perceived characters of the text (all of it when it is shorter).
std::string prefixGraphemes(std::string_view text, std::size_t count);

// The last `count` user-perceived characters of the text (all of it when it is shorter).
std::string suffixGraphemes(std::string_view text, std::size_t count);

}  // namespace veyra
