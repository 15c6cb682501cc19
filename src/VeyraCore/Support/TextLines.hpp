#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veyra {

// Whether a line with nothing on it counts as a line.
enum class EmptyLines { keep, skip };

// The lines of a text such as a tool's output, in order and without their line feeds. A last line without a line
// feed counts; the nothing after a final line feed does not, so the empty text has no lines and "a\n" has one. A
// carriage return is an ordinary character.
std::vector<std::string> splitLines(std::string_view text, EmptyLines empty = EmptyLines::keep);

}  // namespace veyra
