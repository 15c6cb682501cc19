#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace veyra {

// Bytes read as UTF-8, each maximal ill-formed subsequence replaced by U+FFFD (the replacement the Unicode
// standard recommends, so "\xE2\x82" becomes one U+FFFD and "\xC0\x80" two). Well-formed input is returned as is.
std::string decodingUTF8Lossy(std::string_view bytes);

// Writes the UTF-8 bytes of one code point at `out`, which has room for four, and gives how many it wrote: the one
// UTF-8 encoder of the system, for a caller that fills a buffer of its own. A lone surrogate (U+D800 to U+DFFF, which a
// UTF-16 text may hold) is written in the same three-byte form as any other code point of its range, so that a text
// holding one never equals a text without it: texts built so compare as their UTF-16 code units do.
inline std::size_t writeUTF8(char32_t codePoint, char* out) {
    const auto c = static_cast<uint32_t>(codePoint);
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | c >> 6);
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | c >> 12);
        out[1] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | c >> 18);
    out[1] = static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out[2] = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

// Appends the UTF-8 bytes of one code point, as `writeUTF8` writes them.
inline void appendUTF8(std::string& out, char32_t codePoint) {
    char bytes[4];
    out.append(bytes, writeUTF8(codePoint, bytes));
}

// UTF-16 code units as UTF-8 text whole: a surrogate pair (a high surrogate right before a low one) as its
// character, any other unit, a lone surrogate included, as `writeUTF8` writes it; and the length of that text. The
// units are native, or two bytes each, most significant first, at any alignment (as a binary property list stores
// them).
std::string utf8OfUTF16(std::u16string_view units);
std::size_t utf8LengthOfUTF16(std::u16string_view units);
// `lengthHint`, where a caller has measured the text already, saves measuring it again (it sizes the text only).
std::string utf8OfBigEndianUTF16(const char* units, std::size_t count, std::size_t lengthHint = std::string::npos);
std::size_t utf8LengthOfBigEndianUTF16(const char* units, std::size_t count);
// The index of the first zero among `count` UTF-16 units (of either order) at `units`, or `count`.
std::size_t firstZeroUTF16Unit(const char* units, std::size_t count);

// Appends UTF-16 code units as UTF-8, a surrogate pair as its character, up to the first unpaired surrogate, where
// the text ends (as CoreFoundation's UTF-8 copy of a string ends there); gives how many units it took (all of them
// when none is unpaired).
std::size_t appendUTF16BeforeUnpairedSurrogate(std::string& out, std::u16string_view units);

// How many bytes at the start of `bytes` are below 0x80 (ASCII), read eight at a time.
inline std::size_t asciiPrefixLength(std::string_view bytes) {
    std::size_t at = 0;
    while (at + 8 <= bytes.size()) {
        uint64_t word;
        std::memcpy(&word, bytes.data() + at, 8);
        if ((word & 0x8080808080808080ULL) != 0) break;
        at += 8;
    }
    while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) < 0x80) ++at;
    return at;
}

// How many bytes at the start of `bytes` are well-formed UTF-8: whole sequences, ASCII read eight bytes at a time and
// sequences of two and three bytes without a call; it stops before the first sequence cut short or ill-formed.
std::size_t wellFormedUTF8PrefixLength(std::string_view bytes);

// The length of the UTF-8 sequence that starts at `at` (which lies inside `bytes`): of the well-formed sequence with
// `valid` true, or of the maximal ill-formed subsequence (at least 1) with `valid` false.
std::size_t utf8SequenceLength(std::string_view bytes, std::size_t at, bool& valid);

// The longest start, and the longest end, of the text that is at most `maxBytes` long and does not cut a UTF-8
// sequence in two (the whole text when it is short enough).
std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes);
std::string_view utf8Suffix(std::string_view text, std::size_t maxBytes);

}  // namespace veyra
