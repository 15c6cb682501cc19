#include "VeyraCore/PropertyList/PropertyListForms.hpp"
#include "VeyraCore/Support/UTF8Decoding.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <set>
#include <unordered_set>
#include <vector>

// A binary list is a header ("bplist0" and one more byte), its objects, a table of their offsets and a trailer of 32
// bytes: 5 unused, a sort version, the width of an offset, the width of a reference, and three 8-byte integers (the
// number of objects, the top one's number, where the offset table begins). Objects refer to each other by number.
//
// Reading walks every object reachable from the top, each once, without recursion, checking it as CoreFoundation
// does and measuring what it expands to (each copy of a shared object counted); the tree is built only when that is
// within the limits, so a list past one costs about what reading its bytes does. Objects may lie over one another
// (CoreFoundation reads them where the table says they are), so neither walking nor measuring assumes they do not:
// the references walked are held to what the limits allow, and texts are measured in time that does not grow with
// how many others share their bytes.
namespace veyra::propertylist {

namespace {

constexpr uint64_t kHeaderSize = 8;
constexpr uint64_t kTrailerSize = 32;
// Objects deeper than this below the top (which is at depth 0) make CoreFoundation refuse the list. An object met
// again is not walked again, so only the path it was first met on counts for what it holds.
constexpr std::size_t kMaxObjectDepth = 512;

// The low 64 bits of the big-endian integer of `width` bytes at `at`, which the caller knows are there.
uint64_t bigEndian(std::string_view bytes, uint64_t at, uint64_t width) {
    uint64_t value = 0;
    for (uint64_t i = width > 8 ? width - 8 : 0; i < width; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Whether `width` bytes hold `value` as CoreFoundation asks of the trailer's widths: below 2^(8 × width).
bool holds(uint64_t value, uint64_t width) { return width >= 8 || value < uint64_t{1} << (8 * width); }

// Whether no byte is 0x80 or more: a loop without an early exit, which the compiler makes wide.
bool allASCII(std::string_view bytes) {
    unsigned char any = 0;
    for (const char c : bytes) any |= static_cast<unsigned char>(c);
    return any < 0x80;
}

bool isHighSurrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The UTF-8 length of the texts of a list, whole or before their first NUL: one byte a character (Latin-1), or
// UTF-16 (a surrogate pair one character of four bytes, a lone surrogate one of three). A text is read through until
// the bytes so read pass four times those before the offset table, which texts laid side by side never do (each is
// measured at most as a value and as a key, in at most three reads); past that, texts lie over one another, and each is measured from
// running counts kept for every 64 bytes, in time that does not grow with its length.
class TextLengths {
public:
    TextLengths(std::string_view bytes, uint64_t end) : bytes_(bytes), end_(end), unread_(4 * end) {}

    // With `plain`, also whether the text is its bytes: no NUL ends it early and none is 0x80 or more.
    uint64_t latin1(uint64_t start, uint64_t count, bool toNUL, bool* plain = nullptr) {
        uint64_t end = start + count;
        if (toNUL) end = firstNUL(start, end);
        const uint64_t high = highBytes(start, end);
        if (plain != nullptr) *plain = end == start + count && high == 0;
        return end - start + high;
    }

    uint64_t utf16(uint64_t start, uint64_t count, bool toNUL) {
        uint64_t end = start + 2 * count;
        if (toNUL) end = firstZeroUnit(start, end);
        if (end == start) return 0;
        // Each unit counted as the whole of the bytes before the table pairs it, then the two ends put right: a
        // low surrogate at the start pairs with nothing before it, a high one at the end with nothing after it.
        uint64_t length = unitLengths(start, end);
        if (isLowSurrogate(unit(start)) && pairsAt(start - 2)) length += 3;
        if (pairsAt(end - 2)) length -= 1;
        return length;
    }

private:
    static constexpr uint64_t kBlock = 64;  // even, so that a block holds the start of whole units

    unsigned byte(uint64_t at) const { return static_cast<unsigned char>(bytes_[at]); }
    unsigned unit(uint64_t at) const { return byte(at) << 8 | byte(at + 1); }
    // Whether the unit at `at` is a high surrogate that the unit after it pairs with.
    bool pairsAt(uint64_t at) const {
        return at + 3 < end_ && isHighSurrogate(unit(at)) && isLowSurrogate(unit(at + 2));
    }
    // Plain reads of [from, to): units start at `from` and every second byte after it.
    uint64_t countHigh(uint64_t from, uint64_t to) const {
        if (from >= to || allASCII(bytes_.substr(from, to - from))) return 0;
        uint64_t count = 0;
        for (uint64_t at = from; at < to; ++at) count += byte(at) >> 7;
        return count;
    }
    uint64_t scanNUL(uint64_t from, uint64_t to) const {
        if (from >= to) return to;
        const void* nul = std::memchr(bytes_.data() + from, 0, to - from);
        return nul == nullptr ? to : static_cast<uint64_t>(static_cast<const char*>(nul) - bytes_.data());
    }
    // The UTF-8 bytes the units at `from`, `from` + 2, ... before `to` add when a pair is counted whole at its high
    // surrogate, the pair looked for up to the offset table whatever the range.
    uint64_t sumUnits(uint64_t from, uint64_t to) const {
        const uint64_t stop = std::min(to, end_ - 1);
        if (from >= stop) return 0;
        const uint64_t count = (stop - from + 1) / 2;
        uint64_t sum = utf8LengthOfBigEndianUTF16(bytes_.data() + from, count);
        // The ends: a low surrogate first pairs with a unit before the range, a high one last with a unit after it.
        if (isLowSurrogate(unit(from)) && from >= 2 && isHighSurrogate(unit(from - 2))) sum -= 3;
        if (pairsAt(from + 2 * (count - 1))) sum += 1;
        return sum;
    }
    uint64_t scanZeroUnit(uint64_t from, uint64_t to) const {
        const uint64_t stop = std::min(to, end_ - 1);
        if (from >= stop) return to;
        const uint64_t count = (stop - from + 1) / 2;
        const uint64_t zero = firstZeroUTF16Unit(bytes_.data() + from, count);
        return zero < count ? from + 2 * zero : to;
    }

    // Whether `size` bytes are read through (charged to what may be) rather than measured from the running counts.
    bool readThrough(uint64_t size) {
        if (size <= 2 * kBlock) return true;
        if (blocks_.empty() && size <= unread_) {
            unread_ -= size;
            return true;
        }
        if (blocks_.empty()) index();
        return false;
    }

    // The running counts of each block: bytes of 0x80 or more before it, and by the parity of their start the UTF-8
    // of the units before it; and the first block from it on that holds a NUL, or a zero unit.
    struct Block {
        uint32_t highBefore = 0;
        uint32_t nulFrom = 0;
        std::array<uint64_t, 2> unitsBefore{};
        std::array<uint32_t, 2> zeroUnitFrom{};
    };

    void index() {
        const auto count = static_cast<uint32_t>(end_ / kBlock + 1);
        blocks_.assign(count + 1, Block{});
        for (uint32_t k = 0; k < count; ++k) {
            const uint64_t from = k * kBlock, to = std::min(end_, from + kBlock);
            Block& next = blocks_[k + 1];
            next.highBefore = blocks_[k].highBefore + static_cast<uint32_t>(countHigh(from, to));
            for (unsigned parity = 0; parity < 2; ++parity)
                next.unitsBefore[parity] = blocks_[k].unitsBefore[parity] + sumUnits(from + parity, to);
        }
        blocks_[count].nulFrom = count;
        blocks_[count].zeroUnitFrom = {count, count};
        for (uint32_t k = count; k-- > 0;) {
            const uint64_t from = k * kBlock, to = std::min(end_, from + kBlock);
            Block& block = blocks_[k];
            block.nulFrom = scanNUL(from, to) < to ? k : blocks_[k + 1].nulFrom;
            for (unsigned parity = 0; parity < 2; ++parity) {
                block.zeroUnitFrom[parity] =
                    scanZeroUnit(from + parity, to) < to ? k : blocks_[k + 1].zeroUnitFrom[parity];
            }
        }
    }

    uint64_t highBytes(uint64_t from, uint64_t to) {
        if (readThrough(to - from)) return countHigh(from, to);
        const auto before = [&](uint64_t at) {
            return blocks_[at / kBlock].highBefore + countHigh(at / kBlock * kBlock, at);
        };
        return before(to) - before(from);
    }

    uint64_t unitLengths(uint64_t from, uint64_t to) {
        if (readThrough(to - from)) return sumUnits(from, to);
        const uint64_t parity = from % 2;
        const auto before = [&](uint64_t at) {
            return blocks_[at / kBlock].unitsBefore[parity] + sumUnits(at / kBlock * kBlock + parity, at);
        };
        return before(to) - before(from);
    }

    // The first NUL byte in [from, to), or `to`; the first zero unit of those starting at `from`, or `to`.
    uint64_t firstNUL(uint64_t from, uint64_t to) {
        if (readThrough(to - from)) return scanNUL(from, to);
        const uint64_t blockEnd = (from / kBlock + 1) * kBlock;
        const uint64_t inFirst = scanNUL(from, blockEnd);
        if (inFirst < blockEnd) return inFirst;
        const uint64_t block = blocks_[from / kBlock + 1].nulFrom * kBlock;
        return block >= to ? to : scanNUL(block, std::min(to, block + kBlock));
    }

    uint64_t firstZeroUnit(uint64_t from, uint64_t to) {
        if (readThrough(to - from)) return scanZeroUnit(from, to);
        const uint64_t parity = from % 2;
        const uint64_t blockEnd = (from / kBlock + 1) * kBlock;
        const uint64_t inFirst = scanZeroUnit(from, blockEnd);
        if (inFirst < blockEnd) return inFirst;
        const uint64_t block = blocks_[from / kBlock + 1].zeroUnitFrom[parity] * kBlock;
        return block >= to ? to : scanZeroUnit(block + parity, std::min(to, block + kBlock));
    }

    std::string_view bytes_;
    uint64_t end_;     // where the offset table begins: no text reaches it
    uint64_t unread_;  // bytes that may still be read through
    std::vector<Block> blocks_;
};

// What an object expands to, each copy of a shared object counted. Counts stop at the largest they hold, far past
// every limit.
struct Measure {
    uint32_t values = 0;
    uint32_t text = 0;     // bytes of text and data as built (a string holding NUL: what stands before it)
    uint32_t keyText = 0;  // the same when it is a dictionary's key (a key keeps its NUL and what follows)
    uint32_t containers = 0;
    uint32_t height = 0;  // containers on its deepest path
};

uint32_t plus(uint32_t a, uint64_t b) {
    return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{a} + b, std::numeric_limits<uint32_t>::max()));
}

// `a` plus `times` times `b`, stopping at the largest count held.
uint32_t plusTimes(uint32_t a, uint32_t b, uint64_t times) {
    constexpr uint64_t most = std::numeric_limits<uint32_t>::max();
    return b != 0 && times > most / b ? static_cast<uint32_t>(most) : plus(a, b * times);
}

bool exceeds(uint32_t measured, uint64_t limit) {
    return measured == std::numeric_limits<uint32_t>::max() || measured > limit;
}

// The node of each object met, by its offset: a plain table of every offset past the header where objects stand
// close together, else a table of the offsets met alone (open addressing, at most half full), so that a list of a few
// large objects costs no table as large as its bytes.
class NodeIndex {
public:
    static constexpr uint32_t kNotMet = std::numeric_limits<uint32_t>::max();

