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

void appendUTF8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// A JSON string literal. JSON text is UTF-8: each ill-formed sequence becomes U+FFFD, or, when `strictUTF8`, makes
// the write fail.
void appendString(std::string& out, std::string_view text, bool escapeSlashes, bool strictUTF8) {
    out += '"';
    size_t runStart = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            bool valid = false;
            const size_t length = utf8SequenceLength(text, i, valid);
            if (!valid) {
                if (strictUTF8) throw EncodingError("Unable to encode text that is not UTF-8 as JSON");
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
    void newline(int depth) {
        if (!options_.pretty) return;
        out += '\n';
        out.append(static_cast<size_t>(depth) * 2, ' ');
    }

    void writeNumber(const JSONValue::Number& number) {
        char buffer[64];
        if (options_.exactIntegers && number.exact) {
            auto result = std::to_chars(buffer, buffer + sizeof buffer, number.integer);
            out.append(buffer, result.ptr);
            return;
        }
        const double x = number.value;
        if (!std::isfinite(x)) throw EncodingError("Unable to encode a number that is not finite as JSON");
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

// Builds a value from the reader's tokens.
class JSONParser {
public:
    explicit JSONParser(JSONReader& reader) : reader_(reader) {}

    JSONValue parse() {
        JSONValue value;
        parseValue(value);
        return value;
    }

private:
    void parseValue(JSONValue& target) {
        if (++values_ > JSONValue::maxValues) reader_.fail("too many values");
        switch (reader_.next()) {
            case '{': parseObject(target); return;
            case '[': parseArray(target); return;
            case '"': target.storage_.emplace<std::string>(reader_.ownedString()); return;
            case 't':
            case 'f': target.storage_ = reader_.boolean(); return;
            case 'n':
                reader_.null();
                target.storage_ = nullptr;
                return;
            default: {
                const auto number = reader_.number();
                target.storage_ = JSONValue::Number{number.value, number.exact, number.integer};
                return;
            }
        }
    }

    void parseObject(JSONValue& target) {
        reader_.beginObject();
        auto& members = target.storage_.emplace<JSONValue::Object>();
        std::string_view key;
        while (reader_.nextMember(key)) {
            JSONValue* member;
            // Written documents keep their keys sorted: those go at the end without a search. A repeated key keeps
            // its last value.
            if (members.empty() || members.rbegin()->first < key) {
                member = &members.emplace_hint(members.end(), std::piecewise_construct, std::forward_as_tuple(key),
                                               std::forward_as_tuple())
                              ->second;
            } else {
                member = &members.try_emplace(std::string(key)).first->second;
            }
            parseValue(*member);
        }
    }

    void parseArray(JSONValue& target) {
        reader_.beginArray();
        auto& elements = target.storage_.emplace<JSONValue::Array>();
        // Elements gather on a stack shared by all arrays of the document, so each array is made once at its size.
        const size_t base = pending_.size();
        while (reader_.nextElement()) {
            JSONValue element;
            parseValue(element);
            pending_.push_back(std::move(element));
        }
        if (pending_.size() == base) return;
        const auto first = pending_.begin() + static_cast<std::ptrdiff_t>(base);
        elements.reserve(pending_.size() - base);
        elements.insert(elements.end(), std::make_move_iterator(first), std::make_move_iterator(pending_.end()));
        pending_.erase(first, pending_.end());
    }

    JSONReader& reader_;
    std::vector<JSONValue> pending_;  // elements of the arrays being read
    std::size_t values_ = 0;          // values begun so far
};

JSONValue JSONValue::parse(std::string_view text) { return parse(text, maxDepth); }

JSONValue JSONValue::parse(std::string_view text, int allowedDepth) {
    if (text.size() > maxTextBytes)
        throw DecodingError("The given data was not read as JSON: it is longer than " + std::to_string(maxTextBytes) +
                            " bytes");
    JSONReader reader(text, allowedDepth);
    JSONValue value = JSONParser(reader).parse();
    reader.finish();
    return value;
}

JSONValue JSONValue::read(JSONReader& reader) { return JSONParser(reader).parse(); }

bool JSONValue::nestsDeeperThan(int levels) const {
    if (const auto* elements = ifArray()) {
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
    const double t = std::trunc(n->value);
    if (t >= kInt64Bound || t < -kInt64Bound) return std::nullopt;
    return static_cast<int64_t>(t);
}

std::optional<int64_t> JSONValue::exactInteger() const {
    const auto* n = std::get_if<Number>(&storage_);
    if (n == nullptr) return std::nullopt;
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
    switch (kind()) {
        case Kind::null: return 0;
        case Kind::boolean: return mix(1, std::get<bool>(storage_) ? 1 : 0);
        case Kind::number: {
            const double v = std::get<Number>(storage_).value;
            uint64_t bits = 0;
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
            for (const auto& [key, member] : *ifObject()) seed = mix(mix(seed, std::hash<std::string>{}(key)), member.hash());
            return seed;
        }
    }
    return 0;
}

}  // namespace veyra
