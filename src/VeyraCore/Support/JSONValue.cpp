#include "VeyraCore/Support/JSONValue.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>

#include "VeyraCore/Support/Error.hpp"
#include "VeyraCore/Support/Hex.hpp"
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

class JSONParser {
public:
    JSONParser(std::string_view text, int allowedDepth)
        : p_(text.data()), begin_(text.data()), end_(text.data() + text.size()), allowedDepth_(allowedDepth) {}

    JSONValue parseDocument() {
        skipSpace();
        JSONValue value;
        parseValue(value, 0);
        skipSpace();
        if (p_ != end_) fail("unexpected text after the JSON value");
        return value;
    }

private:
    [[noreturn]] void fail(const char* what) const {
        throw DecodingError(std::string("The given data was not valid JSON: ") + what + " at offset " +
                            std::to_string(p_ - begin_));
    }

    static uint64_t load8(const char* p) {
        uint64_t word;
        std::memcpy(&word, p, sizeof word);
        return word;
    }

    static constexpr uint64_t kOnes = 0x0101010101010101ULL;
    static constexpr uint64_t kHighs = 0x8080808080808080ULL;

    // High bit set in each byte of the word that is zero (exact for the lowest such byte).
    static uint64_t zeroBytes(uint64_t word) { return (word - kOnes) & ~word & kHighs; }

    // Position of the first byte the mask marks, on a little- or big-endian machine.
    static size_t firstMarked(uint64_t mask) {
        if constexpr (std::endian::native == std::endian::little)
            return static_cast<size_t>(__builtin_ctzll(mask)) / 8;
        else
            return static_cast<size_t>(__builtin_clzll(mask)) / 8;
    }

    void skipSpace() {
        // Indentation comes in long runs of spaces: step over them eight at a time.
        while (end_ - p_ >= 8) {
            const uint64_t spaces = zeroBytes(load8(p_) ^ (kOnes * ' '));
            if (spaces != kHighs) break;
            p_ += 8;
        }
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    void parseValue(JSONValue& target, int depth) {
        if (p_ == end_) fail("unexpected end of text");
        switch (*p_) {
            case '{': parseObject(target, depth + 1); return;
            case '[': parseArray(target, depth + 1); return;
            case '"': target.storage_.emplace<std::string>(parseString()); return;
            case 't': literal("true"); target.storage_ = true; return;
            case 'f': literal("false"); target.storage_ = false; return;
            case 'n': literal("null"); target.storage_ = nullptr; return;
            default: target.storage_ = parseNumber(); return;
        }
    }

    void literal(const char* word) {
        const size_t length = std::strlen(word);
        if (static_cast<size_t>(end_ - p_) < length || std::memcmp(p_, word, length) != 0) fail("invalid literal");
        p_ += length;
    }

    void parseObject(JSONValue& target, int depth) {
        if (depth > allowedDepth_) fail("nesting too deep");
        ++p_;
        auto& members = target.storage_.emplace<JSONValue::Object>();
        skipSpace();
        if (p_ != end_ && *p_ == '}') {
            ++p_;
            return;
        }
        while (true) {
            skipSpace();
            if (p_ == end_ || *p_ != '"') fail("expected a key");
            const std::string_view key = parseString();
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
            skipSpace();
            if (p_ == end_ || *p_ != ':') fail("expected ':'");
            ++p_;
            skipSpace();
            parseValue(*member, depth);
            skipSpace();
            if (p_ == end_) fail("unexpected end of text in an object");
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ == '}') {
                ++p_;
                return;
            }
            fail("expected ',' or '}'");
        }
    }