    // For offsets below `end` of at most `objects` objects.
    void reset(uint64_t end, uint64_t objects) {
        dense_ = objects >= end / 16;
        if (dense_) {
            slots_.assign(end, kNotMet);
            return;
        }
        uint64_t capacity = 16;
        while (capacity < 2 * objects) capacity *= 2;
        keys_.assign(capacity, kEmpty);
        slots_.assign(capacity, kNotMet);
        mask_ = capacity - 1;
    }

    // The node of the object at `offset`, kNotMet until one is set.
    uint32_t& operator[](uint64_t offset) {
        if (dense_) return slots_[offset];
        for (uint64_t at = (offset * 0x9E3779B97F4A7C15ULL >> 32) & mask_;; at = (at + 1) & mask_) {
            if (keys_[at] == offset) return slots_[at];
            if (keys_[at] == kEmpty) {
                keys_[at] = offset;
                return slots_[at];
            }
        }
    }

    // The node of the object at `offset`, kNotMet for one not met; sets nothing.
    uint32_t find(uint64_t offset) const {
        if (dense_) return slots_[offset];
        for (uint64_t at = (offset * 0x9E3779B97F4A7C15ULL >> 32) & mask_;; at = (at + 1) & mask_) {
            if (keys_[at] == offset) return slots_[at];
            if (keys_[at] == kEmpty) return kNotMet;
        }
    }

private:
    static constexpr uint64_t kEmpty = std::numeric_limits<uint64_t>::max();
    bool dense_ = true;
    std::vector<uint64_t> keys_;
    std::vector<uint32_t> slots_;
    uint64_t mask_ = 0;
};

class BinaryList {
public:
    explicit BinaryList(std::string_view bytes) : bytes_(bytes) {}

