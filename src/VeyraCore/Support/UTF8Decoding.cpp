#include "VeyraCore/Support/UTF8Decoding.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace veyra {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// A sequence holds at most three bytes after its first.
constexpr size_t kMaxContinuationBytes = 3;

}  // namespace

namespace {

// Eight code units in a vector, read from bytes at any alignment in either order.
using EightUnits = uint16_t __attribute__((vector_size(16)));

template <bool bigEndian>
EightUnits eightUnitsAt(const char* bytes) {
    EightUnits units;
    std::memcpy(&units, bytes, sizeof units);
    if constexpr (bigEndian) units = units << 8 | units >> 8;
    return units;
}

// One unit, widened (operations on 16-bit registers cost far more than on 32-bit ones).
template <bool bigEndian>
uint32_t unitAt(const char* units, std::size_t index) {
    const auto* at = reinterpret_cast<const unsigned char*>(units + 2 * index);
    if constexpr (bigEndian) {
        return uint32_t{at[0]} << 8 | at[1];
    } else {
        char16_t unit;
        std::memcpy(&unit, at, sizeof unit);
        return unit;
    }
}

bool allZero(EightUnits units) {
    uint64_t halves[2];
    std::memcpy(halves, &units, sizeof halves);
    return (halves[0] | halves[1]) == 0;
}

bool allBelow0x80(EightUnits units) { return allZero(units & 0xFF80); }

// Tested by shifts: masks of 16 bits make 16-bit instructions that the processor decodes slowly.
bool isHigh(uint32_t unit) { return unit >> 10 == 0xD800 >> 10; }
bool isLow(uint32_t unit) { return unit >> 10 == 0xDC00 >> 10; }

// Each unit adds 1, 2 or 3 bytes by its value and a pair 4 in all, so each unit followed by the low surrogate of a
// pair takes 2 off; eight units at a time, their sums in lanes of 16 bits emptied before they can overflow.
template <bool bigEndian>
std::size_t utf8Length(const char* units, std::size_t count) {
    std::size_t length = 0;
    std::size_t index = 0;
    while (index + 9 <= count) {
        EightUnits lanes{};
        for (int round = 0; round < 8192 && index + 9 <= count; ++round, index += 8) {
            const EightUnits unit = eightUnitsAt<bigEndian>(units + 2 * index);
            const EightUnits next = eightUnitsAt<bigEndian>(units + 2 * index + 2);
            const EightUnits pairs = (EightUnits)((unit & 0xFC00) == 0xD800) & (EightUnits)((next & 0xFC00) == 0xDC00);
            lanes += 1 - (EightUnits)(unit >= 0x80) - (EightUnits)(unit >= 0x800) + 2 * pairs;
        }
        for (int lane = 0; lane < 8; ++lane) length += lanes[lane];
    }
    for (; index < count; ++index) {
        const uint32_t unit = unitAt<bigEndian>(units, index);
        length += unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
        if (isHigh(unit) && index + 1 < count && isLow(unitAt<bigEndian>(units, index + 1))) length -= 2;
    }
    return length;
}

template <bool bigEndian>
char* writeUTF8Of(const char* units, std::size_t count, char* out) {
    std::size_t index = 0;
    while (index < count) {
        uint32_t unit = unitAt<bigEndian>(units, index);
        if (unit < 0x80) {
            // A run of ASCII eight units at a time.
            while (index + 8 <= count) {
                const EightUnits eight = eightUnitsAt<bigEndian>(units + 2 * index);
                if (!allBelow0x80(eight)) break;
                for (int lane = 0; lane < 8; ++lane) out[lane] = static_cast<char>(eight[lane]);
                out += 8;
                index += 8;
            }
            if (index == count) break;
            const uint32_t first = unitAt<bigEndian>(units, index);
            if (first < 0x80) {
                *out++ = static_cast<char>(first);
                ++index;
            }
            continue;
        }
        // A run of units of three bytes each, none a surrogate that pairs with the unit after it, eight at a time
        // (each written as four bytes, the fourth overwritten next: `out` has room for one more).
        while (index + 9 <= count) {
            const EightUnits eight = eightUnitsAt<bigEndian>(units + 2 * index);
            const EightUnits next = eightUnitsAt<bigEndian>(units + 2 * index + 2);
            const EightUnits other = (EightUnits)(eight < 0x800) | ((EightUnits)((eight & 0xFC00) == 0xD800) &
                                                                   (EightUnits)((next & 0xFC00) == 0xDC00));
            if (!allZero(other)) break;
            for (int lane = 0; lane < 8; ++lane) {
                const uint32_t each = eight[lane];
                const uint32_t bytes =
                    (0xE0 | each >> 12) | (0x80 | (each >> 6 & 0x3F)) << 8 | (0x80 | (each & 0x3F)) << 16;
                std::memcpy(out, &bytes, sizeof bytes);
                out += 3;
            }
            index += 8;
        }
        if (index == count) break;
        unit = unitAt<bigEndian>(units, index);
        if (unit < 0x80) continue;
        if (unit < 0x800) {
            out[0] = static_cast<char>(0xC0 | unit >> 6);
            out[1] = static_cast<char>(0x80 | (unit & 0x3F));
            out += 2;
        } else if (isHigh(unit) && index + 1 < count && isLow(unitAt<bigEndian>(units, index + 1))) {
            const uint32_t low = unitAt<bigEndian>(units, ++index);
            out += writeUTF8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), out);
        } else {
            out[0] = static_cast<char>(0xE0 | unit >> 12);
            out[1] = static_cast<char>(0x80 | (unit >> 6 & 0x3F));
            out[2] = static_cast<char>(0x80 | (unit & 0x3F));
            out += 3;
        }
        ++index;
    }
    return out;
}

