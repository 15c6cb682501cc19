/*
 * Turns JSON text into JSONValue trees and back. JSONParser pulls one value at a time from a
 * JSONReader and builds it into its target; once a Budget's room would be passed it keeps reading
 * into a discard slot, so the whole text is still checked. parse and parseWithin check the text's
 * length before reading and call finish after it. JSONWriter walks a value recursively into one
 * string, escaping texts through appendString and choosing a form for each number; data, write and
 * string differ in their options and in whether bad UTF-8 fails the write. The rest are queries on
 * a built value: typed accessors, lookups, bounded counting, equality and a hash that agrees with
 * it.
 */
#include "VeyraCore/Support/JSONValue.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>

#include "VeyraCore/Support/Error.hpp"
#include "VeyraCore/Support/Hex.hpp"
#include "VeyraCore/Support/JSONReader.hpp"
#include "VeyraCore/Support/UTF8Decoding.hpp"

namespace veyra {

namespace {

constexpr double kIntegerLimit = 1e15;
// 2^63 as a double: the first magnitude outside the signed 64-bit range.
constexpr double kInt64Bound = 9223372036854775808.0;

// "\u00XX" for a byte below 0x20.
void appendHex4(std::string& out, unsigned char value) {
    out += "\\u00";
    out += lowerHex(&value, 1);
}

}  // namespace

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// A JSON string literal. JSON text is UTF-8: each ill-formed sequence becomes U+FFFD, or, when `strictUTF8`, makes
// the write fail.
void appendString(std::string& out, std::string_view text, bool escapeSlashes, bool strictUTF8) {
    out += '"';
    // runStart marks the first byte not yet copied to out, so bytes that need no change are copied
    // in whole runs when an escape, a replacement or the end is reached.
    size_t runStart = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            bool valid = false;
            // A multi-byte sequence is checked as a whole; a valid one stays in the current run,
            // and either way the loop resumes after its length.
            const size_t length = utf8SequenceLength(text, i, valid);
            if (!valid) {
                if (strictUTF8) throw EncodingError("Unable to encode text that is not UTF-8 as JSON");
                // The run before the bad sequence is flushed, the replacement is written, and the
                // run restarts past it, so the ill-formed bytes themselves are dropped.
                out.append(text.data() + runStart, i - runStart);
                out += kReplacementCharacter;
                runStart = i + length;
            }
            i += length - 1;
            continue;
        }
        const char* escape = nullptr;
        switch (c) {
            case '"': escape = "\\\""; break;
            case '\\': escape = "\\\\"; break;
            case '\n': escape = "\\n"; break;
            case '\r': escape = "\\r"; break;
            case '\t': escape = "\\t"; break;
            case '\b': escape = "\\b"; break;
            case '\f': escape = "\\f"; break;
            case '/':
                if (escapeSlashes) escape = "\\/";
                break;
            default: break;
        }
        if (escape == nullptr && c >= 0x20) continue;
        out.append(text.data() + runStart, i - runStart);
        if (escape != nullptr)
            out += escape;
        else
            appendHex4(out, c);
        runStart = i + 1;
    }
    out.append(text.data() + runStart, text.size() - runStart);
    out += '"';
}

}  // namespace

void appendJSONString(std::string& out, std::string_view text, bool escapeSlashes) {
    appendString(out, text, escapeSlashes, false);
}

class JSONWriter {
public:
    explicit JSONWriter(const JSONWriteOptions& options, bool strictUTF8 = false)
        : options_(options), strictUTF8_(strictUTF8) {}

