#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace veyra {

// How much of a long outside text a message quotes: this many Unicode scalars.
inline constexpr std::size_t quotedValueLimit = 100;

// An outside text quoted in a message by its start, so that a megabyte of text in a file makes one short line: the
// text whole when it holds at most `quotedValueLimit` scalars, else its first `quotedValueLimit` scalars ending at a
// character boundary (prefixScalars), the cut marked with "\u2026" and followed by the whole text's size in bytes:
// `xxx…" (1048576 bytes)` with `closing` "\"". `closing` ends the quote, whole or cut; `show`, when given, turns the
// quoted text (whole or its start) into what the line holds, for example `printable`. The size is of the text as
// given.
std::string quotedStart(std::string_view text, std::string_view closing = "",
                        const std::function<std::string(std::string_view)>& show = {});

}  // namespace veyra