    // CoreFoundation's checks of the header and trailer: false when they fail.
    bool readTrailer() {
        if (bytes_.size() < kHeaderSize + kTrailerSize + 1 || bytes_.substr(0, 7) != "bplist0") return false;
        const uint64_t trailer = bytes_.size() - kTrailerSize;
        offsetWidth_ = byte(trailer + 6);
        referenceWidth_ = byte(trailer + 7);
        objectCount_ = bigEndian(bytes_, trailer + 8, 8);
        top_ = bigEndian(bytes_, trailer + 16, 8);
        table_ = bigEndian(bytes_, trailer + 24, 8);
        if (offsetWidth_ < 1 || referenceWidth_ < 1) return false;
        if (objectCount_ < 1 || top_ >= objectCount_ || table_ < kHeaderSize + 1 || table_ >= trailer) return false;
        // The table ends where the trailer begins.
        if (objectCount_ > (trailer - table_) / offsetWidth_ || objectCount_ * offsetWidth_ != trailer - table_)
            return false;
        if (!holds(objectCount_, referenceWidth_) || !holds(table_, offsetWidth_)) return false;
        // Every entry lies before the table; only the top object's must also lie past the header (another's is
        // checked when a reference reaches it).
        for (uint64_t index = 0; index < objectCount_; ++index) {
            if (offsetOf(index) >= table_) return false;
        }
        return offsetOf(top_) >= kHeaderSize;
    }

    // Absent when CoreFoundation refuses the list.
    std::optional<Bounded> read(const ReadLimits& limits) {
        uint64_t maxValues = std::min<uint64_t>(limits.maxValues, kMaxValues);
        if (limits.valuesPerByte) maxValues = std::min<uint64_t>(maxValues, bytes_.size());
        const bool topLevel = limits.topLevelKeys != nullptr;
        measuring_ = !topLevel;
        // The references a walk meets may be as many as the list's bytes (more only when containers lie over one
        // another) and the values a list may hold. Each reference of the tree read (an array's member, a dictionary's
        // key and value kept) is at least one value of it once expanded, besides the top: read whole, a list is past
        // the limit on values as soon as those met pass it. Those the reading drops (the entries it leaves out, what
        // sets hold) are no values of it.
        walkable_ = table_ - kHeaderSize + kMaxValues;
        keptWalkable_ = topLevel ? walkable_ : maxValues - std::min<uint64_t>(maxValues, 1);
        texts_.emplace(bytes_, table_);
        pastLimit_ = false;
        auto measure = walk();
        // Past the values the limits allow, the walk went on checking only (`charged`): a list CoreFoundation refuses
        // is no list rather than one past a limit.
        if (measure && pastLimit_) return refused(Refusal::limit);
        if (!measure) {
            if (refusal_ == Refusal::limit) return refused(Refusal::limit);
            return std::nullopt;
        }
        if (topLevel) return topLevelEntries(*limits.topLevelKeys, limits.maxEntryText);

        if (exceeds(measure->values, maxValues) || exceeds(measure->text, limits.maxTextBytes) ||
            exceeds(measure->containers, kMaxContainers) ||
            measure->height > static_cast<uint32_t>(PropertyListValue::maxDepth)) {
            return refused(Refusal::limit);
        }
        ReadLimits within = limits;
        within.maxValues = static_cast<std::size_t>(maxValues);
        Budget budget(within);
        built_.clear();
        auto value = build(top_, budget);
        if (!withinBudget_) return refused(Refusal::limit);
        return Bounded{.value = std::move(value), .values = budget.values(), .textBytes = budget.textBytes()};
    }

private:
    enum class Type { null, boolean, integer, real, date, data, ascii, utf16, uid, array, set, dictionary };