    void parseArray(JSONValue& target, int depth) {
        if (depth > allowedDepth_) fail("nesting too deep");
        ++p_;
        auto& elements = target.storage_.emplace<JSONValue::Array>();
        skipSpace();
        if (p_ != end_ && *p_ == ']') {
            ++p_;
            return;
        }
        // Elements gather on a stack shared by all arrays of the document, so each array is made once at its size.
        const size_t base = pending_.size();
        while (true) {
            skipSpace();
            JSONValue element;
            parseValue(element, depth);
            pending_.push_back(std::move(element));
            skipSpace();
            if (p_ == end_) fail("unexpected end of text in an array");
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ == ']') {
                ++p_;
                break;
            }
            fail("expected ',' or ']'");
        }
        const auto first = pending_.begin() + static_cast<std::ptrdiff_t>(base);
        elements.reserve(pending_.size() - base);
        elements.insert(elements.end(), std::make_move_iterator(first), std::make_move_iterator(pending_.end()));
        pending_.erase(first, pending_.end());
    }

    unsigned hex4() {
        if (end_ - p_ < 4) fail("truncated \\u escape");
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *p_++;
            value <<= 4;
            if (c >= '0' && c <= '9') value |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') value |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') value |= static_cast<unsigned>(c - 'A' + 10);
            else fail("invalid \\u escape");
        }
        return value;
    }

    // Checks one UTF-8 sequence starting at p_ (a lead byte of 0x80 or more) and returns its length.
    size_t utf8Length() const {
        const auto* s = reinterpret_cast<const unsigned char*>(p_);
        const size_t left = static_cast<size_t>(end_ - p_);
        size_t length;
        unsigned cp;
        if (s[0] >= 0xC2 && s[0] <= 0xDF) { length = 2; cp = s[0] & 0x1F; }
        else if (s[0] >= 0xE0 && s[0] <= 0xEF) { length = 3; cp = s[0] & 0x0F; }
        else if (s[0] >= 0xF0 && s[0] <= 0xF4) { length = 4; cp = s[0] & 0x07; }
        else return 0;
        if (left < length) return 0;
        for (size_t i = 1; i < length; ++i) {
            if ((s[i] & 0xC0) != 0x80) return 0;
            cp = (cp << 6) | (s[i] & 0x3F);
        }
        if ((length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return 0;
        return length;
    }

    // The end of the run of plain bytes from p: printable ASCII other than a quote or a backslash.
    const char* plainRun(const char* p) const {
        while (end_ - p >= 8) {
            const uint64_t word = load8(p);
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

    // Reads the string literal at p_; the text is valid until the next string is read.
    std::string_view parseString() {
        ++p_;  // opening quote
        const char* start = p_;
        // Without escapes the text is the literal's own bytes.
        while (true) {
            p_ = plainRun(p_);
            if (p_ == end_) fail("unterminated string");
            const unsigned char c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return std::string_view(start, static_cast<size_t>(p_ - 1 - start));
            }
            if (c < 0x80) break;
            const size_t length = utf8Length();
            if (length == 0) fail("invalid UTF-8 in a string");
            p_ += length;
        }
        std::string& out = scratch_;
        out.assign(start, static_cast<size_t>(p_ - start));
        while (true) {
            const char* run = p_;
            p_ = plainRun(p_);
            out.append(run, static_cast<size_t>(p_ - run));
            if (p_ == end_) fail("unterminated string");
            const unsigned char c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return out;
            }
            if (c < 0x20) fail("control character in a string");
            if (c >= 0x80) {
                const size_t length = utf8Length();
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

    JSONValue::Number parseNumber() {
        const char* start = p_;
        bool integral = true;
        const bool negative = p_ != end_ && *p_ == '-';
        if (negative) ++p_;
        if (p_ == end_) fail("invalid number");
        const char* digits = p_;
        uint64_t magnitude = 0;
        if (*p_ == '0') {
            ++p_;
        } else if (*p_ >= '1' && *p_ <= '9') {
            while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
                magnitude = magnitude * 10 + static_cast<uint64_t>(*p_ - '0');
                ++p_;
            }
        } else {
            fail("invalid value");
        }
        const size_t digitCount = static_cast<size_t>(p_ - digits);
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
        JSONValue::Number number{0, false, 0};
        if (integral) {
            long long integer = 0;
            bool exact = false;
            if (digitCount <= 18) {
                // Up to 18 digits always fit, and were summed above without overflow.
                integer = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
                exact = true;
            } else {
                auto result = std::from_chars(start, p_, integer);
                exact = result.ec == std::errc() && result.ptr == p_;
            }
            if (exact) {
                number.exact = true;
                number.integer = integer;
                number.value = static_cast<double>(integer);
                return number;
            }
        }
        auto result = std::from_chars(start, p_, number.value);
        if (result.ec == std::errc::result_out_of_range) {
            // Too large or too small for a double: infinity or zero, with the sign of the text.
            bool tiny = false;
            for (const char* q = start; q != p_; ++q)
                if (*q == 'e' || *q == 'E') tiny = q + 1 != p_ && q[1] == '-';
            if (!tiny) fail("number out of range");
            number.value = negative ? -0.0 : 0.0;
        } else if (result.ec != std::errc()) {
            fail("invalid number");
        }
        return number;
    }

    const char* p_;
    const char* begin_;
    const char* end_;
    int allowedDepth_;
    std::string scratch_;             // the text of a string with escapes
    std::vector<JSONValue> pending_;  // elements of the arrays being read
};

JSONValue JSONValue::parse(std::string_view text) { return JSONParser(text, maxDepth).parseDocument(); }

JSONValue JSONValue::parse(std::string_view text, int allowedDepth) {
    return JSONParser(text, allowedDepth).parseDocument();
}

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
