/*
 * Reads JSON on demand from a text it does not own. The caller steers with beginObject/nextMember,
 * beginArray/nextElement, string, number, boolean, null or skipValue, and ends with finish. `p_`
 * moves forward through the text, and every error is thrown as a DecodingError with its byte
 * offset. The value readers expect `p_` on the value's first byte, and next() skips the space
 * before it. `justOpened_` and `depth_` carry state from opening a container to reading its first
 * member, and `allowedDepth_` bounds the nesting. A string comes back as a view of the text when
 * it has no escapes, otherwise as a view of `scratch_`, which the next escaped string overwrites.
 */
#include "VeyraCore/Support/JSONReader.hpp"

#include <bit>
#include <charconv>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "VeyraCore/Support/Error.hpp"
#include "VeyraCore/Support/JSONValue.hpp"
#include "VeyraCore/Support/UTF8Decoding.hpp"

namespace veyra {

namespace {

// memcpy allows an unaligned 8-byte read, and every caller first checks that 8 bytes remain.
uint64_t load8(const char* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;

// High bit set in each byte of the word that is zero (exact for the lowest such byte).
uint64_t zeroBytes(uint64_t word) { return (word - kOnes) & ~word & kHighs; }

// Position of the first byte the mask marks, on a little- or big-endian machine.
std::size_t firstMarked(uint64_t mask) {
    // On little-endian machines the first byte in memory is the lowest, so a mask of 0x8000 has 15
    // trailing zero bits and gives byte 1.
    if constexpr (std::endian::native == std::endian::little)
        return static_cast<std::size_t>(__builtin_ctzll(mask)) / 8;
    else
        return static_cast<std::size_t>(__builtin_clzll(mask)) / 8;
}

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

}  // namespace

JSONReader::JSONReader(std::string_view text, int allowedDepth)
    : p_(text.data()), begin_(text.data()), end_(text.data() + text.size()), allowedDepth_(allowedDepth) {}

// allowedDepth_ and the scratch_ buffer are kept as they are.
void JSONReader::reset(std::string_view text) {
    p_ = text.data();
    begin_ = text.data();
    end_ = text.data() + text.size();
    depth_ = 0;
    justOpened_ = false;
}

// The offset counts bytes from the start of the text to p_, so a fault at the fifth byte reports
// offset 4.
void JSONReader::fail(const char* problem) const {
    throw DecodingError(std::string("The given data was not valid JSON: ") + problem + " at offset " +
                        std::to_string(p_ - begin_));
}

void JSONReader::skipSpace() {
    while (p_ != end_) {
#if defined(__SSE2__)
        // Indentation comes in runs of spaces: step over them sixteen at a time.
        if (end_ - p_ >= 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_));
            const unsigned spaces =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(' '))));
            if (spaces == 0xFFFF) {
                p_ += 16;
                continue;
            }
            // After a block that is not all spaces, the leading spaces are jumped over. With "
            // \n" first, the low mask bits 0b0111 give 3, and the '\n' is then taken below one
            // byte at a time.
            p_ += std::countr_one(spaces);
        }
#else
        while (end_ - p_ >= 8 && zeroBytes(load8(p_) ^ (kOnes * ' ')) == kHighs) p_ += 8;
#endif
        if (p_ == end_ || !isSpace(*p_)) return;
        ++p_;
    }
}

// The end of the run of plain bytes from p: printable ASCII other than a quote or a backslash.
const char* JSONReader::plainRun(const char* p) const {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    while (end_ - p >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Compared as signed bytes, those below 0x20 and those of 0x80 and above are both less than a space.
        const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)),
                                             _mm_cmplt_epi8(block, space));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special));
        // The lowest set bit of the mask is the first byte that ends the run.
        if (mask != 0) return p + std::countr_zero(mask);
        p += 16;
    }
#endif
    while (end_ - p >= 8) {
        const uint64_t word = load8(p);
        // The four terms mark quotes, backslashes, bytes below 0x20 and bytes of 0x80 or more.
        // Only the lowest mark is used, where zeroBytes is exact.
        const uint64_t special = zeroBytes(word ^ (kOnes * '"')) | zeroBytes(word ^ (kOnes * '\\')) |
                                 ((word - kOnes * 0x20) & ~word & kHighs) | (word & kHighs);
        if (special != 0) return p + firstMarked(special);
        p += 8;
    }
    while (p != end_ && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20 &&
           static_cast<unsigned char>(*p) < 0x80)
        ++p;
    return p;
}

