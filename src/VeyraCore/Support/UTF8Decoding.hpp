#pragma once

#include <string>
#include <string_view>

namespace veyra {

// Bytes read as UTF-8, each maximal ill-formed subsequence replaced by U+FFFD (the replacement the Unicode
// standard recommends, so "\xE2\x82" becomes one U+FFFD and "\xC0\x80" two). Well-formed input is returned as is.
std::string decodingUTF8Lossy(std::string_view bytes);

// Appends the UTF-8 bytes of one code point, the one UTF-8 encoder of the system. A lone surrogate (U+D800 to U+DFFF,
// which a UTF-16 text may hold) is written in the same three-byte form as any other code point of its range, so that a
// text holding one never equals a text without it: texts built so compare as their UTF-16 code units do.
void appendUTF8(std::string& out, char32_t codePoint);

// The length of the UTF-8 sequence that starts at `at` (which lies inside `bytes`): of the well-formed sequence with
// `valid` true, or of the maximal ill-formed subsequence (at least 1) with `valid` false.
std::size_t utf8SequenceLength(std::string_view bytes, std::size_t at, bool& valid);

// The longest start, and the longest end, of the text that is at most `maxBytes` long and does not cut a UTF-8
// sequence in two (the whole text when it is short enough).
std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes);
std::string_view utf8Suffix(std::string_view text, std::size_t maxBytes);

}  // namespace veyra