    struct Object {
        Type type = Type::null;
        bool flag = false;   // a boolean's value
        uint64_t start = 0;  // its content: the first byte after its marker and count
        // Bytes of a number, data, ASCII string or UID; code units of a UTF-16 string; members of an array or set,
        // entries of a dictionary.
        uint64_t count = 0;

        bool isText() const { return type == Type::ascii || type == Type::utf16; }
        bool isContainer() const { return type == Type::array || type == Type::set || type == Type::dictionary; }
    };

    // An object met in the walk.
    struct Node {
        Measure measure;
        uint64_t at = 0;
        bool container = false;
        // A set is read as a value this system does not hold: what it holds is checked, never built or measured.
        bool set = false;
        bool done = false;  // false while the objects it refers to are walked
        // A text's length as a value, and as a key, is measured when it is first needed.
        bool textPending = false;
        bool keyTextPending = false;
        bool text = false;       // a string
        // A string's text as a key, hashed when it is first needed (`keyHash`).
        bool keyHashPending = true;
        uint64_t keyHash = 0;
        bool plainText = false;  // a one-byte text whose bytes are its text as a value, once measured
        bool shared = false;     // met again after it was walked
        uint32_t built = kNotMet;  // a shared plain value (no container) once built: its place in `built_`
    };

    // A container being walked: the node it fills and the next of its references.
    struct Frame {
        uint64_t start;
        uint64_t references;
        uint64_t keys;  // a dictionary's first `keys` references are its keys
        uint64_t next;
        uint32_t node;
        // Once a dictionary's keys are all met: where in `dropped_` its entries left out of the tree are marked.
        std::size_t dropped = kNoEntries;
        bool kept = true;  // part of the tree read: neither in an entry left out nor in a set
    };
    static constexpr std::size_t kNoEntries = std::numeric_limits<std::size_t>::max();

    static constexpr uint32_t kNotMet = NodeIndex::kNotMet;

    unsigned byte(uint64_t at) const { return static_cast<unsigned char>(bytes_[at]); }
    uint64_t offsetOf(uint64_t index) const { return bigEndian(bytes_, table_ + index * offsetWidth_, offsetWidth_); }
    uint64_t reference(uint64_t start, uint64_t i) const {
        return bigEndian(bytes_, start + i * referenceWidth_, referenceWidth_);
    }

    // The object at `at` (where the table says one is, past the header), or nothing when CoreFoundation refuses it:
    // malformed, or running into the table.
    std::optional<Object> objectAt(uint64_t at) const {
        const unsigned marker = byte(at);
        const unsigned info = marker & 0x0F;
        Object object{.start = at + 1};
        const auto sized = [&](Type type, uint64_t count, uint64_t unit) -> std::optional<Object> {
            if (count > (table_ - object.start) / unit) return std::nullopt;
            object.type = type;
            object.count = count;
            return object;
        };
        switch (marker >> 4) {
            case 0x0:
                if (marker == 0x00) return sized(Type::null, 0, 1);
                if (marker != 0x08 && marker != 0x09) return std::nullopt;
                object.flag = marker == 0x09;
                return sized(Type::boolean, 0, 1);
            case 0x1:
                if (info > 4) return std::nullopt;
                return sized(Type::integer, uint64_t{1} << info, 1);
            case 0x2:
                if (info != 2 && info != 3) return std::nullopt;
                return sized(Type::real, uint64_t{1} << info, 1);
            case 0x3:
                if (marker != 0x33) return std::nullopt;
                return sized(Type::date, 8, 1);
            case 0x8: {
                // Of any width, the low 64 bits kept, and no more than 32 bits.
                const auto uid = sized(Type::uid, info + 1, 1);
                if (!uid || bigEndian(bytes_, uid->start, uid->count) > std::numeric_limits<uint32_t>::max())
                    return std::nullopt;
                return uid;
            }
            case 0x4:
            case 0x5:
            case 0x6:
            case 0xA:
            case 0xC:
            case 0xD:
                break;
            default:
                return std::nullopt;
        }
        // A count of 15 or more follows the marker as an integer of any width, its low 64 bits kept; CoreFoundation
        // holds that width in a byte, so a count of 256 bytes or more reads as 0.
        uint64_t count = info;
        if (info == 0x0F) {
            if (object.start >= table_) return std::nullopt;
            const unsigned countMarker = byte(object.start);
            if ((countMarker & 0xF0) != 0x10) return std::nullopt;
            const uint64_t width = uint64_t{1} << (countMarker & 0x0F);
            if (width >= table_ - object.start) return std::nullopt;
            count = width < 256 ? bigEndian(bytes_, object.start + 1, width) : 0;
            object.start += 1 + width;
        }
        switch (marker >> 4) {
            case 0x4: return sized(Type::data, count, 1);
            case 0x5: return sized(Type::ascii, count, 1);
            case 0x6:
                // An empty UTF-16 string is refused.
                if (count == 0) return std::nullopt;
                return sized(Type::utf16, count, 2);
            case 0xA: return sized(Type::array, count, referenceWidth_);
            case 0xC: return sized(Type::set, count, referenceWidth_);
            default: return sized(Type::dictionary, count, 2 * referenceWidth_);
        }
    }

