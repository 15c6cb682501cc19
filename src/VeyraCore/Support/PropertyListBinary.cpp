#include "VeyraCore/Support/PropertyListForms.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>
#include <unordered_set>
#include <vector>

// A binary list is a header ("bplist0" and one more byte), its objects, a table of their offsets and a trailer of 32
// bytes: 5 unused, a sort version, the width of an offset, the width of a reference, and three 8-byte integers (the
// number of objects, the top one's number, where the offset table begins). Objects refer to each other by number.
//
// Reading walks every object reachable from the top once, without recursion, checking it and measuring what it
// expands to (each copy of a shared object counted); the tree is built only when that is within the limits, so a
// list past one costs about what reading its bytes does.
namespace veyra::propertylist {

namespace {

constexpr uint64_t kHeaderSize = 8;
constexpr uint64_t kTrailerSize = 32;

// The low 64 bits of the big-endian integer of `width` bytes at `at`, which the caller knows are there.
uint64_t bigEndian(std::string_view bytes, uint64_t at, uint64_t width) {
    uint64_t value = 0;
    for (uint64_t i = width > 8 ? width - 8 : 0; i < width; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// Whether `value` can be written in `width` bytes as CoreFoundation asks: up to 2^(8 × width), the bound itself
// allowed.
bool fitsWidth(uint64_t value, uint64_t width) { return width >= 8 || value <= uint64_t{1} << (8 * width); }

std::size_t utf8Length(char32_t codePoint) {
    return codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
}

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

bool exceeds(uint32_t measured, uint64_t limit) {
    return measured == std::numeric_limits<uint32_t>::max() || measured > limit;
}

class BinaryList {
public:
    explicit BinaryList(std::string_view bytes) : bytes_(bytes) {}

    // CoreFoundation's checks of the header and trailer: false when the bytes are no binary list at all.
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
        if (!fitsWidth(objectCount_, referenceWidth_) || !fitsWidth(table_, offsetWidth_)) return false;
        for (uint64_t index = 0; index < objectCount_; ++index) {
            const uint64_t offset = offsetOf(index);
            if (offset < kHeaderSize || offset >= table_) return false;
        }
        return true;
    }

    Bounded read(const ReadLimits& limits) {
        uint64_t maxValues = std::min<uint64_t>(limits.maxValues, kMaxValues);
        if (limits.valuesPerByte) maxValues = std::min<uint64_t>(maxValues, bytes_.size());
        // Read whole, a container of more references than values may be built is past the limit as soon as it is
        // met: a list planted with one of hundreds of thousands costs little more than its trailer.
        const bool topLevel = limits.topLevelKeys != nullptr;
        const auto measure = walk(topLevel ? std::numeric_limits<uint64_t>::max() : maxValues);
        if (!measure) return refused(refusal_);
        if (topLevel) return topLevelEntries(*limits.topLevelKeys, limits.maxEntryText);

        if (exceeds(measure->values, maxValues) || exceeds(measure->text, limits.maxTextBytes) ||
            exceeds(measure->containers, kMaxContainers) ||
            measure->height > static_cast<uint32_t>(PropertyListValue::maxDepth)) {
            return refused(Refusal::limit);
        }
        ReadLimits within = limits;
        within.maxValues = static_cast<std::size_t>(maxValues);
        Budget budget(within);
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
        uint64_t end = 0;  // the first byte after it

        bool isText() const { return type == Type::ascii || type == Type::utf16; }
        bool isContainer() const { return type == Type::array || type == Type::set || type == Type::dictionary; }
    };

    struct Node {
        Measure measure;
        bool done = false;  // false while the objects it refers to are walked
    };

    // A container being walked: the node it fills and the next of its references.
    struct Frame {
        uint64_t start;
        uint64_t references;
        uint64_t keys;  // a dictionary's first `keys` references are its keys
        uint64_t next;
        uint32_t node;
    };

    static constexpr uint32_t kNotMet = std::numeric_limits<uint32_t>::max();

    unsigned byte(uint64_t at) const { return static_cast<unsigned char>(bytes_[at]); }
    uint64_t offsetOf(uint64_t index) const { return bigEndian(bytes_, table_ + index * offsetWidth_, offsetWidth_); }
    uint64_t reference(uint64_t start, uint64_t i) const {
        return bigEndian(bytes_, start + i * referenceWidth_, referenceWidth_);
    }

    // The object at `at` (where the table says one is), or nothing when it is malformed or runs into the table.
    std::optional<Object> objectAt(uint64_t at) const {
        const unsigned marker = byte(at);
        const unsigned info = marker & 0x0F;
        Object object{.start = at + 1};
        const auto sized = [&](Type type, uint64_t count, uint64_t unit) -> std::optional<Object> {
            if (count > (table_ - object.start) / unit) return std::nullopt;
            object.type = type;
            object.count = count;
            object.end = object.start + count * unit;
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
            case 0x8:
                return sized(Type::uid, info + 1, 1);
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
        // A count of 15 or more follows the marker as an integer object.
        uint64_t count = info;
        if (info == 0x0F) {
            if (object.start >= table_) return std::nullopt;
            const unsigned countMarker = byte(object.start);
            if ((countMarker & 0xF0) != 0x10 || (countMarker & 0x0F) > 4) return std::nullopt;
            const uint64_t width = uint64_t{1} << (countMarker & 0x0F);
            if (width >= table_ - object.start) return std::nullopt;
            count = bigEndian(bytes_, object.start + 1, width);
            object.start += 1 + width;
        }
        switch (marker >> 4) {
            case 0x4: return sized(Type::data, count, 1);
            case 0x5: return sized(Type::ascii, count, 1);
            case 0x6: return sized(Type::utf16, count, 2);
            case 0xA: return sized(Type::array, count, referenceWidth_);
            case 0xC: return sized(Type::set, count, referenceWidth_);
            default: return sized(Type::dictionary, count, 2 * referenceWidth_);
        }
    }

    // A UTF-16 string's code points in order, a surrogate pair as one and a lone surrogate as itself, until `visit`
    // returns false.
    template <class Visit>
    void forEachCodePoint(const Object& text, Visit visit) const {
        const auto unit = [&](uint64_t i) {
            return static_cast<char32_t>(bigEndian(bytes_, text.start + 2 * i, 2));
        };
        for (uint64_t i = 0; i < text.count; ++i) {
            char32_t c = unit(i);
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.count) {
                const char32_t low = unit(i + 1);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
            if (!visit(c)) return;
        }
    }

    // A text as UTF-8; with `toNUL`, no further than its first NUL (which is kept).
    std::string textOf(const Object& text, bool toNUL) const {
        if (text.type == Type::ascii) {
            const std::string_view content = bytes_.substr(text.start, text.count);
            const auto nul = toNUL ? content.find('\0') : std::string_view::npos;
            return std::string(nul == std::string_view::npos ? content : content.substr(0, nul + 1));
        }
        std::string out;
        forEachCodePoint(text, [&](char32_t c) {
            appendUTF8(out, c);
            return !(toNUL && c == 0);
        });
        return out;
    }

    // An object that holds no reference; nothing (and why) when it is refused.
    std::optional<Measure> leafMeasure(const Object& object) {
        Measure measure{.values = 1};
        if (object.type == Type::data) {
            measure.text = measure.keyText = plus(0, object.count);
        } else if (object.type == Type::ascii) {
            const std::string_view content = bytes_.substr(object.start, object.count);
            const auto high = [](char c) { return static_cast<unsigned char>(c) >= 0x80; };
            if (std::any_of(content.begin(), content.end(), high)) return fail(Refusal::notAList);
            measure.text = plus(0, std::min(content.find('\0'), content.size()));
            measure.keyText = plus(0, content.size());
        } else if (object.type == Type::utf16) {
            uint64_t length = 0;
            std::optional<uint64_t> beforeNUL;
            forEachCodePoint(object, [&](char32_t c) {
                if (c == 0 && !beforeNUL) beforeNUL = length;
                length += utf8Length(c);
                return true;
            });
            measure.text = plus(0, beforeNUL.value_or(length));
            measure.keyText = plus(0, length);
        }
        return measure;
    }

    template <class T = Measure>
    std::optional<T> fail(Refusal why) {
        refusal_ = why;
        return std::nullopt;
    }

    // The node of object `index`, met from a container or as the top. A container met for the first time is pushed
    // to be walked; nothing when the object is refused or lies on a circle.
    std::optional<uint32_t> meet(uint64_t index, std::vector<Frame>& stack) {
        if (index >= objectCount_) return fail<uint32_t>(Refusal::notAList);
        const uint64_t at = offsetOf(index);
        uint32_t& slot = nodeAt_[at - kHeaderSize];
        if (slot != kNotMet) {
            if (!nodes_[slot].done) return fail<uint32_t>(Refusal::notAList);  // it holds itself
            return slot;
        }
        const auto object = objectAt(at);
        if (!object) return fail<uint32_t>(Refusal::notAList);
        // Objects that do not overlap take no more than the bytes before the table: more is objects laid over one
        // another, which no writer makes and which would make walking them cost the square of the list's size.
        if (object->end - at > unwalked_) return fail<uint32_t>(Refusal::limit);
        unwalked_ -= object->end - at;
        slot = static_cast<uint32_t>(nodes_.size());
        nodes_.push_back({});
        if (object->isContainer()) {
            const bool dictionary = object->type == Type::dictionary;
            stack.push_back(Frame{.start = object->start,
                                  .references = dictionary ? 2 * object->count : object->count,
                                  .keys = dictionary ? object->count : 0,
                                  .next = 0,
                                  .node = slot});
            return slot;
        }
        const auto measure = leafMeasure(*object);
        if (!measure) return std::nullopt;
        nodes_[slot] = Node{.measure = *measure, .done = true};
        return slot;
    }

    static void add(Measure& sum, const Measure& member, bool asKey) {
        sum.values = plus(sum.values, member.values);
        sum.text = plus(sum.text, asKey ? member.keyText : member.text);
        sum.containers = plus(sum.containers, member.containers);
        sum.height = std::max(sum.height, member.height);
    }

    // Checks every object reachable from the top (each reference in range, each object well formed, no circle) and
    // measures the top's tree; time in proportion to the objects and references, whatever the nesting.
    std::optional<Measure> walk(uint64_t maxReferences) {
        nodeAt_.assign(table_ - kHeaderSize, kNotMet);
        unwalked_ = table_ - kHeaderSize;
        std::vector<Frame> stack;
        const auto top = meet(top_, stack);
        if (!top) return std::nullopt;
        if (!stack.empty() && stack.back().references >= maxReferences) return fail<Measure>(Refusal::limit);
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next == frame.references) {
                Measure& measure = nodes_[frame.node].measure;
                measure.values = plus(measure.values, 1);
                measure.containers = plus(measure.containers, 1);
                measure.height = plus(measure.height, 1);
                measure.keyText = measure.text;
                nodes_[frame.node].done = true;
                const Measure finished = measure;
                stack.pop_back();
                if (!stack.empty()) {
                    Frame& holder = stack.back();
                    add(nodes_[holder.node].measure, finished, holder.next - 1 < holder.keys);
                }
                continue;
            }
            const bool asKey = frame.next < frame.keys;
            const uint64_t index = reference(frame.start, frame.next);
            const uint32_t holder = frame.node;
            ++frame.next;
            const std::size_t depth = stack.size();
            const auto member = meet(index, stack);  // may move the stack
            if (!member) return std::nullopt;
            if (stack.size() > depth && stack.back().references >= maxReferences) return fail<Measure>(Refusal::limit);
            if (stack.size() == depth) add(nodes_[holder].measure, nodes_[*member].measure, asKey);
        }
        return nodes_[*top].measure;
    }

    PropertyListValue build(uint64_t index, Budget& budget) {
        const Object object = *objectAt(offsetOf(index));
        withinBudget_ = budget.addValues() && withinBudget_;
        switch (object.type) {
            case Type::null:
            case Type::uid:
                return PropertyListValue::Other{};
            case Type::set:
                withinBudget_ = budget.addContainer() && withinBudget_;
                return PropertyListValue::Other{};
            case Type::array: {
                withinBudget_ = budget.addContainer() && withinBudget_;
                PropertyListValue::Array elements;
                elements.reserve(static_cast<std::size_t>(object.count));
                for (uint64_t i = 0; i < object.count && withinBudget_; ++i)
                    elements.push_back(build(reference(object.start, i), budget));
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
                    if (members.contains(text)) continue;
                    withinBudget_ = budget.addValues() && budget.addText(text.size()) && withinBudget_;
                    auto value = build(reference(object.start, object.count + i), budget);
                    members.emplace(std::move(text), std::move(value));
                }
                return members;
            }
            case Type::data:
                withinBudget_ = budget.addText(object.count) && withinBudget_;
                return PropertyListValue::Data{std::string(bytes_.substr(object.start, object.count))};
            case Type::ascii:
            case Type::utf16: {
                auto value = textValue(textOf(object, true));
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
                if (!representableDate(number + kReferenceDateOffset)) return PropertyListValue::Other{};
                return dateFromReferenceSeconds(number);
            }
            default:
                return PropertyListValue::Other{};
        }
    }