// Appends the text, its length measured first and its units written through a buffer of its own in runs that never
// part a pair, so that the text's memory is written once.
template <bool bigEndian>
void appendUTF8Of(std::string& text, const char* units, std::size_t count,
                  std::size_t lengthHint = std::string::npos) {
    text.reserve(text.size() + (lengthHint != std::string::npos ? lengthHint : utf8Length<bigEndian>(units, count)));
    char buffer[3 * 1024 + 1];
    for (std::size_t index = 0; index < count;) {
        std::size_t run = std::min<std::size_t>(1024, count - index);
        if (index + run < count && isHigh(unitAt<bigEndian>(units, index + run - 1))) --run;
        const char* end = writeUTF8Of<bigEndian>(units + 2 * index, run, buffer);
        text.append(buffer, static_cast<std::size_t>(end - buffer));
        index += run;
    }
}

// How many native units stand before the first surrogate that pairs with none, eight at a time while none of them is
// a surrogate.
std::size_t pairedPrefixLength(std::u16string_view units) {
    const char* bytes = reinterpret_cast<const char*>(units.data());
    std::size_t index = 0;
    while (index < units.size()) {
        if (index + 8 <= units.size() && allZero((EightUnits)((eightUnitsAt<false>(bytes + 2 * index) & 0xF800) == 0xD800))) {
            index += 8;
            continue;
        }
        const uint32_t unit = units[index];
        if (unit >> 11 != 0xD800 >> 11) {
            ++index;
        } else if (isHigh(unit) && index + 1 < units.size() && isLow(units[index + 1])) {
            index += 2;
        } else {
            break;
        }
    }
    return index;
}

}  // namespace

std::string utf8OfUTF16(std::u16string_view units) {
    std::string text;
    appendUTF8Of<false>(text, reinterpret_cast<const char*>(units.data()), units.size());
    return text;
}

std::size_t utf8LengthOfUTF16(std::u16string_view units) {
    return utf8Length<false>(reinterpret_cast<const char*>(units.data()), units.size());
}

std::string utf8OfBigEndianUTF16(const char* units, std::size_t count, std::size_t lengthHint) {
    std::string text;
    appendUTF8Of<true>(text, units, count, lengthHint);
    return text;
}

