#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "VeyraCore/Support/BoundedFile.hpp"
#include "VeyraCore/Support/Date.hpp"

namespace veyra {

// One value of a property list read from outside, held as a plain value once read, so that no caller ever handles the
// list's own bytes.
//
// Each storage form is read as macOS's CoreFoundation reads it, by a reader of its own, and the forms are tried in its
// order: binary, then XML, then the old text form.
//   - A binary list ("bplist0" and any byte) that CoreFoundation refuses is no binary list, and the other forms are
//     tried: its trailer fails CoreFoundation's checks, or an object reachable from the top is malformed, lies in
//     the header, refers to no object, lies on a circle or deeper than 512 below the top (an object met again is not
//     walked again), or is a container used as a key. Of two equal keys the first stays; an entry whose key is no
//     text is left out; a key holding NUL or a lone surrogate is a key of its own; one-byte texts are Latin-1; null,
//     UIDs and sets read as `other` (what a set holds is checked, never built). Objects may lie over one another.
//     Measured before any of it is built, a list whose tree as read (each copy of a shared object counted, entries
//     left out and what sets hold not) would hold more values than it has bytes is unreadable.
//   - XML is read as CoreFoundation's own hand-written reader reads it, which is no conforming XML parser: its
//     encoding detection (a byte-order mark, else the literal `encoding=` of a declaration at byte 0); only comments,
//     processing instructions and DOCTYPEs without an internal subset before the first element, and nothing read
//     after it; a tag ending at its first ">", quotes or not; in text, CDATA sections, the five named references and
//     character references of at most eight digits, a CR kept; no comment or instruction inside a scalar; a key
//     read as a string where a value is due; its own scanners for integers, reals, dates (a month 13 carried into
//     the next year) and data (characters outside base64 skipped). The last value under a key wins; a dictionary
//     whose one entry is a number under "CF$UID" reads as `other`. Time linear in the size.
//   - The old text form ("OpenStep" lists and strings files) is read to CoreFoundation's old-style grammar, from bytes
//     turned into text as it turns them; the last value under a key wins.
//   - A string holding a NUL character reads as a value of kind `other` (so a text looked up there is absent), which
//     keeps the text before the first NUL apart, for matching only (`ifTextBeforeNUL`).
//   - In binary and XML, values nested deeper than `maxDepth` (in the old text form CoreFoundation's own depth is
//     the bound: an empty container 513 levels down reads there), and in every form more than 16384 arrays,
//     dictionaries and sets, more than 2^20 values, and more than twice `kPropertyListReadCap` bytes of strings,
//     keys and data (each copy of a shared object counted) make a list unreadable for a limit, where
//     CoreFoundation reads it; where it does not, the list is no list.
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
        bool onlyNULsAfter = false;                  // and nothing but NULs stood after it
        // Two are alike by the text before the NUL, as they were before what follows it was told apart.
        friend bool operator==(const Other& a, const Other& b) { return a.textBeforeNUL == b.textBeforeNUL; }
    };

    // Values nested deeper than this make a list unreadable.
    static constexpr int maxDepth = 512;

    PropertyListValue() : storage_(Boxed<Other>(Other{})) {}
    PropertyListValue(bool value) : storage_(value) {}
    PropertyListValue(Integer value) : storage_(value) {}
    PropertyListValue(double value) : storage_(value) {}
    PropertyListValue(std::string value) : storage_(std::move(value)) {}
    PropertyListValue(const char* value) : storage_(std::string(value)) {}
    PropertyListValue(Data value) : storage_(std::move(value)) {}
    PropertyListValue(Date value) : storage_(value) {}
    PropertyListValue(Array value) : storage_(std::move(value)) {}
    PropertyListValue(Dictionary value) : storage_(Boxed<Dictionary>(std::move(value))) {}
    PropertyListValue(Other value) : storage_(Boxed<Other>(std::move(value))) {}
    // A string value whose copies share its text, for a reader that copies one text many times (a copy then costs
    // no memory of its own); it reads and compares as any string value.
    static PropertyListValue sharedText(std::string text) {
        PropertyListValue value(false);
        value.storage_ = std::make_shared<const std::string>(std::move(text));
        return value;
    }

    // The value of property-list bytes in XML or binary form; absent when they are not a property list or are
    // unreadable as described above.
    static std::optional<PropertyListValue> parse(std::string_view bytes);

    // A caller's own limits on what a list may hold once expanded, each 1 at least.
    struct Limits {
        // Values, as the reading keeps them: each key and each copy of a shared object counts; a value a later equal
        // key replaces (in binary, the later of equal keys), a `plist` element of XML and what a set holds count
        // nothing, and an archiver's UID one.
        std::size_t values;
        // Bytes of strings, keys and data as built (UTF-8 text, the bytes of data), each copy of a shared one
        // counted.
        std::size_t textBytes;
    };
    struct Bounded;
    // `parse`, telling a list refused for a limit apart from bytes that are no property list.
    static Bounded parseBounded(std::string_view bytes);
    // `parse` with the caller's limits in place of its limit of one value per byte of a binary list (the others
    // stay). Values and text are counted as they are read, before the tree holds them, so a list past a limit costs
    // little more than reading its bytes, and a list refused for a limit is told apart from bytes that are no property
    // list. What the reading drops once read is taken off again; where it passed a limit only while it was read, the
    // list is read once more with it checked only, so that only what the reading keeps is held to the limits.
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
    // Every reading of the bytes that a reader of property lists might make, for a caller that must not miss what
    // any of them names (launchd reads its lists with a reader of its own, whose choice among the forms is not
    // known). First `parseWithin`'s reading, in CoreFoundation's order of forms; then each form read alone, its form
    // told even when it refuses the bytes: binary unless that order read in binary (so that a binary list it went
    // past, or refused, for an object malformed is told), and XML and the old text form when they come after the
    // form that order read in (the order goes on past a form only when the bytes are no list of that form), or when
    // it refused the bytes. No form that gave the first reading is read again; when that order refused the bytes,
    // the form that refused them repeats its refusal. A binary reading is left out where the bytes are no binary
    // list at all (its header or trailer fails), which costs nothing to tell. Each reading is held to `limits` on its
    // own and tells what it built; a refused one built nothing and cost at most a pass over the bytes. Empty bytes
    // are no list in any form: their one reading is a refusal.
    static std::vector<Bounded> readingsWithin(std::string_view bytes, const Limits& limits);

    Kind kind() const {
        return std::holds_alternative<SharedText>(storage_) ? Kind::string : static_cast<Kind>(storage_.index());
    }

    // Each accessor is absent (or nullptr) for a value of another kind.
    std::optional<bool> boolValue() const;
    std::optional<uint64_t> integerValue() const;
    std::optional<double> realValue() const;
    std::optional<std::string> stringValue() const;
    const std::string* ifString() const {
        if (const auto* text = std::get_if<std::string>(&storage_)) return text;
        const auto* shared = std::get_if<SharedText>(&storage_);
        return shared != nullptr ? shared->get() : nullptr;
    }
    const Data* ifData() const { return std::get_if<Data>(&storage_); }
    std::optional<Date> dateValue() const;
    const Array* ifArray() const { return std::get_if<Array>(&storage_); }
    const Dictionary* ifDictionary() const {
        const auto* boxed = std::get_if<Boxed<Dictionary>>(&storage_);
        return boxed != nullptr ? boxed->get() : nullptr;
    }
    // For a string that held a NUL byte (kind `other`), the text before its first NUL; nullptr for anything else.
    // What a consumer that stops at NUL would take from it: fit for matching, never to be shown or stored as the
    // value's text.
    const std::string* ifTextBeforeNUL() const {
        const Other* other = ifOther();
        return other != nullptr && other->textBeforeNUL ? &*other->textBeforeNUL : nullptr;
    }
    // For a string whose NUL bytes all stand at its end: the text before them, as a consumer that drops NULs at the
    // end takes it (macOS's file-system representation of a path); nullptr for anything else.
    const std::string* ifTextBeforeTrailingNULs() const {
        const Other* other = ifOther();
        return other != nullptr && other->textBeforeNUL && other->onlyNULsAfter ? &*other->textBeforeNUL : nullptr;
    }
    // The member of a dictionary under `key`; nullptr when missing or when this is not a dictionary.
    const PropertyListValue* operator[](std::string_view key) const;

    // Alike by kind and content, however a string is held.
    friend bool operator==(const PropertyListValue& a, const PropertyListValue& b) {
        if (a.kind() == Kind::string && b.kind() == Kind::string) return *a.ifString() == *b.ifString();
        return a.storage_ == b.storage_;
    }