// Checks one UTF-8 sequence starting at p_ (a lead byte of 0x80 or more) and returns its length, 0 when it is
// ill-formed.
std::size_t JSONReader::utf8Length() const {
    const auto* s = reinterpret_cast<const unsigned char*>(p_);
    const std::size_t left = static_cast<std::size_t>(end_ - p_);
    std::size_t length;
    unsigned cp;
    // 0xC0 and 0xC1 could lead only overlong two-byte forms, and leads above 0xF4 would encode
    // beyond 0x10FFFF.
    if (s[0] >= 0xC2 && s[0] <= 0xDF) {
        length = 2;
        cp = s[0] & 0x1F;
    } else if (s[0] >= 0xE0 && s[0] <= 0xEF) {
        length = 3;
        cp = s[0] & 0x0F;
    } else if (s[0] >= 0xF0 && s[0] <= 0xF4) {
        length = 4;
        cp = s[0] & 0x07;
    } else {
        return 0;
    }
    // A sequence that the end of the text cuts short counts as ill-formed.
    if (left < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    // This rejects overlong three- and four-byte forms, encoded surrogates and code points past
    // 0x10FFFF. For example, E0 80 80 gives 0 and is refused.
    if ((length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    return length;
}

// Reads exactly four digits, the most significant first, so "00e9" gives 0xE9.
unsigned JSONReader::hex4() {
    if (end_ - p_ < 4) fail("truncated \\u escape");
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = *p_++;
        value <<= 4;
        if (c >= '0' && c <= '9')
            value |= static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            value |= static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            value |= static_cast<unsigned>(c - 'A' + 10);
        else
            fail("invalid \\u escape");
    }
    return value;
}

// The byte after the word is not examined, so in "nullx" the 'x' is left for the next read, or for
// finish, to refuse.
void JSONReader::literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0)
        fail("invalid literal");
    p_ += word.size();
}

char JSONReader::next() {
    skipSpace();
    if (p_ == end_) fail("unexpected end of text");
    return *p_;
}

// Depth is checked before anything is consumed, so with allowedDepth 2 the third nested opening
// fails. justOpened_ tells the next nextMember or nextElement that no comma comes first.
void JSONReader::open() {
    if (depth_ >= allowedDepth_) fail("nesting too deep");
    ++depth_;
    ++p_;
    justOpened_ = true;
}

void JSONReader::beginObject() {
    if (p_ == end_ || *p_ != '{') fail("expected an object");
    open();
}

void JSONReader::beginArray() {
    if (p_ == end_ || *p_ != '[') fail("expected an array");
    open();
}

// On '}' this closes the object and returns false. Otherwise it consumes the key and the colon and
// leaves p_ before the value. An escaped key lives in scratch_, so the caller must use or copy it
// before an escaped value overwrites it.
bool JSONReader::nextMember(std::string_view& key) {
    skipSpace();
    if (justOpened_) {
        justOpened_ = false;
        if (p_ != end_ && *p_ == '}') {
            ++p_;
            --depth_;
            return false;
        }
    } else {
        if (p_ == end_) fail("unexpected end of text in an object");
        if (*p_ == '}') {
            ++p_;
            --depth_;
            return false;
        }
        if (*p_ != ',') fail("expected ',' or '}'");
        ++p_;
        skipSpace();
    }
    if (p_ == end_ || *p_ != '"') fail("expected a key");
    key = string();
    skipSpace();
    if (p_ == end_ || *p_ != ':') fail("expected ':'");
    ++p_;
    return true;
}

// After a comma, p_ is left before any space. The element is read after next(), and "[1,]" fails
// there.
bool JSONReader::nextElement() {
    skipSpace();
    if (justOpened_) {
        justOpened_ = false;
        if (p_ != end_ && *p_ == ']') {
            ++p_;
            --depth_;
            return false;
        }
        return true;
    }
    if (p_ == end_) fail("unexpected end of text in an array");
    if (*p_ == ']') {
        ++p_;
        --depth_;
        return false;
    }
    if (*p_ != ',') fail("expected ',' or ']'");
    ++p_;
    return true;
}

// A view of scratch_ has its buffer moved out, which leaves scratch_ empty. Any other view is
// copied.
std::string JSONReader::ownedString(std::string_view justRead) {
    if (justRead.data() == scratch_.data()) return std::exchange(scratch_, std::string());
    return std::string(justRead);
}

