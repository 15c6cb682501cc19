#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Tolerant scanners of model output: an answer that should be one JSON object may be wrapped in prose or code
// fences, and while it streams in it is incomplete. Nothing here validates JSON. The scanners walk user-perceived
// characters, so a quote or brace carrying a combining mark is not a quote or brace.
namespace veyra::PartialJSON {

// The first balanced object, from its "{" to the matching "}" inclusive (braces inside strings do not count);
// absent when there is no "{" or the text ends first.
std::optional<std::string> firstObject(std::string_view text);

// The decoded value of the first string member of that name, once it has arrived whole; absent otherwise. Only the
// first occurrence of the quoted name is looked at.
std::optional<std::string> stringField(std::string_view name, std::string_view text);

// stringField("headline", text).
std::optional<std::string> headline(std::string_view text);

// stringField for a text that grows at its end, such as an answer while it streams in: each call is given the
// whole text so far, which begins with the text of the call before, and answers what stringField would answer for
// it. Only the new text and the last character before it are read again, so a call costs what was added, not what
// came before. A text that starts over needs a new reader.
class StringFieldReader {
public:
    explicit StringFieldReader(std::string_view name);

    std::optional<std::string> read(std::string_view textSoFar);

private:
    enum class Stage { name, separator, value, found, absent };
    enum class Escape { none, backslash, unicode };

    void take(std::string_view character);

    std::vector<std::string> needle_;
    std::deque<std::string> window_;  // the last characters read while looking for the name, at most as many
    Stage stage_ = Stage::name;
    Escape escape_ = Escape::none;
    int digits_ = 0;  // read of a \u escape
    char32_t code_ = 0;
    std::string value_;
    std::size_t settled_ = 0;  // bytes of the text whose characters are read for good
};

}  // namespace veyra::PartialJSON