private:
    // A kind larger than a string, held on the heap and copied whole, so that every value stays as small as a string
    // (a list of a million values holds a million of them). Moved from, it holds nothing.
    template <class T>
    class Boxed {
    public:
        explicit Boxed(T value) : held_(std::make_unique<T>(std::move(value))) {}
        Boxed(const Boxed& other) : held_(other.held_ ? std::make_unique<T>(*other.held_) : nullptr) {}
        Boxed(Boxed&&) noexcept = default;
        Boxed& operator=(const Boxed& other) {
            if (this != &other) held_ = other.held_ ? std::make_unique<T>(*other.held_) : nullptr;
            return *this;
        }
        Boxed& operator=(Boxed&&) noexcept = default;
        const T* get() const { return held_.get(); }
        T* get() { return held_.get(); }
        friend bool operator==(const Boxed& a, const Boxed& b) {
            return a.held_ && b.held_ ? *a.held_ == *b.held_ : a.held_ == b.held_;
        }

    private:
        std::unique_ptr<T> held_;
    };

    const Other* ifOther() const {
        const auto* boxed = std::get_if<Boxed<Other>>(&storage_);
        return boxed != nullptr ? boxed->get() : nullptr;
    }

    using SharedText = std::shared_ptr<const std::string>;  // never null

    // In the order of `Kind`, and then a string held shared.
    std::variant<bool, Integer, double, std::string, Data, Date, Array, Boxed<Dictionary>, Boxed<Other>, SharedText>
        storage_;
};

// What `PropertyListValue::parseBounded` and `PropertyListValue::parseWithin` give.
struct PropertyListValue::Bounded {
    // Why no value was read.
    enum class Refusal {
        none,
        // Not a property list: malformed, a reference to no object, a circle of references, in no form read.
        notAList,
        // Refused for one of the limits: the caller's (values, text) or the reader's own (size, values, depth, text,
        // containers), each counted on what the reading keeps. What it holds is not known.
        limit,
    };
    // The storage form the value was read in.
    enum class Form { none, binary, xml, openStep };
    std::optional<PropertyListValue> value;  // absent when refused
    Refusal refusal = Refusal::none;
    Form form = Form::none;  // none when refused, but for a form's reading alone (`readingsWithin`)
    // What a list read held once expanded (0 when refused): its values, each key and each copy of a shared object
    // counted, and the bytes of its strings, keys and data as built, each copy counted.
    std::size_t values = 0;
    std::size_t textBytes = 0;
};

}  // namespace veyra