    // depth is the indentation level of the value being written and matters only for pretty
    // output.
    void write(const JSONValue& value, int depth) {
        switch (value.kind()) {
            case JSONValue::Kind::null: out += "null"; break;
            case JSONValue::Kind::boolean: out += std::get<bool>(value.storage_) ? "true" : "false"; break;
            case JSONValue::Kind::number: writeNumber(std::get<JSONValue::Number>(value.storage_)); break;
            case JSONValue::Kind::string:
                appendString(out, *value.ifString(), options_.escapeSlashes, strictUTF8_);
                break;
            case JSONValue::Kind::array: {
                const auto& elements = *value.ifArray();
                // Empty containers are written as [] or {} even when pretty, with no line break
                // inside.
                if (elements.empty()) {
                    out += "[]";
                    break;
                }
                out += '[';
                bool first = true;
                for (const auto& element : elements) {
                    if (!first) out += ',';
                    first = false;
                    newline(depth + 1);
                    write(element, depth + 1);
                }
                newline(depth);
                out += ']';
                break;
            }
            case JSONValue::Kind::object: {
                const auto& members = *value.ifObject();
                if (members.empty()) {
                    out += "{}";
                    break;
                }
                out += '{';
                bool first = true;
                // Object is a std::map, so members come out in key order, which is what makes
                // written keys sorted.
                for (const auto& [key, member] : members) {
                    if (!first) out += ',';
                    first = false;
                    newline(depth + 1);
                    appendString(out, key, options_.escapeSlashes, strictUTF8_);
                    out += options_.pretty ? " : " : ":";
                    write(member, depth + 1);
                }
                newline(depth);
                out += '}';
                break;
            }
        }
    }

    std::string out;

private:
    // In pretty output each member or element goes on its own line, indented two spaces per level;
    // compact output adds nothing.
    void newline(int depth) {
        if (!options_.pretty) return;
        out += '\n';
        out.append(static_cast<size_t>(depth) * 2, ' ');
    }

    void writeNumber(const JSONValue::Number& number) {
        char buffer[64];
        // Only numbers made from integers or read as integer digits carry exact; with
        // exactIntegers they keep all their digits, e.g. 9007199254740993 rather than the digits
        // of its double.
        if (options_.exactIntegers && number.exact) {
            auto result = std::to_chars(buffer, buffer + sizeof buffer, number.integer);
            out.append(buffer, result.ptr);
            return;
        }
        const double x = number.value;
        if (!std::isfinite(x)) throw EncodingError("Unable to encode a number that is not finite as JSON");
        // Whole values under kIntegerLimit print with no fraction or exponent, e.g. -3.0 as "-3";
        // fractions and larger magnitudes use to_chars' shortest form that reads back to the same
        // double.
        if (std::trunc(x) == x && std::fabs(x) < kIntegerLimit) {
            auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(x));
            out.append(buffer, result.ptr);
            return;
        }
        auto result = std::to_chars(buffer, buffer + sizeof buffer, x);
        out.append(buffer, result.ptr);
    }

    JSONWriteOptions options_;
    bool strictUTF8_;
};

// Builds a value from the reader's tokens; within a budget, counts what it holds as it builds, and once that would
// pass the room builds nothing more but reads on, as strictly, to the end of the value.
class JSONParser {
public:
    // Thrown when the budget's token asks to stop.
    struct Stopped {};

    // The counters and building_ only move one way, so each value read needs a parser of its own.
    explicit JSONParser(JSONReader& reader, const JSONValue::Budget& budget = {})
        : reader_(reader), measure_(budget.measure), room_(budget.room), stop_(budget.stop) {}

    JSONValue parse() {
        JSONValue value;
        parseValue(value);
        return value;
    }

    // Whether the value read fit the room, so that all of it was built.
    bool built() const { return building_; }

private:
    // Counts `bytes` more held; false, with nothing built from then on, when they would pass the room.
    bool holding(std::size_t bytes) {
        // Written as a subtraction so that a room near the size_t maximum, as Budget defaults to,
        // cannot overflow, since held_ stays within room_. E.g. room 100 and held 90: 10 bytes
        // fit, 11 stop building.
        if (bytes > room_ - held_) {
            building_ = false;
            return false;
        }
        held_ += bytes;
        return true;
    }

    void parseValue(JSONValue& target) {
        // Counted first and whether building or not, so maxValues bounds skipped values too, and
        // text with too many values fails the same way with or without a budget.
        if (++values_ > JSONValue::maxValues) reader_.fail("too many values");
        // Looked at once per value, so a stop request is seen before the next value begins, even
        // in the middle of a long array.
        if (stop_.stop_requested()) throw Stopped{};
        // The node is counted before its kind is known; if it does not fit, building_ is now false
        // and the value below is still read but not stored.
        if (measure_ && building_) holding(measure_->node());
        switch (reader_.next()) {
            case '{': parseObject(target); return;
            case '[': parseArray(target); return;
            case '"': {
                const std::string_view text = reader_.string();
                // The text counts only while building, and ownedString runs only when the string
                // is kept, so a skipped string is checked by string() but never copied.
                if (building_ && (!measure_ || holding(measure_->text(text))))
                    target.storage_.emplace<std::string>(reader_.ownedString(text));
                return;
            }
            case 't':
            case 'f': {
                const bool value = reader_.boolean();
                if (building_) target.storage_ = value;
                return;
            }
            case 'n':
                reader_.null();
                if (building_) target.storage_ = nullptr;
                return;
            default: {
                const auto number = reader_.number();
                if (building_) target.storage_ = JSONValue::Number{number.value, number.exact, number.integer};
                return;
            }
        }
    }

