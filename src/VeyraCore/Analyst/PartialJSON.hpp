#pragma once

#include <optional>
#include <string>
#include <string_view>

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

}  // namespace veyra::PartialJSON
