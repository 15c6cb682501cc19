#include "VeyraCore/Support/FileSystemRepresentation.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "VeyraCore/Support/UTF8Decoding.hpp"

namespace veyra {
namespace {

struct DecompositionEntry {
    char32_t code;
    uint16_t offset;  // into kDecompositionPool
    uint8_t length;
};
struct CombiningRange {
    char32_t first;
    char32_t last;
    uint8_t combiningClass;
};

#include "VeyraCore/Support/FileSystemDecompositionTable.inc"

// The ranges HFS+ keeps whole, in the Basic Multilingual Plane alone: general punctuation to the CJK radicals and
// symbols, and the CJK compatibility ideographs (whose twins above it, U+2F800 to U+2FA1D, are decomposed).
bool keptWhole(char32_t c) { return (c >= 0x2000 && c <= 0x2FFF) || (c >= 0xF900 && c <= 0xFAFF); }

constexpr char32_t kHangulFirst = 0xAC00, kHangulLast = 0xD7A3;
constexpr char32_t kLeadingBase = 0x1100, kVowelBase = 0x1161, kTrailingBase = 0x11A7;
constexpr char32_t kVowelCount = 21, kTrailingCount = 28;

// Whether a code point has a decomposition or a combining class other than 0, one bit each: most have neither, and
// are passed at the cost of one look.
const std::vector<uint64_t>& notPlain() {
    static const std::vector<uint64_t> bits = [] {
        std::vector<uint64_t> built(0x110000 / 64, 0);
        const auto set = [&built](char32_t c) { built[c / 64] |= uint64_t{1} << (c % 64); };
        for (const auto& entry : kDecompositions) set(entry.code);
        for (const auto& range : kCombiningClasses) {
            for (char32_t c = range.first; c <= range.last; ++c) set(c);
        }
        for (char32_t c = kHangulFirst; c <= kHangulLast; ++c) set(c);
        return built;
    }();
    return bits;
}

bool isPlain(char32_t c) { return c < 0xC0 || (notPlain()[c / 64] & (uint64_t{1} << (c % 64))) == 0; }

uint8_t combiningClass(char32_t c) {
    if (isPlain(c)) return 0;
    const auto* end = std::end(kCombiningClasses);
    const auto* found = std::upper_bound(std::begin(kCombiningClasses), end, c,
                                         [](char32_t value, const CombiningRange& range) { return value < range.first; });
    if (found == std::begin(kCombiningClasses)) return 0;
    --found;
    return c <= found->last ? found->combiningClass : 0;
}

// The decomposition of `c` as a part of the table, or the Hangul syllable's in `hangul`; empty where it has none, or
// where HFS+ keeps it whole.
std::span<const char32_t> decomposition(char32_t c, std::array<char32_t, 3>& hangul) {
    if (isPlain(c)) return {};
    if (c >= kHangulFirst && c <= kHangulLast) {
        const char32_t index = c - kHangulFirst;
        hangul[0] = kLeadingBase + index / (kVowelCount * kTrailingCount);
        hangul[1] = kVowelBase + index % (kVowelCount * kTrailingCount) / kTrailingCount;
        hangul[2] = kTrailingBase + index % kTrailingCount;
        return {hangul.data(), index % kTrailingCount != 0 ? 3u : 2u};
    }
    if (keptWhole(c)) return {};
    const auto* end = std::end(kDecompositions);
    const auto* found = std::lower_bound(std::begin(kDecompositions), end, c,
                                         [](const DecompositionEntry& entry, char32_t value) { return entry.code < value; });
    if (found == end || found->code != c) return {};
    return {kDecompositionPool + found->offset, found->length};
}

std::size_t utf8Size(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// Reads the text's code points in order into `take`; false where it is no UTF-8, or holds a NUL followed by anything
// but NULs.
template <class Take>
bool forEachCodePoint(std::string_view path, Take take) {
    bool nul = false;
    for (std::size_t at = 0; at < path.size();) {
        const auto byte = static_cast<unsigned char>(path[at]);
        if (nul && byte != 0) return false;
        if (byte < 0x80) {
            nul = byte == 0;
            take(static_cast<char32_t>(byte));
            ++at;
            continue;
        }
        bool valid = false;
        const std::size_t length = utf8SequenceLength(path, at, valid);
        if (!valid) return false;
        char32_t c = byte & (0xFF >> (length + 1));
        for (std::size_t index = 1; index < length; ++index) {
            c = c << 6 | (static_cast<unsigned char>(path[at + index]) & 0x3F);
        }
        at += length;
        take(c);
    }
    return true;
}

}  // namespace

std::optional<std::string> fileSystemRepresentation(std::string_view path) {
    std::string bytes;
    bytes.reserve(path.size());
    // The segment being built: a character whose class is 0 (decomposed), and the characters after it whose class
    // is not, each decomposed. When it ends, those from the first whose class is not 0 are put in order of class,
    // those of one class as they came (an insertion sort: a segment is a handful of characters).
    std::vector<char32_t> segment;
    const auto flush = [&] {
        std::size_t first = 0;
        while (first < segment.size() && combiningClass(segment[first]) == 0) ++first;
        for (std::size_t index = first + 1; index < segment.size(); ++index) {
            const char32_t c = segment[index];
            const uint8_t combining = combiningClass(c);
            std::size_t at = index;
            for (; at > first && combiningClass(segment[at - 1]) > combining; --at) segment[at] = segment[at - 1];
            segment[at] = c;
        }
        for (const char32_t c : segment) appendUTF8(bytes, c);
        segment.clear();
    };
    std::array<char32_t, 3> hangul{};
    const bool read = forEachCodePoint(path, [&](char32_t c) {
        if (isPlain(c)) {
            // ASCII, and anything else that neither decomposes nor is put in order, ends the segment.
            flush();
            appendUTF8(bytes, c);
            return;
        }
        if (combiningClass(c) == 0) flush();
        const auto parts = decomposition(c, hangul);
        if (parts.empty()) {
            segment.push_back(c);
        } else {
            segment.insert(segment.end(), parts.begin(), parts.end());
        }
    });
    if (!read) return std::nullopt;
    flush();
    return bytes;
}

std::optional<std::size_t> fileSystemRepresentationSize(std::string_view path) {
    // The order of marks changes no length.
    std::size_t size = 0;
    std::array<char32_t, 3> hangul{};
    const bool read = forEachCodePoint(path, [&](char32_t c) {
        const auto parts = decomposition(c, hangul);
        if (parts.empty()) {
            size += utf8Size(c);
            return;
        }
        for (const char32_t part : parts) size += utf8Size(part);
    });
    if (!read) return std::nullopt;
    return size;
}

bool withinMacPathLimit(std::string_view path) {
    const auto size = fileSystemRepresentationSize(path);
    return size && *size < kMacPathLimit;
}

}  // namespace veyra