    void parseObject(JSONValue& target) {
        reader_.beginObject();
        // members is null once the room is passed; if building_ turns false later inside this
        // object, place is no longer called, so the pointer goes unused from then on.
        auto* members = building_ ? &target.storage_.emplace<JSONValue::Object>() : nullptr;
        std::string_view key;
        while (reader_.nextMember(key)) {
            JSONValue* member = building_ ? place(*members, key) : nullptr;
            // A value with no place is read into ignored_, which parseValue leaves untouched
            // because building_ is then false.
            parseValue(member != nullptr ? *member : ignored_);
        }
    }

    // The place of the member under `key`, or none when it would pass the room.
    JSONValue* place(JSONValue::Object& members, std::string_view key) {
        // Written documents keep their keys sorted: those go at the end without a search.
        auto at = members.end();
        // With keys arriving in increasing order each one goes at the end. Otherwise lower_bound
        // finds the spot, e.g. "b" after "c" goes before "c", and an equal key is a repeat.
        if (!members.empty() && !(members.rbegin()->first < key)) {
            at = members.lower_bound(key);
            if (at != members.end() && at->first == key) {
                // A repeated key keeps its last value: the one it replaces goes now, and counts no longer.
                if (measure_) held_ -= measure_->of(at->second);
                at->second = JSONValue();
                return &at->second;
            }
        }
        // A key that would pass the room gets no place, and its value is read into ignored_.
        if (measure_ && !holding(measure_->member(key))) return nullptr;
        return &members.emplace_hint(at, std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple())
                    ->second;
    }

    void parseArray(JSONValue& target) {
        reader_.beginArray();
        auto* elements = building_ ? &target.storage_.emplace<JSONValue::Array>() : nullptr;
        // Elements gather on a stack shared by all arrays of the document, so each array is made once at its size.
        const size_t base = pending_.size();
        while (reader_.nextElement()) {
            if (!building_) {
                parseValue(ignored_);
                continue;
            }
            // Parsed into a local rather than straight into pending_, since nested arrays grow
            // pending_ and would move a value still being built; elements likewise points into the
            // caller's target, not into pending_.
            JSONValue element;
            parseValue(element);
            // An element whose reading passed the room is dropped, and the array will not be
            // built.
            if (building_) pending_.push_back(std::move(element));
        }
        const auto first = pending_.begin() + static_cast<std::ptrdiff_t>(base);
        if (building_ && first != pending_.end()) {
            elements->reserve(pending_.size() - base);
            elements->insert(elements->end(), std::make_move_iterator(first), std::make_move_iterator(pending_.end()));
        }
        // Erased whether built or not, so an array given up part way leaves the stack as it found
        // it for the arrays around it.
        pending_.erase(first, pending_.end());
    }

    JSONReader& reader_;
    std::vector<JSONValue> pending_;  // elements of the arrays being read
    std::size_t values_ = 0;          // values begun so far
    const JSONValue::Measure* measure_;
    std::size_t room_;
    std::stop_token stop_;
    std::size_t held_ = 0;     // what the values built hold, as the measure counts it
    bool building_ = true;     // false once the value would pass the room
    JSONValue ignored_;        // where values read past the room go: never written
};

namespace {

void refuseLongText(std::string_view text) {
    if (text.size() > JSONValue::maxTextBytes)
        throw DecodingError("The given data was not read as JSON: it is longer than " +
                            std::to_string(JSONValue::maxTextBytes) + " bytes");
}

}  // namespace

JSONValue JSONValue::parse(std::string_view text) { return parse(text, maxDepth); }