    // A text as UTF-8; with `toNUL`, no further than its first NUL (which is kept). Bytes of one byte a character
    // are Latin-1. `lengthHint`: the UTF-8 length of a UTF-16 text, where the walk has measured it.
    std::string textOf(const Object& text, bool toNUL, std::size_t lengthHint = std::string::npos) const {
        std::string out;
        if (text.type == Type::ascii) {
            std::string_view content = bytes_.substr(text.start, text.count);
            const auto nul = toNUL ? content.find('\0') : std::string_view::npos;
            if (nul != std::string_view::npos) content = content.substr(0, nul + 1);
            if (allASCII(content)) return std::string(content);
            out.reserve(2 * content.size());
            for (const char c : content) appendUTF8(out, static_cast<unsigned char>(c));
            return out;
        }
        const char* units = bytes_.data() + text.start;
        // With `toNUL`, up to its first zero unit, which is kept.
        const uint64_t count = toNUL ? std::min(text.count, firstZeroUTF16Unit(units, text.count) + 1) : text.count;
        return utf8OfBigEndianUTF16(units, count, lengthHint);
    }

    // A text's value: its text, or where it holds NUL, a value not held that keeps the text before the first NUL and
    // whether only NULs follow it (all of the text is looked at: the text built stops at the NUL).
    PropertyListValue textValueOf(const Object& text, std::size_t lengthHint = std::string::npos) const {
        std::string built = textOf(text, true, lengthHint);
        if (built.empty() || built.back() != '\0') return built;
        built.pop_back();
        std::string_view after;
        if (text.type == Type::ascii) {
            const std::string_view content = bytes_.substr(text.start, text.count);
            after = content.substr(content.find('\0') + 1);
        } else {
            const uint64_t zero = firstZeroUTF16Unit(bytes_.data() + text.start, text.count);
            after = bytes_.substr(text.start + 2 * (zero + 1), 2 * (text.count - zero - 1));
        }
        return PropertyListValue::Other{.textBeforeNUL = std::move(built),
                                        .onlyNULsAfter = after.find_first_not_of('\0') == std::string_view::npos};
    }

    template <class T = Measure>
    std::optional<T> fail(Refusal why) {
        refusal_ = why;
        return std::nullopt;
    }

    // The node of object `index`, met at `depth` from a container (as a dictionary's key with `asKey`) or as the
    // top. A container met for the first time is pushed to be walked; nothing when CoreFoundation refuses the
    // object there (malformed, past the header or the depth, a container as a key, on a circle) or the references
    // walked pass what the limits allow.
    std::optional<uint32_t> meet(uint64_t index, bool asKey, bool kept, std::vector<Frame>& stack) {
        if (index >= objectCount_ || stack.size() > kMaxObjectDepth) return fail<uint32_t>(Refusal::notAList);
        const uint64_t at = offsetOf(index);
        if (at < kHeaderSize) return fail<uint32_t>(Refusal::notAList);
        uint32_t& slot = nodeAt_[at - kHeaderSize];
        if (slot != kNotMet) {
            Node& node = nodes_[slot];
            if (!node.done || (asKey && node.container)) return fail<uint32_t>(Refusal::notAList);
            node.shared = true;
            return slot;
        }
        const auto object = objectAt(at);
        if (!object || (asKey && object->isContainer())) return fail<uint32_t>(Refusal::notAList);
        slot = static_cast<uint32_t>(nodes_.size());
        nodes_.push_back(
            {.measure = {}, .at = at, .container = object->isContainer(), .set = object->type == Type::set});
        Node& node = nodes_.back();
        if (object->isContainer()) {
            const bool dictionary = object->type == Type::dictionary;
            const uint64_t references = dictionary ? 2 * object->count : object->count;
            // A dictionary's entries kept are known once its keys are all met (`measureKeys`).
            if (!charged(references, kept && object->type == Type::array ? references : 0))
                return fail<uint32_t>(Refusal::limit);
            stack.push_back(Frame{.start = object->start,
                                  .references = references,
                                  .keys = dictionary ? object->count : 0,
                                  .next = 0,
                                  .node = slot,
                                  .kept = kept});
            return slot;
        }
        node.done = true;
        node.measure.values = 1;
        if (object->type == Type::data) node.measure.text = node.measure.keyText = plus(0, object->count);
        node.textPending = node.keyTextPending = node.text = object->isText();
        return slot;
    }

    // The bytes a node's text holds as built: as a value (before its first NUL) or, with `whole`, as a key.
    uint32_t textOfNode(uint32_t slot, bool whole) {
        Node& node = nodes_[slot];
        bool& pending = whole ? node.keyTextPending : node.textPending;
        uint32_t& text = whole ? node.measure.keyText : node.measure.text;
        if (pending) {
            const Object object = *objectAt(node.at);
            text = plus(0, object.type == Type::ascii
                               ? texts_->latin1(object.start, object.count, !whole, whole ? nullptr : &node.plainText)
                               : texts_->utf16(object.start, object.count, !whole));
            pending = false;
        }
        return text;
    }