    // Only the plain entries of the top dictionary whose key `wanted` accepts, once the whole list is checked. Many
    // keys may share one text, so what is built in all is held to the limit on text a list may hold.
    Bounded topLevelEntries(const std::function<bool(std::string_view)>& wanted, std::size_t maxText) {
        uint64_t built = 0;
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
            auto text = textOf(key, false);
            if (!wanted(text) || !decided.insert(text).second) continue;
            const uint64_t valueAt = offsetOf(reference(top.start, top.count + i));
            const Object value = *objectAt(valueAt);
            if (value.isText()) {
                const uint64_t size = nodes_[nodeAt_[valueAt - kHeaderSize]].measure.keyText;
                if (size > maxText) continue;
                built += size + text.size();
                if (built > kMaxTextBytes) return refused(Refusal::limit);
                entries.emplace(std::move(text), textValue(textOf(value, true)));
            } else if (value.type == Type::boolean || value.type == Type::integer || value.type == Type::real) {
                entries.emplace(std::move(text), plainValue(value));
            }
        }
        return Bounded{.value = PropertyListValue(std::move(entries))};
    }

    std::string_view bytes_;
    uint64_t offsetWidth_ = 0, referenceWidth_ = 0, objectCount_ = 0, top_ = 0, table_ = 0;
    std::vector<uint32_t> nodeAt_;  // by offset past the header: the node of the object there, once met
    std::vector<Node> nodes_;
    uint64_t unwalked_ = 0;  // bytes before the table not yet taken by an object walked
    Refusal refusal_ = Refusal::none;
    bool withinBudget_ = true;
};

}  // namespace

std::optional<Bounded> readBinary(std::string_view bytes, const ReadLimits& limits) {
    BinaryList list(bytes);
    if (!list.readTrailer()) return std::nullopt;
    return list.read(limits);
}

}  // namespace veyra::propertylist