JSONValue JSONValue::parse(std::string_view text, int allowedDepth) {
    // Refused before any reading, so a text that is too long is never scanned.
    refuseLongText(text);
    JSONReader reader(text, allowedDepth);
    JSONValue value = JSONParser(reader).parse();
    // Rejects anything but white space after the value.
    reader.finish();
    return value;
}

std::optional<JSONValue> JSONValue::parseWithin(std::string_view text, const Budget& budget) {
    refuseLongText(text);
    JSONReader reader(text, maxDepth);
    JSONParser parser(reader, budget);
    JSONValue value;
    try {
        value = parser.parse();
    } catch (const JSONParser::Stopped&) {
        return std::nullopt;
    }
    // Called before the built check, so text that goes wrong after the room was passed still
    // throws rather than coming back absent.
    reader.finish();
    if (!parser.built()) return std::nullopt;
    return value;
}

// No finish: the reader stays just past the value so that its caller can go on reading the
// document.
JSONValue JSONValue::read(JSONReader& reader) { return JSONParser(reader).parse(); }

// Counts in the same way the parser does, node and then text or members, so place can subtract
// exactly what a replaced value had added.
std::size_t JSONValue::Measure::of(const JSONValue& value) const {
    std::size_t bytes = node();
    if (const auto* characters = value.ifString()) {
        bytes += text(*characters);
    } else if (const auto* elements = value.ifArray()) {
        for (const auto& element : *elements) bytes += of(element);
    } else if (const auto* members = value.ifObject()) {
        for (const auto& [key, held] : *members) bytes += member(key) + of(held);
    }
    return bytes;
}

bool JSONValue::nestsDeeperThan(int levels) const {
    if (const auto* elements = ifArray()) {
        // A container with no levels left nests too deep; e.g. [[]] with levels 1: the outer array
        // passes, and the empty inner one then finds levels 0 and returns true.
        if (levels < 1) return true;
        return std::any_of(elements->begin(), elements->end(),
                           [&](const JSONValue& element) { return element.nestsDeeperThan(levels - 1); });
    }
    if (const auto* members = ifObject()) {
        if (levels < 1) return true;
        return std::any_of(members->begin(), members->end(),
                           [&](const auto& member) { return member.second.nestsDeeperThan(levels - 1); });
    }
    return false;
}

namespace {

// Counts `value` and what it holds into `seen`, stopping as soon as `seen` passes `limit`.
bool countValues(const JSONValue& value, std::size_t limit, std::size_t& seen) {
    // Incremented before anything else, so the value itself counts; e.g. [1,2] with limit 2 counts
    // the array, then 1, then 2 as the third, and stops with true.
    if (++seen > limit) return true;
    if (const auto* elements = value.ifArray()) {
        for (const auto& element : *elements)
            if (countValues(element, limit, seen)) return true;
    } else if (const auto* members = value.ifObject()) {
        for (const auto& member : *members)
            if (countValues(member.second, limit, seen)) return true;
    }
    return false;
}

}  // namespace

bool JSONValue::holdsMoreValuesThan(std::size_t count) const {
    std::size_t seen = 0;
    return countValues(*this, count, seen);
}

std::string JSONValue::write(const JSONWriteOptions& options) const {
    JSONWriter writer(options);
    writer.write(*this, 0);
    return std::move(writer.out);
}

std::string JSONValue::data(bool pretty) const { return write(JSONWriteOptions{.pretty = pretty}); }

std::string JSONValue::string(bool pretty) const noexcept {
    try {
        // A text member holding bytes that are not UTF-8 makes no text either.
        JSONWriter writer(JSONWriteOptions{.pretty = pretty}, true);
        writer.write(*this, 0);
        return std::move(writer.out);
    } catch (...) {
        return "null";
    }
}

std::optional<std::string> JSONValue::stringValue() const {
    if (const auto* s = ifString()) return *s;
    return std::nullopt;
}

std::optional<double> JSONValue::doubleValue() const {
    if (const auto* n = std::get_if<Number>(&storage_)) return n->value;
    return std::nullopt;
}