    // Counts `times` copies of the member in what the holder expands to.
    void add(uint32_t holder, uint32_t member, bool asKey, uint64_t times = 1) {
        if (!measuring_ || nodes_[holder].set) return;
        const uint32_t text = textOfNode(member, asKey);
        Measure& sum = nodes_[holder].measure;
        const Measure& of = nodes_[member].measure;
        sum.values = plusTimes(sum.values, of.values, times);
        sum.text = plusTimes(sum.text, text, times);
        sum.containers = plusTimes(sum.containers, of.containers, times);
        sum.height = std::max(sum.height, of.height);
    }

    // References met by the walk: every one within what a walk may meet, and those of the tree read within what the
    // limits allow.
    bool charged(uint64_t references, uint64_t kept) {
        if (measuring_ && kept > keptWalkable_ - keptWalked_) {
            // More values than the limits allow: the list is past a limit if CoreFoundation reads it at all. The walk
            // goes on from here, checked only, as far as its references alone may go, each object still met once:
            // what it checked so far it need not check again.
            pastLimit_ = true;
            measuring_ = false;
        }
        if (references > walkable_ - walked_) return false;
        walked_ += references;
        if (measuring_) keptWalked_ += kept;
        return true;
    }

    // Whether the container's reference `at` leads to a part of the tree read: not in a set, nor in an entry left
    // out, in a container that is part of it.
    bool keeps(const Frame& frame, uint64_t at) const {
        return frame.kept && !nodes_[frame.node].set && (at < frame.keys || !leftOut(frame, at));
    }

    // Whether the container's reference `at` is measured apart from the walk: a dictionary's keys are measured
    // once all are met (`measureKeys`), and its values but for the entries the tree leaves out.
    bool leftOut(const Frame& frame, uint64_t at) const {
        if (frame.keys == 0) return false;
        return at < frame.keys || frame.dropped == kNoEntries || dropped_[frame.dropped + (at - frame.keys)];
    }

    // A string's text as a key, hashed once however many dictionaries it keys.
    uint64_t keyHashOf(uint32_t slot) {
        Node& node = nodes_[slot];
        if (node.keyHashPending) {
            // A one-byte text of ASCII alone is its bytes, hashed where they stand.
            const Object object = *objectAt(node.at);
            const std::string_view bytes = bytes_.substr(object.start, object.count);
            const bool plain = object.type == Type::ascii && allASCII(bytes);
            node.keyHash = plain ? std::hash<std::string_view>{}(bytes) : std::hash<std::string>{}(textOf(object, false));
            node.keyHashPending = false;
        }
        return node.keyHash;
    }

    // Measures a dictionary's keys once all are met, and marks the entries its tree leaves out: those whose key is no
    // text, and of two with equal keys the later one, as the reading keeps the first. Keys are told apart by their
    // texts' hashes: two texts of one hash make the measure smaller, never larger, and the reading's budget still
    // counts what is built.
    bool measureKeys(Frame& frame) {
        frame.dropped = dropped_.size();
        dropped_.resize(dropped_.size() + frame.keys, false);
        keysSeen_.clear();
        keysSeen_.reserve(static_cast<std::size_t>(frame.keys));
        uint64_t kept = 0;
        for (uint64_t i = 0; i < frame.keys; ++i) {
            const uint32_t key = nodeAt_.find(offsetOf(reference(frame.start, i)) - kHeaderSize);
            if (key == kNotMet || !nodes_[key].text || !keysSeen_.insert(keyHashOf(key)).second) {
                dropped_[frame.dropped + i] = true;
                continue;
            }
            ++kept;
            add(frame.node, key, true);
        }
        // Each entry kept is two values of the tree read, its key and its value.
        return !frame.kept || nodes_[frame.node].set || charged(0, 2 * kept);
    }

    // The first of a container's references from its next one on that differs from the one before it.
    uint64_t sameAsBefore(const Frame& frame) const {
        const char* references = bytes_.data() + frame.start;
        const uint64_t width = referenceWidth_;
        uint64_t next = frame.next;
        const auto same = [&](uint64_t at) {
            return std::memcmp(references + at * width, references + (at - 1) * width, width) == 0;
        };
        if (!same(next)) return next;
        ++next;
        for (uint64_t run = 16; frame.references - next >= run; run = std::min<uint64_t>(2 * run, 4096)) {
            if (std::memcmp(references + next * width, references + (next - 1) * width, run * width) != 0) break;
            next += run;
        }
        while (next < frame.references && same(next)) ++next;
        return next;
    }

