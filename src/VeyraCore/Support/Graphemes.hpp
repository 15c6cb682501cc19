#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace veyra {

// User-perceived characters (extended grapheme clusters) of UTF-8 text: a letter with a combining mark, a flag or
// "\r\n" is one character. Each view points into the given text.
std::vector<std::string_view> graphemeClusters(std::string_view text);

// Calls visit with each user-perceived character of the text in turn, as a view into it, until visit returns false.
// Nothing is gathered: a long text is walked without a list of its characters.
void forEachGraphemeCluster(std::string_view text, const std::function<bool(std::string_view)>& visit);

// The first `count` user-perceived characters of the text (all of it when it is shorter).
std::string prefixGraphemes(std::string_view text, std::size_t count);

// The longest start of the text that holds at most `count` Unicode scalars (each byte of ill-formed UTF-8 counted as
// one) and ends at a user-perceived character boundary; it ends between two scalars of one character only when
// that character alone is longer than `count`. The bound holds in bytes too: at most 4 x `count`.
std::string_view prefixScalars(std::string_view text, std::size_t count);

// The number of Unicode scalars of the text, each byte of ill-formed UTF-8 counted as one.
std::size_t scalarCount(std::string_view text);

// The last `count` user-perceived characters of the text (all of it when it is shorter).
std::string suffixGraphemes(std::string_view text, std::size_t count);

}  // namespace veyra