std::string_view JSONReader::string() {
    if (p_ == end_ || *p_ != '"') fail("expected a string");
    ++p_;  // opening quote
    const char* start = p_;
    // Without escapes the text is the literal's own bytes.
    while (true) {
        p_ = plainRun(p_);
        if (p_ == end_) fail("unterminated string");
        const unsigned char c = static_cast<unsigned char>(*p_);
        if (c == '"') {
            ++p_;
            return std::string_view(start, static_cast<std::size_t>(p_ - 1 - start));
        }
        // An ASCII stop other than a quote is a backslash or a control byte, and either one moves
        // the read to the decoding loop below.
        if (c < 0x80) break;
        const std::size_t length = utf8Length();
        if (length == 0) fail("invalid UTF-8 in a string");
        p_ += length;
    }
    std::string& out = scratch_;
    // The decoded text is never longer than the literal, so room for the literal is taken at once: a long text is
    // then not copied again and again as it grows.
    const char* close = p_;
    while (close < end_ && *close != '"') close += *close == '\\' && close + 1 < end_ ? 2 : 1;
    out.reserve(static_cast<std::size_t>(close - start));
    // The prefix already checked in the first pass is copied as it is.
    out.assign(start, static_cast<std::size_t>(p_ - start));
    while (true) {
        const char* run = p_;
        p_ = plainRun(p_);
        out.append(run, static_cast<std::size_t>(p_ - run));
        if (p_ == end_) fail("unterminated string");
        const unsigned char c = static_cast<unsigned char>(*p_);
        if (c == '"') {
            ++p_;
            return out;
        }
        if (c < 0x20) fail("control character in a string");
        if (c >= 0x80) {
            const std::size_t length = utf8Length();
            if (length == 0) fail("invalid UTF-8 in a string");
            out.append(p_, length);
            p_ += length;
            continue;
        }
        // A backslash escape.
        ++p_;
        if (p_ == end_) fail("unterminated escape");
        const char e = *p_++;
        switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned cp = hex4();
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
                        p_ += 2;
                        const unsigned low = hex4();
                        if (low < 0xDC00 || low > 0xDFFF) fail("invalid surrogate pair");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else {
                        fail("unpaired surrogate");
                    }
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    fail("unpaired surrogate");
                }
                appendUTF8(out, cp);
                break;
            }
            default: fail("invalid escape");
        }
    }
}

JSONReader::Number JSONReader::number() {
    const char* start = p_;
    bool integral = true;
    const bool negative = p_ != end_ && *p_ == '-';
    if (negative) ++p_;
    if (p_ == end_) fail("invalid number");
    const char* digits = p_;
    uint64_t magnitude = 0;
    // A leading zero stands alone, so in "0123" only "0" is read and "123" is left for the next
    // read.
    if (*p_ == '0') {
        ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
        // With more than 18 digits this sum may wrap, which is why it is used only up to 18.
        while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
            magnitude = magnitude * 10 + static_cast<uint64_t>(*p_ - '0');
            ++p_;
        }
    } else {
        fail("invalid value");
    }
    const std::size_t digitCount = static_cast<std::size_t>(p_ - digits);
    if (p_ != end_ && *p_ == '.') {
        integral = false;
        ++p_;
        const char* digitsStart = p_;
        while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        if (p_ == digitsStart) fail("invalid number");
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
        integral = false;
        ++p_;
        if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
        const char* digitsStart = p_;
        while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        if (p_ == digitsStart) fail("invalid number");
    }
    Number number;
    if (integral) {
        long long integer = 0;
        bool exact = false;
        if (digitCount <= 18) {
            // Up to 18 digits always fit, and were summed above without overflow.
            integer = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
            exact = true;
        } else {
            // from_chars handles the sign and the range. "-9223372036854775808" is exact, while
            // "9223372036854775808" is out of range and is read as a double below.
            auto result = std::from_chars(start, p_, integer);
            exact = result.ec == std::errc() && result.ptr == p_;
        }
        if (exact) {
            number.exact = true;
            number.integer = integer;
            // value is filled as well, so a caller wanting a double still has one.
            number.value = static_cast<double>(integer);
            return number;
        }
    }
    auto result = std::from_chars(start, p_, number.value);
    if (result.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: infinity or zero, with the sign of the text.
        bool tiny = false;
        // The sign of the exponent decides the result. "1e-400" gives a signed zero, while "1e400"
        // fails.
        for (const char* q = start; q != p_; ++q)
            if (*q == 'e' || *q == 'E') tiny = q + 1 != p_ && q[1] == '-';
        if (!tiny) fail("number out of range");
        number.value = negative ? -0.0 : 0.0;
    } else if (result.ec != std::errc()) {
        fail("invalid number");
    }
    return number;
}

bool JSONReader::boolean() {
    if (p_ != end_ && *p_ == 't') {
        literal("true");
        return true;
    }
    if (p_ != end_ && *p_ == 'f') {
        literal("false");
        return false;
    }
    fail("expected a boolean");
}

void JSONReader::null() { literal("null"); }

// Nesting is bounded by open's depth check, so this recursion goes no deeper than allowedDepth_.
// Any first byte that no other case takes goes to number, which refuses it with "invalid value".
void JSONReader::skipValue() {
    switch (next()) {
        case '{': {
            beginObject();
            std::string_view key;
            while (nextMember(key)) skipValue();
            return;
        }
        case '[':
            beginArray();
            while (nextElement()) skipValue();
            return;
        case '"': string(); return;
        case 't': literal("true"); return;
        case 'f': literal("false"); return;
        case 'n': literal("null"); return;
        default: number(); return;
    }
}

// Only white space may follow the value.
void JSONReader::finish() {
    skipSpace();
    if (p_ != end_) fail("unexpected text after the JSON value");
}

}  // namespace veyra