std::size_t firstZeroUTF16Unit(const char* units, std::size_t count) {
    std::size_t index = 0;
    for (; index + 8 <= count; index += 8) {
        if (!allZero((EightUnits)(eightUnitsAt<false>(units + 2 * index) == 0))) break;
    }
    for (; index < count; ++index) {
        if (unitAt<false>(units, index) == 0) return index;
    }
    return count;
}

std::size_t utf8LengthOfBigEndianUTF16(const char* units, std::size_t count) {
    return utf8Length<true>(units, count);
}

std::size_t appendUTF16BeforeUnpairedSurrogate(std::string& out, std::u16string_view units) {
    const std::size_t taken = pairedPrefixLength(units);
    appendUTF8Of<false>(out, reinterpret_cast<const char*>(units.data()), taken);
    return taken;
}

std::string_view utf8Prefix(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    size_t end = maxBytes;
    while (end > 0 && maxBytes - end < kMaxContinuationBytes && isContinuationByte(text[end])) --end;
    if (isContinuationByte(text[end])) end = maxBytes;  // not the middle of a sequence, only stray bytes
    return text.substr(0, end);
}

std::string_view utf8Suffix(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    size_t start = text.size() - maxBytes;
    const size_t first = start;
    while (start < text.size() && start - first < kMaxContinuationBytes && isContinuationByte(text[start])) ++start;
    if (start < text.size() && isContinuationByte(text[start])) start = first;  // only stray bytes
    return text.substr(start);
}

std::size_t wellFormedUTF8PrefixLength(std::string_view bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    const auto continuation = [&](std::size_t at) { return (data[at] & 0xC0) == 0x80; };
    std::size_t at = 0;
    while (at < size) {
        const unsigned lead = data[at];
        if (lead < 0x80) {
            at += asciiPrefixLength(bytes.substr(at));
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF && at + 1 < size && continuation(at + 1)) {
            at += 2;
            continue;
        }
        // Three bytes: E0 takes a second byte from A0, ED one below A0 (no surrogates).
        if (lead >= 0xE0 && lead <= 0xEF && at + 2 < size && continuation(at + 1) && continuation(at + 2) &&
            (lead != 0xE0 || data[at + 1] >= 0xA0) && (lead != 0xED || data[at + 1] < 0xA0)) {
            at += 3;
            continue;
        }
        bool valid = false;
        const std::size_t length = utf8SequenceLength(bytes, at, valid);
        if (!valid) break;
        at += length;
    }
    return at;
}

size_t utf8SequenceLength(std::string_view bytes, size_t at, bool& valid) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    valid = true;
    if (lead < 0x80) return 1;
    size_t needed = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        valid = false;
        return 1;
    }
    size_t length = 1;
    for (size_t k = 0; k < needed; ++k) {
        const size_t i = at + length;
        if (i >= bytes.size()) {
            valid = false;
            return length;
        }
        const unsigned char b = byte(i);
        const unsigned char min = k == 0 ? low : 0x80, max = k == 0 ? high : 0xBF;
        if (b < min || b > max) {
            valid = false;
            return length;
        }
        ++length;
    }
    return length;
}

std::string decodingUTF8Lossy(std::string_view bytes) {
    std::string result;
    result.reserve(bytes.size());
    // Well-formed runs are copied whole: a child's output of many megabytes is decoded in one pass.
    const char* data = bytes.data();
    size_t runStart = 0;
    size_t at = 0;
    while (at < bytes.size()) {
        // Plain ASCII eight bytes at a time.
        at += asciiPrefixLength(bytes.substr(at));
        if (at == bytes.size()) break;
        if (static_cast<unsigned char>(data[at]) < 0x80) {
            ++at;
            continue;
        }
        bool valid = false;
        const size_t length = utf8SequenceLength(bytes, at, valid);
        if (!valid) {
            result.append(bytes.substr(runStart, at - runStart));
            result.append(kReplacement);
            runStart = at + length;
        }
        at += length;
    }
    result.append(bytes.substr(runStart));
    return result;
}

}  // namespace veyra
