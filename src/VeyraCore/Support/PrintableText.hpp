#pragma once

#include <string>
#include <string_view>

namespace veyra {

// An outside value (a name, a title, a path, anything another program chose) made safe to put on a terminal line
// or into a log line: the C0 controls other than the tab, DEL, the C1 controls, the line and paragraph separators
// (U+2028, U+2029), the Arabic letter mark (U+061C) and the bidirectional embedding, override and isolate characters
// (U+202A to U+202E, U+2066 to U+2069) become "\u{1B}"-style escapes (upper-case hexadecimal, no leading zeros), and
// each byte that is not part of well-formed UTF-8 becomes "\x{FF}". The tab, all other text and the marks U+200E
// and U+200F (which the Hebrew texts use) stay as they are.
//
// Apply it to each outside value where it is inserted into a line, never to a whole composed message (which may
// hold its own line feeds), and never to what is stored, printed as JSON or handed to an analyst.
std::string printable(std::string_view text);

// Whether `printable` would return the text unchanged.
bool isPrintable(std::string_view text);

}  // namespace veyra
