#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace veyra {

// Reads JSON text one value at a time, front to back, without building a document: the one lexer of the system's
// JSON. JSONValue::parse builds its values with it; a reader that wants only a few known members of a large
// document (the history store's records) takes them straight from the text and skips the rest.
//
// The reader checks everything it passes over, skipped values included: the text must be one JSON value with
// nothing but white space around it, strings must be UTF-8 without unescaped control characters or lone
// surrogates, numbers must have JSON's form and a finite value, and arrays and objects may not nest deeper than the
// allowance. Every problem throws DecodingError "The given data was not valid JSON: <problem> at offset <n>".
//
// Use: look at `next()` to learn what the next value is, then read it with exactly one of the reading calls. An
// object is read as `beginObject()` and then `nextMember(key)` before each member's value until it returns false;
// an array as `beginArray()` and `nextElement()` before each element.
class JSONReader {
public:
    // A number as written: its value, and, when it was written as an integer that fits in 64 bits, that integer.
    struct Number {
        double value = 0;
        bool exact = false;
        int64_t integer = 0;
    };

    JSONReader(std::string_view text, int allowedDepth);

    // Starts over on another text, keeping the memory of the buffer for strings with escapes (a reader of many
    // documents in a row).
    void reset(std::string_view text);

    // The first byte of the next value, after white space: '{', '[', '"', 't', 'f', 'n', or the first byte of a
    // number (or of something that is no value, which the reading call refuses). Fails at the end of the text.
    char next();

    // Opens the object or array at the reader; fails when that nests deeper than allowed.
    void beginObject();
    void beginArray();
    // Moves to the next member of the innermost open object and gives its key (valid until the next string is
    // read); false, with the object closed, at its end.
    bool nextMember(std::string_view& key);
    // Moves to the next element of the innermost open array; false, with the array closed, at its end.
    bool nextElement();

    // The string at the reader: a view of the text itself, or of a buffer of the reader's own when it holds
    // escapes; valid until the next string is read.
    std::string_view string();
    // The string `string()` just gave, as a text of its own; one with escapes hands over the reader's buffer instead
    // of a copy.
    std::string ownedString(std::string_view justRead);
    Number number();
    bool boolean();
    // Reads `null`.
    void null();
    // Reads whatever value comes next, checking it as thoroughly as if it were kept.
    void skipValue();
    // Checks that nothing but white space follows the value that was read.
    void finish();

    // The number of bytes read so far.
    std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }

    [[noreturn]] void fail(const char* problem) const;

private:
    void skipSpace();
    const char* plainRun(const char* p) const;
    std::size_t utf8Length() const;
    unsigned hex4();
    void literal(std::string_view word);
    void open();

    const char* p_;
    const char* begin_;
    const char* end_;
    int allowedDepth_;
    int depth_ = 0;
    bool justOpened_ = false;  // a container was opened and none of its members or elements reached yet
    std::string scratch_;      // the text of a string with escapes
};

}  // namespace veyra
