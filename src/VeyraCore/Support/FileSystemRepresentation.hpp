#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace veyra {

// A path as CoreFoundation hands it to macOS's file system (its "file-system representation", CFMaxPathSize bytes at
// most), in UTF-8 and decomposed as HFS+ decomposes names (CFUniCharDecompose with its HFS+ flag):
//   - each character takes its canonical decomposition (a Hangul syllable by its algorithm), except those of U+2000
//     to U+2FFF and U+F900 to U+FAFF, which stay whole; above the Basic Multilingual Plane nothing stays whole
//     (U+2F800 becomes U+4E3D);
//   - the marks (characters of a combining class other than 0) after a character of class 0, with the marks of that
//     character's own decomposition, are put in order of their class, marks of one class as they came;
//   - ASCII stands as it is.
// The decompositions and the classes come from a table generated from the Unicode data (tools/fs-decomposition); the
// rule above is this code's.
//
// Absent where the text is not UTF-8 (CoreFoundation has no string for it), or holds a NUL followed by anything but
// NULs (a file name that macOS refuses); NULs at the end are kept, as CoreFoundation keeps them.
std::optional<std::string> fileSystemRepresentation(std::string_view path);
// The length of `fileSystemRepresentation` in bytes, built without the bytes.
std::optional<std::size_t> fileSystemRepresentationSize(std::string_view path);

// CoreFoundation's longest file-system representation (CFMaxPathSize, macOS's PATH_MAX), its terminating NUL
// included: a path whose representation takes this many bytes or more names no file it opens or finds.
inline constexpr std::size_t kMacPathLimit = 1024;
// Whether CoreFoundation opens `path` at all on macOS: it has a representation shorter than `kMacPathLimit`.
bool withinMacPathLimit(std::string_view path);

}  // namespace veyra
