#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "VeyraCore/Support/BoundedFile.hpp"
#include "VeyraCore/PropertyList/PropertyListValue.hpp"
#include "VeyraCore/Support/UTF8Decoding.hpp"

// The readers of the three storage forms of a property list, each in a unit of its own, behind
// `PropertyListValue::parse`, `parseWithin` and `topLevelEntries`. Each reads its form as macOS's CoreFoundation
// reads it (the program under review chooses what a scan sees wherever another reader differs), and the forms are
// tried in its order: binary, then XML, then the old text form.
namespace veyra::propertylist {

using Bounded = PropertyListValue::Bounded;
using Refusal = Bounded::Refusal;

// Containers (arrays, dictionaries, sets) a list may hold once expanded, in any form, each copy of a shared one
// counted.
inline constexpr std::size_t kMaxContainers = 16384;
// Values a list may hold once expanded, each key and each copy of a shared object counted.
inline constexpr uint64_t kMaxValues = uint64_t{1} << 20;
// Bytes of strings, keys and data a list may hold once expanded, each copy counted: twice the largest list read.
inline constexpr uint64_t kMaxTextBytes = 2 * uint64_t{kPropertyListReadCap};

// What one reading may build.
struct ReadLimits {
    // Values once expanded, as the reading keeps them: each key and each copy of a shared object (a `plist` element
    // of XML none, an archiver's UID one).
    std::size_t maxValues = static_cast<std::size_t>(kMaxValues);
    // Bytes of strings, keys and data once expanded, each copy counted.
    uint64_t maxTextBytes = kMaxTextBytes;
    // A binary list holds no more values than it has bytes (`parse`; not `parseWithin`, whose caller sets its own).
    bool valuesPerByte = false;
    // When set, only the top level is read: the top must be a dictionary, and only the entries whose key this
    // accepts and whose value is a boolean, a number or a text of at most `maxEntryText` bytes are built (into the
    // dictionary the reading gives); nothing else is built or counted, and none of the limits above applies. The
    // whole list is still checked as far as its form needs for CoreFoundation to accept it (XML to its reader's
    // grammar, nesting no deeper than it reads; the binary trailer, every reference in range, no circle), so that
    // only a list CoreFoundation reads gives entries.
    const std::function<bool(std::string_view)>* topLevelKeys = nullptr;
    std::size_t maxEntryText = 0;
};

// What a value read holds, as its reading counts it: values (each key one), bytes of text (a string holding NUL by
// what stands before it, a key whole) and data, and arrays and dictionaries.
struct Counts {
    uint64_t values = 0;
    uint64_t textBytes = 0;
    uint64_t containers = 0;
};
Counts countsOf(const PropertyListValue& value);
// The counts of a dictionary's entry: its key and its value.
Counts entryCounts(std::string_view key, const PropertyListValue& value);

// Counts what a reading builds against its limits. What a reading drops once it has read it (the value a later equal
// key replaces, the dictionary read as an archiver's UID) is taken off again, so that the counts are those of what
// it keeps.
class Budget {
public:
    explicit Budget(const ReadLimits& limits) : maxValues_(limits.maxValues), maxTextBytes_(limits.maxTextBytes) {}

    // False once a limit is passed; the reading is then refused for a limit.
    bool addValues(uint64_t count = 1) {
        values_ += count;
        return values_ <= maxValues_;
    }
    bool addText(uint64_t bytes) {
        textBytes_ += bytes;
        return textBytes_ <= maxTextBytes_;
    }
    bool addContainer() { return ++containers_ <= kMaxContainers; }
    void remove(const Counts& counts) {
        values_ -= counts.values;
        textBytes_ -= counts.textBytes;
        containers_ -= counts.containers;
    }

    std::size_t values() const { return static_cast<std::size_t>(values_); }
    std::size_t textBytes() const { return static_cast<std::size_t>(textBytes_); }

private:
    uint64_t maxValues_;
    uint64_t maxTextBytes_;
    uint64_t values_ = 0;
    uint64_t textBytes_ = 0;
    uint64_t containers_ = 0;
};

inline Bounded refused(Refusal why) { return Bounded{.value = std::nullopt, .refusal = why}; }

// The bytes a text read as a value is counted for: those before its first NUL, which are all it keeps.
inline std::size_t keptTextSize(std::string_view text) { return std::min(text.find('\0'), text.size()); }

// A text value as every reader gives it: one holding a NUL character reads as `other`, keeping what stood before
// the first NUL for matching only.
PropertyListValue textValue(std::string text);

// Text is built with Support's one UTF-8 encoder, a lone surrogate kept in its own three-byte form.
using veyra::appendUTF8;

// Binary lists ("bplist0" and any byte) to CoreFoundation's rules. Absent when the header or the trailer fails its
// checks (the bytes are no binary list at all); `notAList` when CoreFoundation refuses them past the trailer
// (malformed objects, a circle, nesting past its depth), which a reader more lenient than its own may still read. In
// both cases the next form is tried. A refusal for one of our own limits is a reading, and ends the search.
std::optional<Bounded> readBinary(std::string_view bytes, const ReadLimits& limits);
// XML lists to CoreFoundation's own reader's rules (PropertyListXML.cpp). `notAList` for anything it refuses; the old
// text form is then tried.
Bounded readXML(std::string_view bytes, const ReadLimits& limits);
// The old text form ("OpenStep": dictionaries, arrays, strings, data, comments) and the strings-file form
// (`key = value;` without braces).
Bounded readText(std::string_view bytes, const ReadLimits& limits);

}  // namespace veyra::propertylist
