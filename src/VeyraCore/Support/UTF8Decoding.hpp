#pragma once

#include <string>
#include <string_view>

namespace veyra {

// Bytes read as UTF-8, each maximal ill-formed subsequence replaced by U+FFFD (the replacement the Unicode
// standard recommends, so "\xE2\x82" becomes one U+FFFD and "\xC0\x80" two). Well-formed input is returned as is.
std::string decodingUTF8Lossy(std::string_view bytes);

// The length of the UTF-8 sequence that starts at `at` (which lies inside `bytes`): of the well-formed sequence with
// `valid` true, or of the maximal ill-formed subsequence (at least 1) with `valid` false.
std::size_t utf8SequenceLength(std::string_view bytes, std::size_t at, bool& valid);

}  // namespace veyra
