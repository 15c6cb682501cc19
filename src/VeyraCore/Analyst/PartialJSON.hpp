#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Tolerant scanners of model output: an answer that should be one JSON object may be wrapped in prose or code
// fences, and while it streams in it is incomplete. Nothing here validates JSON. A quote or brace carrying a
// combining mark is not a quote or brace: the mark makes it another user-perceived character.
namespace veyra::PartialJSON {

// The first balanced object, from its "{" to the matching "}" inclusive (braces inside strings do not count);
// absent when there is no "{" or the text ends first.
std::optional<std::string> firstObject(std::string_view text);

// The decoded value of the first string member of that name, once it has arrived whole; absent otherwise. Only the
// first occurrence of the quoted name is looked at. White space and colons between the name and the value are
// skipped, and the value is decoded as the JSON reader decodes it: an escape it refuses makes the value absent. The
// value's opening quote is a quote whatever follows it, so the value may begin with a combining mark.
std::optional<std::string> stringField(std::string_view name, std::string_view text);

// stringField("headline", text).
std::optional<std::string> headline(std::string_view text);

// stringField for a text that grows at its end, such as an answer while it streams in: each call is given the
// whole text so far, which begins with the text of the call before, and answers what stringField would answer for
// it. Every byte is read once; a call reads again at most an unfinished escape, the end of the name and the
// character after a quote, so a call costs what was added, not what came before, however long a character grows.
// A text that starts over needs a new reader.
class StringFieldReader {
public:
    explicit StringFieldReader(std::string_view name);

    std::optional<std::string> read(std::string_view textSoFar);

    // The bytes all calls so far have looked at, those looked at again included: what the reading has cost.
    std::size_t bytesExamined() const { return examined_; }

private:
    enum class Stage { name, separator, value, found, absent };

    std::optional<std::string> readValue(std::string_view text);

    std::string needle_;  // the name in quotes
    Stage stage_ = Stage::name;
    std::string value_;
    std::size_t at_ = 0;  // the first byte of the text not read for good
    std::size_t examined_ = 0;
};

}  // namespace veyra::PartialJSON
