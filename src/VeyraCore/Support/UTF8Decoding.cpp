#include "VeyraCore/Support/UTF8Decoding.hpp"

#include <cstdint>
#include <cstring>

namespace veyra {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// A sequence holds at most three bytes after its first.
constexpr size_t kMaxContinuationBytes = 3;

}  // namespace

std::size_t appendUTF16BeforeUnpairedSurrogate(std::string& out, std::u16string_view units) {
    // Written in place: each unit is at most three bytes (a pair's four come from two units).
    const std::size_t before = out.size();
    out.resize(before + 3 * units.size());
    char* const start = out.data() + before;
    char* end = start;
    std::size_t index = 0;
    while (index < units.size()) {
        // A run of ASCII four units at a time.
        while (index + 4 <= units.size()) {
            uint64_t word;
            std::memcpy(&word, units.data() + index, sizeof word);
            if ((word & 0xFF80FF80FF80FF80ULL) != 0) break;
            for (int k = 0; k < 4; ++k) end[k] = static_cast<char>(units[index + k]);
            end += 4;
            index += 4;
        }
        if (index == units.size()) break;
        const char32_t unit = units[index];
        if (unit < 0xD800 || unit >= 0xE000) {
            end += writeUTF8(unit, end);
            ++index;
            continue;
        }
        if (unit >= 0xDC00 || index + 1 == units.size()) break;
        const char32_t low = units[index + 1];
        if (low < 0xDC00 || low >= 0xE000) break;
        end += writeUTF8(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), end);
        index += 2;
    }
    out.resize(before + static_cast<std::size_t>(end - start));
    return index;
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
