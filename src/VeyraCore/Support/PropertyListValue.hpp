#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "VeyraCore/Support/BoundedFile.hpp"
#include "VeyraCore/Support/Date.hpp"

namespace veyra {

// One value of a property list (XML or binary) read from outside, held as a plain value once read, so that no
// caller ever asks the property-list library for a text itself.
//
// The library stops the whole process when it is asked for a string or a dictionary key that holds a NUL byte, cuts
// other such texts short, builds its tree recursively and copies a binary list's shared objects once per
// reference; it also decodes each entity or character reference of an XML text ("&amp;", "&#x41;") by moving the
// rest of the text. Reading therefore prepares the bytes first and never hands the library such a question:
//   - the references of an XML string's or key's text are decoded beforehand in one pass, exactly as the library
//     decodes them (the same texts, the same refusals; an entity the list declares itself is never expanded), so
//     that an XML list costs time in proportion to its size however many references it holds;
//   - a string holding a NUL byte reads as a value of kind `other` (so a text looked up there is absent), which
//     keeps the text before the first NUL apart, for matching only (`ifTextBeforeNUL`); in XML only a NUL byte in
//     a string's text (between "<string>" and "</string>" with no other markup, in a list without comments and
//     CDATA sections) is read so, and one anywhere else makes the list unreadable, so that it reads alike each time;
//   - a dictionary key holding a NUL byte makes the whole property list unreadable (the library cannot tell such a
//     key safely; XML forbids the character anyway), and so do more than 1024 NUL bytes in an XML list;
//   - values nested deeper than `maxDepth`, a binary list whose tree would hold more than 2^20 values or more
//     values than the list has bytes or more than twice `kPropertyListReadCap` bytes of strings and data (each copy
//     of a shared object counted) or refers in a circle, and an XML list of more than 16384 array and dictionary
//     tags are unreadable too.
class PropertyListValue {
public:
    // `other`: a value this reader does not hold (a string holding a NUL byte, an archiver's UID).
    enum class Kind { boolean, integer, real, string, data, date, array, dictionary, other };
    using Array = std::vector<PropertyListValue>;
    using Dictionary = std::map<std::string, PropertyListValue, std::less<>>;
    struct Integer {
        uint64_t bits = 0;  // the integer as the list stores it (a negative one in two's complement)
        friend bool operator==(const Integer&, const Integer&) = default;
    };
    struct Data {
        std::string bytes;
        friend bool operator==(const Data&, const Data&) = default;
    };
    struct Other {
        std::optional<std::string> textBeforeNUL{};  // for a string that held NUL: what stood before the first one
        friend bool operator==(const Other&, const Other&) = default;
    };

    // Values nested deeper than this make a list unreadable.
    static constexpr int maxDepth = 512;

    PropertyListValue() : storage_(Other{}) {}
    PropertyListValue(bool value) : storage_(value) {}
    PropertyListValue(Integer value) : storage_(value) {}
    PropertyListValue(double value) : storage_(value) {}
    PropertyListValue(std::string value) : storage_(std::move(value)) {}
    PropertyListValue(const char* value) : storage_(std::string(value)) {}
    PropertyListValue(Data value) : storage_(std::move(value)) {}
    PropertyListValue(Date value) : storage_(value) {}
    PropertyListValue(Array value) : storage_(std::move(value)) {}
    PropertyListValue(Dictionary value) : storage_(std::move(value)) {}
    PropertyListValue(Other value) : storage_(std::move(value)) {}

    // The value of property-list bytes in XML or binary form; absent when they are not a property list or are
    // unreadable as described above.
    static std::optional<PropertyListValue> parse(std::string_view bytes);