    // Checks every object reachable from the top as CoreFoundation does, depth first in its order, and measures
    // the top's tree; time in proportion to the objects and references, whatever the nesting.
    std::optional<Measure> walk() {
        nodeAt_.reset(table_ - kHeaderSize, objectCount_);
        nodes_.clear();
        dropped_.clear();
        walked_ = keptWalked_ = 0;
        refusal_ = Refusal::none;
        std::vector<Frame> stack;
        const auto top = meet(top_, false, true, stack);
        if (!top) return std::nullopt;
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (measuring_ && frame.keys > 0 && frame.next == frame.keys && frame.dropped == kNoEntries &&
                !measureKeys(frame))
                return fail(Refusal::limit);
            if (frame.next == frame.references) {
                Node& node = nodes_[frame.node];
                node.measure.values = plus(node.measure.values, 1);
                node.measure.containers = plus(node.measure.containers, 1);
                node.measure.height = plus(node.measure.height, 1);
                node.measure.keyText = node.measure.text;
                node.done = true;
                const uint32_t finished = frame.node;
                if (frame.dropped != kNoEntries) dropped_.resize(frame.dropped);
                stack.pop_back();
                if (!stack.empty() && !leftOut(stack.back(), stack.back().next - 1))
                    add(stack.back().node, finished, stack.back().next - 1 < stack.back().keys);
                continue;
            }
            if (frame.next > 0 && (!measuring_ || frame.keys == 0)) {
                // A reference equal to the one before meets what that one met, now walked: nothing to check, and in
                // an array or set the same member counted once more for each. So a container of one object over and
                // over costs a comparison of its bytes. (A dictionary measured marks each entry apart.)
                const uint64_t next = sameAsBefore(frame);
                if (next > frame.next && measuring_) {
                    const uint32_t member = nodeAt_.find(offsetOf(reference(frame.start, frame.next - 1)) - kHeaderSize);
                    nodes_[member].shared = true;
                    add(frame.node, member, false, next - frame.next);
                }
                frame.next = next;
                if (frame.next == frame.references) continue;
            }
            const bool asKey = frame.next < frame.keys;
            const uint64_t index = reference(frame.start, frame.next);
            const uint32_t holder = frame.node;
            const bool kept = keeps(frame, frame.next);
            ++frame.next;
            const std::size_t depth = stack.size();
            const auto member = meet(index, asKey, kept, stack);  // may move the stack
            if (!member) return std::nullopt;
            if (stack.size() == depth && !leftOut(stack.back(), stack.back().next - 1)) add(holder, *member, asKey);
        }
        if (measuring_) textOfNode(*top, false);
        return nodes_[*top].measure;
    }

    // The plain value of object `index` where it was built before (a value met more than once is built once and
    // copied after); nullptr where it is to be built.
    const PropertyListValue* builtValue(uint64_t index) const {
        const uint32_t slot = nodeAt_.find(offsetOf(index) - kHeaderSize);
        return slot == kNotMet || nodes_[slot].built == kNotMet ? nullptr : &built_[nodes_[slot].built];
    }

    // A copy of a plain value built before, counted as building it counts.
    void countAgain(const PropertyListValue& value, Budget& budget) {
        withinBudget_ = budget.addValues() && withinBudget_;
        const std::string* text = value.ifString() ? value.ifString() : value.ifTextBeforeNUL();
        const std::size_t bytes = text != nullptr ? text->size() : value.ifData() ? value.ifData()->bytes.size() : 0;
        withinBudget_ = budget.addText(bytes) && withinBudget_;
    }

    PropertyListValue build(uint64_t index, Budget& budget) {
        // Every object built was met by the walk.
        if (const PropertyListValue* again = builtValue(index)) {
            countAgain(*again, budget);
            return *again;
        }
        const uint64_t at = offsetOf(index);
        const uint32_t slot = nodeAt_.find(at - kHeaderSize);
        const Object object = *objectAt(at);
        withinBudget_ = budget.addValues() && withinBudget_;
        if (object.isContainer()) return buildContainer(object, budget);
        auto value = buildPlain(object, slot, budget);
        if (slot != kNotMet && nodes_[slot].shared) {
            // A text longer than a string keeps in place is shared by its copies.
            if (const std::string* text = value.ifString(); text != nullptr && text->capacity() > std::string().capacity())
                value = PropertyListValue::sharedText(*text);
            nodes_[slot].built = static_cast<uint32_t>(built_.size());
            built_.push_back(value);
        }
        return value;
    }

    PropertyListValue buildContainer(const Object& object, Budget& budget) {
        switch (object.type) {
            case Type::set:
                withinBudget_ = budget.addContainer() && withinBudget_;
                return PropertyListValue::Other{};
            case Type::array: {
                withinBudget_ = budget.addContainer() && withinBudget_;
                PropertyListValue::Array elements;
                elements.reserve(static_cast<std::size_t>(object.count));
                // A value built before is copied in place, and a run of one reference looked up once.
                uint64_t last = std::numeric_limits<uint64_t>::max();
                const PropertyListValue* lastBuilt = nullptr;
                for (uint64_t i = 0; i < object.count && withinBudget_; ++i) {
                    const uint64_t index = reference(object.start, i);
                    if (index != last) {
                        last = index;
                        lastBuilt = builtValue(index);
                    }
                    if (lastBuilt == nullptr) {
                        elements.push_back(build(index, budget));
                        lastBuilt = builtValue(index);  // a shared plain value is built now (and `built_` may move)
                        continue;
                    }
                    countAgain(*lastBuilt, budget);
                    elements.push_back(*lastBuilt);
                }
                return elements;
            }
            case Type::dictionary: {
                withinBudget_ = budget.addContainer() && withinBudget_;
                PropertyListValue::Dictionary members;
                for (uint64_t i = 0; i < object.count && withinBudget_; ++i) {
                    // An entry whose key is no text is never looked up; of two equal keys the first stays.
                    const Object key = *objectAt(offsetOf(reference(object.start, i)));
                    if (!key.isText()) continue;
                    auto text = textOf(key, false);
                    // One search for the key: past the last one (keys written in order), or where it goes.
                    auto place = members.end();
                    if (!members.empty() && !(members.rbegin()->first < text)) {
                        place = members.lower_bound(text);
                        if (place != members.end() && place->first == text) continue;
                    }
                    withinBudget_ = budget.addValues() && budget.addText(text.size()) && withinBudget_;
                    auto value = build(reference(object.start, object.count + i), budget);
                    members.emplace_hint(place, std::move(text), std::move(value));
                }
                return members;
            }
            default:
                return PropertyListValue::Other{};
        }
    }

