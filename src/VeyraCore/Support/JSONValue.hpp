#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace veyra {

class JSONReader;

// Layout choices for JSON text.
struct JSONWriteOptions {
    bool pretty = false;         // two-space indent, one member or element a line, " : " after a key
    bool escapeSlashes = false;  // write "/" as "\/"
    bool exactIntegers = false;  // write numbers that were made or read as integers with all their digits
};

// One JSON document of any shape, as a plain value.
class JSONValue {
public:
    enum class Kind { boolean, number, string, array, object, null };
    using Array = std::vector<JSONValue>;
    using Object = std::map<std::string, JSONValue, std::less<>>;

    JSONValue() : storage_(nullptr) {}
    JSONValue(std::nullptr_t) : storage_(nullptr) {}
    JSONValue(bool value) : storage_(value) {}
    JSONValue(double value) : storage_(Number{value, false, 0}) {}
    JSONValue(int value) : JSONValue(static_cast<long long>(value)) {}
    JSONValue(long value) : JSONValue(static_cast<long long>(value)) {}
    JSONValue(long long value) : storage_(Number{static_cast<double>(value), true, value}) {}
    JSONValue(unsigned value) : JSONValue(static_cast<long long>(value)) {}
    JSONValue(const char* text) : storage_(std::string(text)) {}
    JSONValue(std::string text) : storage_(std::move(text)) {}
    JSONValue(std::string_view text) : storage_(std::string(text)) {}
    JSONValue(Array elements) : storage_(std::move(elements)) {}
    JSONValue(Object members) : storage_(std::move(members)) {}

    // Literals: JSONValue::array({1, "a"}), JSONValue::object({{"a", 1}}).
    static JSONValue array(std::initializer_list<JSONValue> elements = {}) { return JSONValue(Array(elements)); }
    static JSONValue object(std::initializer_list<std::pair<const std::string, JSONValue>> members = {}) {
        return JSONValue(Object(members.begin(), members.end()));
    }

    // Arrays and objects nested deeper than this are refused when text is parsed.
    static constexpr int maxDepth = 512;

    // The bounds of a value built from text, which keep it under 256 MiB whatever the text holds. A value takes at
    // most about 128 bytes besides its texts (a member of an object: the map's node, the key and the value), so
    // `maxValues` of them take at most 128 MiB; the texts and keys take at most about twice the text they come
    // from, which `maxTextBytes` bounds. Every reader of outside answers (HTTP bodies, a child's output, an agent's
    // answer file) keeps no more than `maxTextBytes` of them.
    static constexpr std::size_t maxValues = std::size_t{1} << 20;  // values of any kind, arrays and objects included
    static constexpr std::size_t maxTextBytes = std::size_t{16} << 20;

    // Parses JSON text; throws DecodingError for text that is not JSON, nests deeper than `maxDepth` levels, is
    // longer than `maxTextBytes` or holds more than `maxValues` values.
    static JSONValue parse(std::string_view text);
    // The same with another nesting allowance: a record file allows its own levels around the values it holds.
    static JSONValue parse(std::string_view text, int allowedDepth);
    // The value at a reader, read to its end (a member of a document read without building the rest of it); throws
    // DecodingError when it holds more than `maxValues` values.
    static JSONValue read(JSONReader& reader);

    // What a value takes held, node by node, for a reader that must not build more than it has room for.
    class Measure {
    public:
        virtual ~Measure() = default;
        // Every value's own node.
        virtual std::size_t node() const = 0;
        // A string's text, besides its node.
        virtual std::size_t text(std::string_view text) const = 0;
        // A member of an object besides its value: its place in the object and its key.
        virtual std::size_t member(std::string_view key) const = 0;
        // A whole value: its node and everything it holds, each as above.
        std::size_t of(const JSONValue& value) const;
    };

    // The bounds of one parseWithin: the room the value built may take as `measure` counts it (without a measure
    // nothing is counted), and a token that ends the parse when it asks to stop.
    struct Budget {
        const Measure* measure = nullptr;
        std::size_t room = std::numeric_limits<std::size_t>::max();
        std::stop_token stop{};
    };

    // Parses as parse(text) does, counting what the value holds as it is built (a value a repeated key replaces
    // counts no longer once it goes) and looking at the token before every value. Absent when the value would
    // hold more than the room: nothing more is built from there, but the rest is read as strictly, so text that
    // parse refuses throws the same DecodingError here, however large. Absent too when the token asks to stop: the
    // text is then read no further.
    static std::optional<JSONValue> parseWithin(std::string_view text, const Budget& budget);

    // Whether arrays and objects nest deeper than `levels` inside this value (itself counted: an empty array nests
    // one level, a number none). Looks no deeper than needed to tell.
    bool nestsDeeperThan(int levels) const;

    // Whether this value holds more than `count` values, itself and every element and member counted, as `read`
    // counts them. Counts no further than needed to tell.
    bool holdsMoreValuesThan(std::size_t count) const;

    // JSON text with sorted keys and "/" unescaped; throws EncodingError for a number that is not finite. The text
    // is always UTF-8: each ill-formed sequence in a text or a key is written as U+FFFD, so that what is written
    // (records, settings, overrides) reads back.
    std::string data(bool pretty = false) const;
    // The same, or "null" when the value cannot be written or holds a text or key that is not UTF-8. Never fails.
    std::string string(bool pretty = false) const noexcept;
    // Writes with explicit options (record files use this); ill-formed UTF-8 as in `data`.
    std::string write(const JSONWriteOptions& options) const;

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    bool isNull() const { return kind() == Kind::null; }

    std::optional<std::string> stringValue() const;
    std::optional<double> doubleValue() const;
    std::optional<int64_t> intValue() const;
    std::optional<bool> boolValue() const;
    std::optional<Array> arrayValue() const;
    std::optional<Object> objectValue() const;

    // Borrowing accessors: nullptr when the value is of another case.
    const std::string* ifString() const { return std::get_if<std::string>(&storage_); }
    const Array* ifArray() const { return std::get_if<Array>(&storage_); }
    const Object* ifObject() const { return std::get_if<Object>(&storage_); }
    std::string* ifString() { return std::get_if<std::string>(&storage_); }
    Array* ifArray() { return std::get_if<Array>(&storage_); }
    Object* ifObject() { return std::get_if<Object>(&storage_); }

    // The member under a key of an object, or the element at an index of an array; nullptr when absent.
    const JSONValue* operator[](std::string_view key) const;
    const JSONValue* operator[](long long index) const;
    const JSONValue* operator[](int index) const { return (*this)[static_cast<long long>(index)]; }

    // For record coding: the exact integer when the number was built from an integer or read from digits
    // without a fraction or exponent; otherwise the number when it is whole and within range.
    std::optional<int64_t> exactInteger() const;

    friend bool operator==(const JSONValue& a, const JSONValue& b);
    size_t hash() const;

private:
    struct Number {
        double value;
        bool exact;
        int64_t integer;
    };
    std::variant<bool, Number, std::string, Array, Object, std::nullptr_t> storage_;

    friend class JSONWriter;
    friend class JSONParser;
};

// Writes a JSON string literal (with quotes) to out; each ill-formed UTF-8 sequence becomes U+FFFD.
void appendJSONString(std::string& out, std::string_view text, bool escapeSlashes = false);

}  // namespace veyra

template <>
struct std::hash<veyra::JSONValue> {
    size_t operator()(const veyra::JSONValue& value) const { return value.hash(); }
};