std::optional<int64_t> JSONValue::intValue() const {
    const auto* n = std::get_if<Number>(&storage_);
    if (n == nullptr || !std::isfinite(n->value)) return std::nullopt;
    // Truncates toward zero, e.g. 2.9 gives 2 and -2.9 gives -2; 1e19 is out of range and absent.
    const double t = std::trunc(n->value);
    // -2^63 itself is representable and kept; the cast is reached only for values that fit.
    if (t >= kInt64Bound || t < -kInt64Bound) return std::nullopt;
    return static_cast<int64_t>(t);
}

std::optional<int64_t> JSONValue::exactInteger() const {
    const auto* n = std::get_if<Number>(&storage_);
    if (n == nullptr) return std::nullopt;
    // An exact number gives its integer directly, so digits beyond a double's precision survive;
    // otherwise 3.0 gives 3 and 2.5 is absent.
    if (n->exact) return n->integer;
    if (!std::isfinite(n->value) || std::trunc(n->value) != n->value) return std::nullopt;
    if (n->value >= kInt64Bound || n->value < -kInt64Bound) return std::nullopt;
    return static_cast<int64_t>(n->value);
}

std::optional<bool> JSONValue::boolValue() const {
    if (const auto* b = std::get_if<bool>(&storage_)) return *b;
    return std::nullopt;
}

std::optional<JSONValue::Array> JSONValue::arrayValue() const {
    if (const auto* a = ifArray()) return *a;
    return std::nullopt;
}

std::optional<JSONValue::Object> JSONValue::objectValue() const {
    if (const auto* o = ifObject()) return *o;
    return std::nullopt;
}

const JSONValue* JSONValue::operator[](std::string_view key) const {
    const auto* members = ifObject();
    if (members == nullptr) return nullptr;
    auto it = members->find(key);
    return it == members->end() ? nullptr : &it->second;
}

const JSONValue* JSONValue::operator[](long long index) const {
    const auto* elements = ifArray();
    // Negative and past-the-end indices give nullptr instead of failing.
    if (elements == nullptr || index < 0 || static_cast<size_t>(index) >= elements->size()) return nullptr;
    return &(*elements)[static_cast<size_t>(index)];
}

bool operator==(const JSONValue& a, const JSONValue& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
        case JSONValue::Kind::null: return true;
        case JSONValue::Kind::boolean: return std::get<bool>(a.storage_) == std::get<bool>(b.storage_);
        case JSONValue::Kind::number: {
            const auto& x = std::get<JSONValue::Number>(a.storage_);
            const auto& y = std::get<JSONValue::Number>(b.storage_);
            // Two exact numbers compare by their integers, so integers that round to the same
            // double still differ; any other pair compares values, so 1 equals 1.0.
            if (x.exact && y.exact) return x.integer == y.integer;
            return x.value == y.value;
        }
        case JSONValue::Kind::string: return *a.ifString() == *b.ifString();
        case JSONValue::Kind::array: return *a.ifArray() == *b.ifArray();
        case JSONValue::Kind::object: return *a.ifObject() == *b.ifObject();
    }
    return false;
}

size_t JSONValue::hash() const {
    auto mix = [](size_t seed, size_t value) { return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2)); };
    // Each kind starts from its own seed, so, for instance, an empty array and an empty object
    // hash differently.
    switch (kind()) {
        case Kind::null: return 0;
        case Kind::boolean: return mix(1, std::get<bool>(storage_) ? 1 : 0);
        case Kind::number: {
            const double v = std::get<Number>(storage_).value;
            uint64_t bits = 0;
            // Zero keeps all-zero bits so that -0.0 and 0.0, which compare equal, also hash alike;
            // hashing the double makes equal numbers hash alike whether exact or not.
            if (v != 0) std::memcpy(&bits, &v, sizeof bits);
            return mix(2, std::hash<uint64_t>{}(bits));
        }
        case Kind::string: return mix(3, std::hash<std::string>{}(*ifString()));
        case Kind::array: {
            size_t seed = 4;
            for (const auto& element : *ifArray()) seed = mix(seed, element.hash());
            return seed;
        }
        case Kind::object: {
            size_t seed = 5;
            // Keys and values are mixed in map order, which is sorted, so equal objects hash alike
            // however they were built.
            for (const auto& [key, member] : *ifObject()) seed = mix(mix(seed, std::hash<std::string>{}(key)), member.hash());
            return seed;
        }
    }
    return 0;
}

}  // namespace veyra
