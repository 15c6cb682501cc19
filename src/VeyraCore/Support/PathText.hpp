#pragma once

#include <string>
#include <string_view>

namespace veyra {

// Path helpers on plain text (no file-system access but HomeFolder::resolving).

// The last component, a trailing "/" ignored: "/a/b/" -> "b", "/" -> "/", "" -> "".
std::string lastPathComponent(std::string_view path);
// The path without its last component: "/a/b" -> "/a", "/a" -> "/", "b" -> "".
std::string deletingLastPathComponent(std::string_view path);
// The extension of the last component without the dot ("Foo.app" -> "app"); empty when there is none.
std::string pathExtension(std::string_view path);
// Joins two paths with exactly one "/" between them.
std::string appendingPathComponent(std::string_view path, std::string_view component);

// A path as the last argument of a command-line tool: a relative path that begins with "-" would be read as an
// option, so it gets "./" in front and still names the same file ("-rf" -> "./-rf"); every other path is unchanged.
std::string toolOperand(std::string_view path);

// "~" alone and a leading "~/" stand for the home folder; any other "~" stays ("~bob/x" names another user's home,
// which is not ours to guess).
std::string expandingLeadingTilde(std::string_view path, std::string_view home);

// The path with "//", "/./" and "x/../" folded away on its text alone, giving what std::filesystem's
// lexically_normal gives ("a/./b//c/../d" -> "a/b/d", "/../a" -> "/a", "a/b/.." -> "a/", "a/.." -> ".", a root
// alone as written), in one pass over the text: lexically_normal builds an object for each component, which for a
// path of a great many components (one planted in a file that is read) takes seconds and hundreds of MiB.
std::string lexicallyNormal(std::string_view path);

// Replaces every occurrence of the home folder that stands as a whole path with "~". An occurrence counts only when
// the character before it is the start of the text or not one of letters, digits, ".", "_", "-", "~", "/", and the
// character after it is the end of the text or not one of letters, digits, ".", "_", "-"; "file://" directly before
// it counts as a start too, so a file URL loses the home folder as well. A trailing "/" of home is
// dropped first; a home that is then empty or "/" replaces nothing. So with home "/Users/ann", "/Users/anna/x" and
// "/Volumes/B/Users/ann/x" stay as they are, "/Users/ann/x" becomes "~/x" and "file:///Users/ann/x" becomes
// "file://~/x".
std::string abbreviatingHome(std::string_view text, std::string_view home);

// The home folder as texts may name it: the path it was given as and, when that leads through a symbolic link
// (HOME=/tmp/link pointing at /tmp/real), the real path as well, which tools such as lsof report.
struct HomeFolder {
    std::string path;
    std::string realPath;  // empty when it equals the path or the path does not resolve

    // Resolves the path once: the one reading of the file system among these helpers. A path that does not resolve
    // keeps only the path as given.
    static HomeFolder resolving(std::string path);
};

// The home folder shown as "~" under both of its names, each by the rule above.
std::string abbreviatingHome(std::string_view text, const HomeFolder& home);

}  // namespace veyra