    PropertyListValue buildPlain(const Object& object, uint32_t slot, Budget& budget) {
        switch (object.type) {
            case Type::null:
            case Type::uid:
                return PropertyListValue::Other{};
            case Type::data:
                withinBudget_ = budget.addText(object.count) && withinBudget_;
                return PropertyListValue::Data{std::string(bytes_.substr(object.start, object.count))};
            case Type::ascii:
            case Type::utf16: {
                // A one-byte text the walk measured as plain is its bytes.
                if (object.type == Type::ascii && slot != kNotMet && nodes_[slot].plainText) {
                    withinBudget_ = budget.addText(object.count) && withinBudget_;
                    return std::string(bytes_.substr(object.start, object.count));
                }
                // The walk measured the text before its first NUL; the NUL, where there is one, is kept.
                const bool measured = slot != kNotMet && !nodes_[slot].textPending;
                auto value = textValueOf(object, measured ? nodes_[slot].measure.text + 1 : std::string::npos);
                const std::string* text = value.ifString() ? value.ifString() : value.ifTextBeforeNUL();
                withinBudget_ = budget.addText(text->size()) && withinBudget_;
                return value;
            }
            default:
                return plainValue(object);
        }
    }

    // A boolean, number or date.
    PropertyListValue plainValue(const Object& object) const {
        switch (object.type) {
            case Type::boolean:
                return object.flag;
            case Type::integer:
                return PropertyListValue::Integer{bigEndian(bytes_, object.start, object.count)};
            case Type::real:
            case Type::date: {
                const uint64_t bits = bigEndian(bytes_, object.start, object.count);
                double number = 0;
                if (object.count == 4) {
                    float single = 0;
                    const auto narrow = static_cast<uint32_t>(bits);
                    std::memcpy(&single, &narrow, sizeof single);
                    number = single;
                } else {
                    std::memcpy(&number, &bits, sizeof number);
                }
                if (object.type == Type::real) return number;
                // A date this system's clock cannot hold is a value it does not hold.
                if (const auto date = representableDate(number + kReferenceDateOffset)) return *date;
                return PropertyListValue::Other{};
            }
            default:
                return PropertyListValue::Other{};
        }
    }

    // Only the plain entries of the top dictionary whose key `wanted` accepts, once the whole list is checked. Many
    // keys may share one text, so what is built in all is held to the limit on text a list may hold; so are the
    // keys built, which only keys laid over one another could pass.
    Bounded topLevelEntries(const std::function<bool(std::string_view)>& wanted, std::size_t maxText) {
        uint64_t built = 0, keysBuilt = 0;
        const Object top = *objectAt(offsetOf(top_));
        if (top.type != Type::dictionary) return refused(Refusal::notAList);
        PropertyListValue::Dictionary entries;
        std::set<std::string, std::less<>> decided;  // keys accepted, whose first entry has been seen
        std::unordered_set<uint64_t> keysMet;        // by offset: a key object met again has been decided
        for (uint64_t i = 0; i < top.count; ++i) {
            const uint64_t keyAt = offsetOf(reference(top.start, i));
            if (!keysMet.insert(keyAt).second) continue;
            const Object key = *objectAt(keyAt);
            if (!key.isText()) continue;
            keysBuilt += textOfNode(nodeAt_[keyAt - kHeaderSize], true);
            if (keysBuilt > kMaxTextBytes) return refused(Refusal::limit);
            auto text = textOf(key, false);
            if (!wanted(text) || !decided.insert(text).second) continue;
            const uint64_t valueAt = offsetOf(reference(top.start, top.count + i));
            const Object value = *objectAt(valueAt);
            if (value.isText()) {
                const uint64_t size = textOfNode(nodeAt_[valueAt - kHeaderSize], true);
                if (size > maxText) continue;
                built += size + text.size();
                if (built > kMaxTextBytes) return refused(Refusal::limit);
                entries.emplace(std::move(text), textValueOf(value));
            } else if (value.type == Type::boolean || value.type == Type::integer || value.type == Type::real) {
                entries.emplace(std::move(text), plainValue(value));
            }
        }
        return Bounded{.value = PropertyListValue(std::move(entries))};
    }

    std::string_view bytes_;
    uint64_t offsetWidth_ = 0, referenceWidth_ = 0, objectCount_ = 0, top_ = 0, table_ = 0;
    NodeIndex nodeAt_;  // by offset past the header: the node of the object there, once met
    std::vector<Node> nodes_;
    std::vector<bool> dropped_;               // the entries left out, of the dictionaries being walked
    std::unordered_set<uint64_t> keysSeen_;  // the keys of the dictionary being measured
    std::optional<TextLengths> texts_;
    std::vector<PropertyListValue> built_;  // the shared plain values built, by `Node::built`
    bool measuring_ = true;  // false when only the top level is read, or past a limit: nothing is measured
    bool pastLimit_ = false;  // the references walked passed what the limits allow
    uint64_t walkable_ = 0;  // references the walk may meet
    uint64_t walked_ = 0;
    uint64_t keptWalkable_ = 0;  // references of the tree read (each a value of it) the walk may meet
    uint64_t keptWalked_ = 0;
    Refusal refusal_ = Refusal::none;
    bool withinBudget_ = true;
};

}  // namespace

std::optional<Bounded> readBinary(std::string_view bytes, const ReadLimits& limits) {
    BinaryList list(bytes);
    if (!list.readTrailer()) return std::nullopt;
    if (auto read = list.read(limits)) return read;
    return refused(Refusal::notAList);
}

}  // namespace veyra::propertylist