    // A caller's own limits on what a list may hold once expanded, each 1 at least.
    struct Limits {
        // Values: each key and each copy of a shared object counts, and in XML every element does (the `plist` one
        // too).
        std::size_t values;
        // Bytes of strings and data as a binary list stores them, each copy of a shared one counted. XML text is not
        // counted: no entity of a list's own is expanded, and each reference that is decoded is longer than what it
        // stands for, so an XML list holds fewer such bytes than it has; a limit no smaller
        // than the largest list the caller reads bounds XML lists as well.
        std::size_t textBytes;
    };
    struct Bounded;
    // `parse`, telling a list refused for a limit apart from bytes that are no property list.
    static Bounded parseBounded(std::string_view bytes);
    // `parse` with the caller's limits in place of its limit of one value per byte of a binary list (the others
    // stay). Values and text are counted before the library builds any of them, so a list past a limit costs little
    // more than reading its bytes, and a list refused for a limit is told apart from bytes that are no property list.
    static Bounded parseWithin(std::string_view bytes, const Limits& limits);
    // The plain top-level values of a list whose top is a dictionary: for each key `wanted` accepts, its value when
    // that is a boolean, a number or a text of at most `maxText` bytes (a text holding NUL as `other`, as `parse`
    // reads it); nothing else is built or counted, so that a list refused only for what it expands to (values,
    // text, containers, nesting) still names what it declares at the top. Absent when the bytes are no property list
    // in any form (malformed, a circle, a reference to no object) or the top is no dictionary.
    static std::optional<Dictionary> topLevelEntries(std::string_view bytes,
                                                     const std::function<bool(std::string_view)>& wanted,
                                                     std::size_t maxText);
    // `parse` of a file read through the bounded reader with the given cap; absent when the file cannot be read
    // (missing, not a regular file, larger than the cap) or does not parse.
    static std::optional<PropertyListValue> readFile(const std::filesystem::path& path,
                                                     std::size_t cap = kPropertyListReadCap);

    Kind kind() const { return static_cast<Kind>(storage_.index()); }

    // Each accessor is absent (or nullptr) for a value of another kind.
    std::optional<bool> boolValue() const;
    std::optional<uint64_t> integerValue() const;
    std::optional<double> realValue() const;
    std::optional<std::string> stringValue() const;
    const std::string* ifString() const { return std::get_if<std::string>(&storage_); }
    const Data* ifData() const { return std::get_if<Data>(&storage_); }
    std::optional<Date> dateValue() const;
    const Array* ifArray() const { return std::get_if<Array>(&storage_); }
    const Dictionary* ifDictionary() const { return std::get_if<Dictionary>(&storage_); }
    // For a string that held a NUL byte (kind `other`), the text before its first NUL; nullptr for anything else.
    // What a consumer that stops at NUL would take from it: fit for matching, never to be shown or stored as the
    // value's text.
    const std::string* ifTextBeforeNUL() const {
        const auto* other = std::get_if<Other>(&storage_);
        return other != nullptr && other->textBeforeNUL ? &*other->textBeforeNUL : nullptr;
    }
    // The member of a dictionary under `key`; nullptr when missing or when this is not a dictionary.
    const PropertyListValue* operator[](std::string_view key) const;

    friend bool operator==(const PropertyListValue&, const PropertyListValue&) = default;

private:
    std::variant<bool, Integer, double, std::string, Data, Date, Array, Dictionary, Other> storage_;
};

// What `PropertyListValue::parseBounded` and `PropertyListValue::parseWithin` give.
struct PropertyListValue::Bounded {
    // Why no value was read.
    enum class Refusal {
        none,
        // Not a property list: malformed, a reference to no object, a circle of references, not the library's.
        notAList,
        // Refused for one of the limits: the caller's (values, text) or the reader's own (size, values, depth, text,
        // NUL bytes, a dictionary key holding NUL). What it holds is not known.
        limit,
    };
    std::optional<PropertyListValue> value;  // absent when refused
    Refusal refusal = Refusal::none;
    // What a list read held once expanded (0 when refused): its values, each key and each copy of a shared object
    // counted, and the bytes of its strings, keys and data as built, each copy counted. An XML list's text is never
    // longer than its bytes.
    std::size_t values = 0;
    std::size_t textBytes = 0;
};

}  // namespace veyra
