#include "support/HostileBinaryLists.hpp"

#include <cstring>
#include <stdexcept>
#include <initializer_list>
#include <limits>
#include <vector>

#include "support/BinaryPropertyList.hpp"

namespace veyra::test {

namespace {

class Draw {
public:
    explicit Draw(std::mt19937_64& random) : random_(random) {}

    uint64_t below(uint64_t bound) { return std::uniform_int_distribution<uint64_t>(0, bound - 1)(random_); }
    bool chance(unsigned percent) { return below(100) < percent; }
    template <class T>
    T pick(std::initializer_list<T> choices) {
        return choices.begin()[below(choices.size())];
    }
    uint64_t bits() { return random_(); }
    std::string bytes(std::size_t count) {
        std::string out(count, '\0');
        for (auto& byte : out) byte = static_cast<char>(below(256));
        return out;
    }

private:
    std::mt19937_64& random_;
};

std::string byteOf(unsigned value) { return std::string(1, static_cast<char>(value)); }

// `value` in `width` bytes, the bytes before the low eight zero or drawn at random (a reader keeps the low eight).
std::string wideNumber(Draw& draw, uint64_t value, unsigned width) {
    std::string out = bigEndianBytes(value, static_cast<int>(width));
    if (width > 8) {
        const std::string high = draw.chance(50) ? std::string(width - 8, '\0') : draw.bytes(width - 8);
        out.replace(0, width - 8, high);
    }
    return out;
}

// The marker of an object of `type` holding `count`: in its low nibble, or after it as an integer object of any
// width (one of 256 bytes or more reads as 0).
std::string counted(Draw& draw, unsigned type, uint64_t count) {
    if (count < 15 && !draw.chance(10)) return byteOf(type << 4 | static_cast<unsigned>(count));
    unsigned nibble = count < 0x100 ? 0 : count < 0x10000 ? 1 : 2;
    if (draw.chance(25)) nibble = draw.pick<unsigned>({0, 1, 2, 3, 4, 4, 5, 6, 7, 8});
    const unsigned width = 1u << nibble;
    return byteOf(type << 4 | 0x0F) + byteOf(0x10 | nibble) + wideNumber(draw, count, width);
}

std::string doubleBits(double number) {
    uint64_t bits = 0;
    std::memcpy(&bits, &number, sizeof bits);
    return bigEndianBytes(bits, 8);
}

// Code units of a text a hostile writer may store: ASCII, Latin-1 and wider characters, surrogates paired and
// alone, NUL.
std::u16string units(Draw& draw, std::size_t count) {
    std::u16string out;
    for (std::size_t i = 0; i < count; ++i) {
        switch (draw.below(8)) {
            case 0: out += static_cast<char16_t>(0xD800 + draw.below(0x400)); break;
            case 1: out += static_cast<char16_t>(0xDC00 + draw.below(0x400)); break;
            case 2:
                out += static_cast<char16_t>(0xD800 + draw.below(0x400));
                out += static_cast<char16_t>(0xDC00 + draw.below(0x400));
                break;
            case 3: out += static_cast<char16_t>(draw.below(0x10000)); break;
            case 4: out += static_cast<char16_t>(draw.chance(50) ? 0 : 0x80 + draw.below(0x780)); break;
            default: out += static_cast<char16_t>(0x20 + draw.below(0x5F)); break;
        }
    }
    return out;
}

std::string utf16Object(Draw& draw, const std::u16string& text) {
    std::string object = counted(draw, 0x6, text.size());
    for (const char16_t unit : text) object += bigEndianBytes(unit, 2);
    return object;
}

std::string asciiText(Draw& draw, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        switch (draw.below(6)) {
            case 0: out += static_cast<char>(0x80 + draw.below(0x80)); break;
            case 1: out += draw.chance(30) ? '\0' : static_cast<char>(draw.below(0x20)); break;
            default: out += static_cast<char>(0x20 + draw.below(0x5F)); break;
        }
    }
    return out;
}

const char* const kKeys[] = {"CFBundleName", "CFBundleIdentifier", "CFBundleExecutable", "Label", "a", ""};

// One object that refers to no other.
std::string leaf(Draw& draw) {
    switch (draw.below(16)) {
        case 0: return byteOf(static_cast<unsigned>(draw.below(256))) + draw.bytes(draw.below(10));
        case 1: return byteOf(draw.pick<unsigned>({0x00, 0x08, 0x09, 0x0F, 0x0C, 0x0D, 0x0E, 0x01, 0x07}));
        case 2: {
            const unsigned nibble = draw.chance(5) ? draw.pick<unsigned>({5, 6, 15}) : static_cast<unsigned>(draw.below(5));
            const unsigned width = 1u << nibble;
            const uint64_t value = draw.chance(50) ? draw.below(300) : draw.bits();
            return byteOf(0x10 | nibble) + wideNumber(draw, value, width);
        }
        case 3: {
            const unsigned marker = draw.chance(10) ? draw.pick<unsigned>({0x20, 0x21, 0x24, 0x2F}) : draw.pick<unsigned>({0x22, 0x23});
            if (marker == 0x22) {
                float single = static_cast<float>(static_cast<int>(draw.below(2000)) - 1000) / 8;
                uint32_t bits = 0;
                std::memcpy(&bits, &single, sizeof bits);
                if (draw.chance(30)) bits = static_cast<uint32_t>(draw.bits());
                return byteOf(marker) + bigEndianBytes(bits, 4);
            }
            if (marker == 0x23) {
                if (draw.chance(30)) return byteOf(marker) + bigEndianBytes(draw.bits(), 8);
                return byteOf(marker) + doubleBits(static_cast<double>(static_cast<int64_t>(draw.below(20000)) - 10000) / 16);
            }
            return byteOf(marker) + draw.bytes(1u << (marker & 0x0F & 3));
        }
        case 4: {
            const unsigned marker = draw.chance(10) ? draw.pick<unsigned>({0x30, 0x32, 0x34, 0x3F}) : 0x33;
            if (draw.chance(25)) return byteOf(marker) + bigEndianBytes(draw.bits(), 8);
            if (draw.chance(15)) {
                // The last seconds the clock holds at either end (9,223,372,036 s either side of 1970, to the
                // nanosecond), and the first it does not.
                const double last = 9223372036.0 - 978307200.0, first = -9223372036.0 - 978307200.0;
                return byteOf(marker) + doubleBits(draw.pick<double>({last, last + 1, last + 0.854775, last + 0.9,
                                                                      first, first - 1, first - 0.854775,
                                                                      first - 0.9}));
            }
            return byteOf(marker) + doubleBits(static_cast<double>(draw.below(4'000'000'000)) - 2e9);
        }
        case 5: {
            const auto size = draw.below(draw.chance(10) ? 40 : 16);
            return counted(draw, 0x4, size) + draw.bytes(size);
        }
        case 6:
        case 7: {
            const auto text = asciiText(draw, draw.below(draw.chance(10) ? 40 : 16));
            return counted(draw, 0x5, text.size()) + text;
        }
        case 8:
        case 9: return utf16Object(draw, units(draw, draw.below(draw.chance(20) ? 1 : 12)));
        case 10: {
            const unsigned nibble = static_cast<unsigned>(draw.below(16));
            const unsigned width = nibble + 1;
            uint64_t value = draw.pick<uint64_t>({7, 0xFFFFFFFF, 0x100000000, 0});
            if (value == 0) value = draw.bits();
            return byteOf(0x80 | nibble) + wideNumber(draw, value, width);
        }
        case 11: {
            const unsigned type = draw.pick<unsigned>({0x7, 0x9, 0xB, 0xE, 0xF});
            return byteOf(type << 4 | static_cast<unsigned>(draw.below(16))) + draw.bytes(draw.below(8));
        }
        default: {
            const std::string key = kKeys[draw.below(std::size(kKeys))];
            if (draw.chance(30)) return utf16Object(draw, std::u16string(key.begin(), key.end()));
            return counted(draw, 0x5, key.size()) + key;
        }
    }
}

// What to write in the trailer and table in place of what the objects ask for.
struct Bent {
    BinaryPropertyList::Layout layout;
    std::size_t top = 0;
};

// The offsets the objects are written at, in order, when each follows the one before it from byte 8.
std::vector<uint64_t> offsetsOf(const std::vector<std::string>& objects, std::size_t before = 0) {
    std::vector<uint64_t> offsets;
    uint64_t at = 8 + before;
    for (const auto& object : objects) {
        offsets.push_back(at);
        at += object.size();
    }
    return offsets;
}

// The fewest bytes that hold `value` as the trailer must: below 2^(8 × width).
unsigned widthHolding(uint64_t value) {
    unsigned width = 1;
    while (width < 8 && value >> (8 * width) != 0) ++width;
    return width;
}

// A list of the objects given, the table and trailer bent in a place or two (or none).
std::string laidOut(Draw& draw, const std::vector<std::string>& objects, unsigned referenceWidth,
                    std::size_t top = 0) {
    BinaryPropertyList list(referenceWidth);
    for (const auto& object : objects) list.raw(object);
    const uint64_t table = list.tableOffset();
    auto offsets = offsetsOf(objects);
    Bent bent{.layout = {.offsetWidth = widthHolding(table)}, .top = top};
    if (draw.chance(15)) bent.layout.offsetWidth = draw.pick<unsigned>({1, 2, 3, 4, 5, 8, 16});
    const auto mutations = draw.chance(40) ? 0 : 1 + draw.below(2);
    for (uint64_t m = 0; m < mutations; ++m) {
        switch (draw.below(12)) {
            case 0: bent.layout.version = static_cast<char>(draw.below(256)); break;
            case 1:
                bent.layout.objectCount = draw.pick<uint64_t>({0, offsets.size() + 1, offsets.size() - 1, draw.bits()});
                break;
            case 2: bent.top = static_cast<std::size_t>(draw.below(objects.size() + 2)); break;
            case 3: bent.layout.tableOffset = draw.pick<uint64_t>({table - 1, table + 1, 8, 7, draw.bits()}); break;
            case 4: bent.layout.referenceWidth = draw.pick<unsigned>({0, referenceWidth + 1, referenceWidth - 1, 255}); break;
            case 5:
            case 6:
            case 7: {
                // An entry in the header, at the table, past it, at another object or inside one.
                const auto index = draw.below(offsets.size());
                const auto other = draw.below(offsets.size());
                const auto size = objects[other].size();
                offsets[index] = draw.pick<uint64_t>({draw.below(8), table, table + 1, offsets[other],
                                                      offsets[other] + (size > 1 ? 1 + draw.below(size - 1) : 0)});
                bent.layout.offsets = offsets;
                break;
            }
            case 8: bent.layout.moreOffsets.push_back(draw.pick<uint64_t>({draw.below(8), 8 + draw.below(table - 8), table})); break;
            case 9: bent.layout.beforeTrailer = draw.bytes(1 + draw.below(2)); break;
            case 10: bent.layout.offsetWidth = draw.pick<unsigned>({0, 1, 2, 3, 16}); break;
            default: bent.top = 0; break;
        }
    }
    return list.bytes(bent.top, bent.layout);
}

// References, each to one of `count` objects, now and then to none.
uint64_t referenceTo(Draw& draw, std::size_t count, std::size_t after) {
    if (draw.chance(3)) return count + draw.below(3);
    if (after + 1 < count && draw.chance(88)) return after + 1 + draw.below(count - after - 1);
    return draw.below(count);
}

// Objects that refer to one another: mostly to later ones (a tree, or objects shared), now and then to earlier ones
// (circles) or to no object; dictionary keys of every type.
std::string randomTree(Draw& draw) {
    const unsigned referenceWidth = draw.pick<unsigned>({1, 1, 1, 1, 2, 2, 3, 4, 8, 16});
    const std::size_t count = 1 + draw.below(draw.chance(20) ? 60 : 14);
    std::vector<std::string> objects;
    for (std::size_t index = 0; index < count; ++index) {
        if (!draw.chance(index == 0 ? 85 : 35)) {
            objects.push_back(leaf(draw));
            continue;
        }
        const unsigned type = draw.pick<unsigned>({0xA, 0xC, 0xD, 0xD});
        const auto members = draw.below(draw.chance(10) ? 20 : 6);
        std::string object = counted(draw, type, members);
        for (uint64_t i = 0; i < (type == 0xD ? 2 : 1) * members; ++i)
            object += bigEndianBytes(referenceTo(draw, count, index), static_cast<int>(referenceWidth));
        objects.push_back(object);
    }
    return laidOut(draw, objects, referenceWidth);
}

// A dictionary keyed by objects of each type drawn from all: numbers, booleans, null, data, dates, UIDs,
// containers, texts equal however stored, NUL and lone surrogates in them; values plain texts.
std::string keysOfEveryType(Draw& draw) {
    using namespace std::string_literals;
    const std::vector<std::string> kinds = {
        "\x10\x05"s,
        "\x09"s,
        "\x00"s,
        "\x23"s + doubleBits(1.5),
        "\x33"s + doubleBits(5),
        "\x42\x00\x01"s,
        "\x80\x07"s,
        "\xA0"s,
        "\xC0"s,
        "\xD0"s,
        "\x5C" "CFBundleName"s,
        utf16Object(draw, u"CFBundleName"),
        "\x5E" "CFBundleName\0x"s,
        utf16Object(draw, u"CFBundleName\xD800"),
        "\x5D" "CFBundleNam\xE9"s,
        utf16Object(draw, u"CFBundleNam\u00E9"),
        "\x50"s,
        "\x60"s,
    };
    const auto entries = 1 + draw.below(6);
    std::vector<std::string> objects(1);
    std::string references;
    std::string values;
    for (uint64_t i = 0; i < entries; ++i) {
        objects.push_back(draw.chance(70) ? kinds[draw.below(kinds.size())] : leaf(draw));
        references += bigEndianBytes(objects.size() - 1, 1);
    }
    for (uint64_t i = 0; i < entries; ++i) {
        const std::string value = "value " + std::to_string(i);
        objects.push_back(byteOf(0x50 | static_cast<unsigned>(value.size())) + value);
        values += bigEndianBytes(objects.size() - 1, 1);
    }
    objects[0] = counted(draw, 0xD, entries) + references + values;
    return laidOut(draw, objects, 1);
}

// A list whose reference or offset width is at, just below or just past what it must hold (2^(8 × width) objects,
// or a table beginning at 2^(8 × width)).
std::string atAWidthsBound(Draw& draw) {
    const unsigned width = draw.chance(5) ? 2 : 1;
    const uint64_t bound = uint64_t{1} << (8 * width);
    const uint64_t around = bound - 1 + draw.below(3);
    std::vector<std::string> objects;
    if (draw.chance(50)) {
        // `around` objects: the top array refers to a few of them.
        std::string top = counted(draw, 0xA, 3);
        for (int i = 0; i < 3; ++i) top += bigEndianBytes(draw.below(std::min(around, bound)), static_cast<int>(width));
        objects.push_back(top);
        while (objects.size() < around) objects.push_back(draw.chance(95) ? "\x09" : leaf(draw));
        BinaryPropertyList list(width);
        for (const auto& object : objects) list.raw(object);
        return list.bytes(0, {.offsetWidth = widthHolding(list.tableOffset())});
    }
    // A table beginning at `around`, its offsets `width` bytes wide: data fills the list to it.
    const uint64_t fill = around - 8 - 6;  // past the marker and a count of four bytes
    BinaryPropertyList list(1);
    list.raw("\x4F\x12" + bigEndianBytes(fill, 4) + std::string(fill, 'd'));
    return list.bytes(0, {.offsetWidth = width});
}

// Containers nested around CoreFoundation's depth of 512: a chain of arrays, sets and dictionaries ending empty or
// in a leaf, with an object shared between its top and its deepest end (met first at one or the other).
std::string nestedAround512(Draw& draw) {
    const std::size_t length = 506 + draw.below(12);
    const int width = 2;
    std::vector<std::string> objects;
    // 0: the top array, [shared, chain] or [chain, shared]; 1: the shared array holding a leaf; 2: the leaf; the
    // chain from 3, each level holding the next, the last the shared array, a leaf or nothing.
    const bool sharedFirst = draw.chance(50);
    const std::size_t chain = 3;
    std::string top = "\xA2";
    top += sharedFirst ? bigEndianBytes(1, width) + bigEndianBytes(chain, width)
                       : bigEndianBytes(chain, width) + bigEndianBytes(1, width);
    objects.push_back(top);
    objects.push_back("\xA1" + bigEndianBytes(2, width));
    objects.push_back(leaf(draw));
    const auto end = draw.below(3);
    // Dictionary levels are keyed by one text, the last object.
    const std::size_t key = chain + length;
    for (std::size_t level = 0; level < length; ++level) {
        const bool last = level + 1 == length;
        const std::size_t next = last ? (end == 0 ? 1 : 2) : chain + level + 1;
        if (last && end == 2) {
            objects.push_back("\xA0");
            continue;
        }
        switch (draw.below(draw.chance(90) ? 1 : 3)) {
            case 0: objects.push_back("\xA1" + bigEndianBytes(next, width)); break;
            case 1: objects.push_back("\xC1" + bigEndianBytes(next, width)); break;
            default: objects.push_back("\xD1" + bigEndianBytes(key, width) + bigEndianBytes(next, width)); break;
        }
    }
    objects.push_back("\x51k");
    BinaryPropertyList list(width);
    for (const auto& object : objects) list.raw(object);
    return list.bytes(0, {.offsetWidth = widthHolding(list.tableOffset())});
}

// Objects laid over one another: the top array's members start inside a run of texts, data or containers, each
// read from where its entry says, so that each object's bytes are also others'.
std::string overlapping(Draw& draw) {
    std::string run;
    const auto repeats = 4 + draw.below(draw.chance(20) ? 300 : 40);
    std::string unit;
    switch (draw.below(5)) {
        case 0: unit = "\x5F\x10\x7E"; break;          // texts of 126 bytes at every third byte
        case 1: unit = "\x6F\x10\x20\xD8"; break;      // UTF-16 texts of 32 units, surrogates among them
        case 2: unit = "\x4F\x10\x40"; break;          // data
        case 3: unit = "\xA3\x01\x02\x00"; break;      // arrays of one-byte references
        default: unit = draw.bytes(1 + draw.below(5)); break;
    }
    for (uint64_t i = 0; i < repeats; ++i) run += unit;
    run += std::string(draw.below(300), draw.chance(50) ? '\0' : 'a');
    const auto members = 1 + draw.below(std::min<uint64_t>(run.size(), 250));
    // Object 0: the top array, written after the run; object 1: the run itself; then one object a member.
    std::string top = counted(draw, 0xA, members);
    for (uint64_t i = 0; i < members; ++i) top += bigEndianBytes(2 + i, 2);
    BinaryPropertyList list(2);
    list.raw(run);
    list.raw(top);
    std::vector<uint64_t> entries{8 + run.size(), 8};
    for (uint64_t i = 0; i < members; ++i) entries.push_back(8 + draw.below(run.size()));
    return list.bytes(0, {.offsetWidth = 2, .offsets = entries});
}

}  // namespace

// An array of some 4,100 references to one leaf, about the values a launch list may hold, with a fault after them
// now and then (a circle, a reference to no object, a malformed object, a container as a key) or none.
std::string manyBeforeAFault(Draw& draw) {
    const std::size_t references = 4080 + draw.below(40);
    std::vector<std::string> objects = {"", leaf(draw), "\xA1\x00\x00", "\x6F\x10\xFF", "\xD1\x00\x05\x00\x01", "\xA0"};
    std::string members;
    for (std::size_t i = 0; i < references; ++i) members += bigEndianBytes(1, 2);
    // The last member: the leaf again, a circle, a UTF-16 string whose count runs past the end, a dictionary keyed
    // by an array, or object 9, which is none.
    members += bigEndianBytes(draw.pick<uint64_t>({1, 2, 3, 4, 9}), 2);
    objects[0] = counted(draw, 0xA, references + 1) + members;
    return laidOut(draw, objects, 2);
}

// A launch list whose dictionary holds what its reading drops beside the program: an entry whose key a later one
// repeats, holding some 5,000 references (the reading keeps the first of equal keys, so the later one's value counts
// nothing), the same kept (past a launch list's values), or a set of as many members (one value, what it holds
// never built).
std::string droppedBesideTheProgram(Draw& draw) {
    const std::size_t references = draw.pick<std::size_t>({4090, 4100, 5000, 16400});
    // 0 the top dictionary; 1 "Label", 2 its value; 3 the repeated key, 4 a leaf, 5 the large container; 6 its member.
    std::vector<std::string> objects = {"", "\x55Label", "\x5F\x10\x10" "com.example.tool",
                                        "\x51" + std::string(1, draw.pick<char>({'k', 'l'})), leaf(draw)};
    std::string large = counted(draw, draw.chance(25) ? 0xC : 0xA, references);
    for (std::size_t i = 0; i < references; ++i) large += bigEndianBytes(6, 2);
    objects.push_back(large);
    objects.push_back(draw.chance(80) ? std::string("\x09") : leaf(draw));
    // The large container first or last under the repeated key, or under a key of its own.
    std::vector<std::pair<uint64_t, uint64_t>> entries = {{1, 2}};
    switch (draw.below(3)) {
        case 0: entries.insert(entries.end(), {{3, 4}, {3, 5}}); break;
        case 1: entries.insert(entries.end(), {{3, 5}, {3, 4}}); break;
        default: entries.push_back({3, 5}); break;
    }
    if (draw.chance(50)) std::swap(entries.front(), entries.back());
    objects[0] = counted(draw, 0xD, entries.size());
    for (const auto& entry : entries) objects[0] += bigEndianBytes(entry.first, 2);
    for (const auto& entry : entries) objects[0] += bigEndianBytes(entry.second, 2);
    BinaryPropertyList list(2);
    for (const auto& object : objects) list.raw(object);
    return list.bytes(0, {.offsetWidth = widthHolding(list.tableOffset())});
}

std::string hostileBinaryList(std::mt19937_64& random) {
    Draw draw(random);
    const auto kind = draw.below(100);
    if (kind < 1) return manyBeforeAFault(draw);
    if (kind < 3) return droppedBesideTheProgram(draw);
    if (kind < 55) return randomTree(draw);
    if (kind < 70) return keysOfEveryType(draw);
    if (kind < 78) return atAWidthsBound(draw);
    if (kind < 86) return nestedAround512(draw);
    return overlapping(draw);
}

std::string utf8BinaryPolyglot(const std::string& text, const PropertyListValue::Dictionary& entries,
                               PolyglotBinary binary) {
    const auto ascii = [](const std::string& content) {
        for (const char c : content) {
            if (static_cast<unsigned char>(c) >= 0x80 || content.size() >= 0x80)
                throw std::invalid_argument("a polyglot's texts are short and ASCII");
        }
        if (content.size() < 15) return byteOf(0x50 | static_cast<unsigned>(content.size())) + content;
        return "\x5F\x10" + byteOf(static_cast<unsigned>(content.size())) + content;
    };
    std::vector<std::string> objects;
    std::vector<bool> array;  // an array's marker continues a character that a byte before it begins
    if (binary == PolyglotBinary::refusedPastItsTrailer) {
        // Too few objects for any of them to continue a dictionary's marker as a character: the top is an empty
        // UTF-16 string, the texts of the entries beside it.
        objects.push_back("\x60");
        for (const auto& [key, value] : entries) {
            objects.push_back(ascii(key));
            if (const auto* elements = value.ifArray()) {
                for (const auto& element : *elements) objects.push_back(ascii(*element.ifString()));
            } else {
                objects.push_back(ascii(*value.ifString()));
            }
        }
        if (objects.size() >= 0x80) throw std::invalid_argument("a polyglot's entries");
        array.assign(objects.size(), false);
    } else {
        // By number: 0 the top dictionary; 128 its first key, a byte that continues the dictionary's marker as a
        // character; the other keys, values and elements from 1 on; `true` in the rest, up to 255.
        objects.assign(256, "\x09");
        array.assign(256, false);
        std::size_t next = 1;
        std::string keys, values;
        for (const auto& [key, value] : entries) {
            const std::size_t keyNumber = keys.empty() ? 128 : next++;
            objects[keyNumber] = ascii(key);
            keys += byteOf(static_cast<unsigned>(keyNumber));
            const std::size_t valueNumber = next++;
            if (const auto* elements = value.ifArray()) {
                std::string object = byteOf(0xA0 | static_cast<unsigned>(elements->size()));
                for (const auto& element : *elements) {
                    objects[next] = ascii(*element.ifString());
                    object += byteOf(static_cast<unsigned>(next++));
                }
                objects[valueNumber] = object;
                array[valueNumber] = true;
            } else {
                objects[valueNumber] = ascii(*value.ifString());
            }
            values += byteOf(static_cast<unsigned>(valueNumber));
        }
        if (keys.empty() || keys.size() >= 15 || next > 128) throw std::invalid_argument("a polyglot's entries");
        objects[0] = byteOf(0xD0 | static_cast<unsigned>(keys.size())) + keys + values;
    }

    // Each object where both bytes of its offset are below 0x80, blanks before it as needed.
    std::string out = "bplist00" + text;
    const auto blanksTo = [&](std::size_t ahead) {
        while (((out.size() + ahead) & 0x80) != 0) out += ' ';
    };
    std::vector<uint64_t> offsets;
    for (std::size_t number = 0; number < objects.size(); ++number) {
        blanksTo(array[number] ? 1 : 0);
        if (array[number]) out += '\xC2';
        offsets.push_back(out.size());
        out += objects[number];
    }
    blanksTo(0);
    const uint64_t table = out.size();
    if (table >= 0x8000 || out.find("*/", 8 + text.size()) != std::string::npos)
        throw std::invalid_argument("a polyglot's objects");
    for (const auto offset : offsets) out += bigEndianBytes(offset, 2);
    out += std::string(6, '\0') + "\x02\x01" + bigEndianBytes(objects.size(), 8) + bigEndianBytes(0, 8) +
           bigEndianBytes(table, 8);
    return out;
}

std::string binaryTextPolyglot(std::mt19937_64& random) {
    Draw draw(random);
    // The text: what a strings file or an OpenStep dictionary that begins "bplist00" holds before the binary part.
    std::string text;
    switch (draw.below(6)) {
        case 0: text = " = x; \"CFBundleName\" = \"zoom.us\"; \"CFBundleIdentifier\" = \"us.zoom.xos\"; /*"; break;
        case 1: text = " = x; \"CFBundleName\" = \"zoom.us\"; /* */ /*"; break;
        case 2: text = " = \""; break;
        case 3: text = " = {CFBundleName = zoom.us;}; /* "; break;
        case 4: text = " = x; \"Label\" = \"com.example.real\"; \"ProgramArguments\" = (\"/bin/real\"); /*"; break;
        default: text = "; /*"; break;
    }
    const auto how = draw.below(8);
    if (how < 3) {
        // Every byte UTF-8, a dictionary CoreFoundation refuses for its references' width.
        PropertyListValue::Dictionary entries{{"CFBundleName", "Acme Notes"}};
        if (draw.chance(50)) entries.emplace("ProgramArguments", PropertyListValue::Array{"/bin/decoy", "-x"});
        if (draw.chance(50)) entries.emplace("Label", "com.other");
        return utf8BinaryPolyglot(text, entries, draw.chance(50) ? PolyglotBinary::refusedForItsTrailer
                                                                 : PolyglotBinary::refusedPastItsTrailer);
    }
    if (how < 6) {
        // Every byte ASCII: a top object of a marker below 0x80, read, or refused past the trailer.
        std::string top;
        switch (draw.below(8)) {
            case 0: top = draw.pick<std::string>({"\x08", "\x09", "\x10\x7F", "\x22\x3F\x40\x00\x00"}); break;
            case 1: top = "\x60"; break;                              // an empty UTF-16 string
            case 2: top = "\x71" "a"; break;                          // a UTF-8 string
            case 3: top = "\x5A" "abc"; break;                        // a text running into the table
            case 4: top = "\x15" + std::string(32, '1'); break;       // an integer of 32 bytes
            case 5: top = "\x0F"; break;                              // fill
            case 6: top = "\x5F\x10\x03" "abc"; break;
            default: top = "\x53" "abc"; break;
        }
        BinaryPropertyList list(1);
        list.raw(text);
        const auto object = list.raw(top);
        if (list.tableOffset() >= 0x80) return binaryTextPolyglot(random);
        return list.bytes(object, {.offsetWidth = 1});
    }
    // A decoy dictionary after the text, read, or refused past its trailer.
    BinaryPropertyList list(2);
    list.raw(text);
    const auto key = list.ascii("CFBundleName");
    std::size_t value = 0;
    switch (draw.below(4)) {
        case 1: value = list.raw("\x60"); break;                        // an empty UTF-16 string
        case 2: value = list.raw("\x84\x01\x00\x00\x00\x00"); break;  // a UID past 32 bits
        case 3:
            // Arrays 520 deep.
            value = key + 1;
            for (std::size_t level = 0; level < 520; ++level) list.array({value + level + 1});
            list.ascii("Acme Notes");
            break;
        default: value = list.ascii("Acme Notes"); break;
    }
    const auto top = list.dictionary({{key, value}});
    if (draw.chance(20)) list.raw("*/");
    return list.bytes(top, {.offsetWidth = 2});
}

}  // namespace veyra::test
