#include "VeyraCore/Support/PathText.hpp"

#include <cstring>
#include <filesystem>

namespace veyra {

namespace {

// A file URL's scheme and empty host: the path that follows starts right after it.
constexpr std::string_view kFileScheme = "file://";

bool isAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Bytes of a multi-byte UTF-8 character count as letters: a non-ASCII letter may continue a name.
bool continuesName(char c) {
    return isAsciiAlnum(c) || c == '.' || c == '_' || c == '-' || static_cast<unsigned char>(c) >= 0x80;
}

std::string_view trimmingTrailingSlashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

}  // namespace

std::string lastPathComponent(std::string_view path) {
    path = trimmingTrailingSlashes(path);
    if (path == "/") return "/";
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string deletingLastPathComponent(std::string_view path) {
    path = trimmingTrailingSlashes(path);
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return "";
    if (slash == 0) return "/";
    return std::string(trimmingTrailingSlashes(path.substr(0, slash)));
}

std::string toolOperand(std::string_view path) {
    return path.starts_with('-') ? "./" + std::string(path) : std::string(path);
}

std::string pathExtension(std::string_view path) {
    const std::string last = lastPathComponent(path);
    const auto dot = last.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == last.size()) return "";
    return last.substr(dot + 1);
}

std::string appendingPathComponent(std::string_view path, std::string_view component) {
    std::string result(path);
    while (!component.empty() && component.front() == '/') component.remove_prefix(1);
    if (result.empty()) return std::string(component);
    if (result.back() != '/') result += '/';
    result += component;
    return result;
}

namespace {

// Whether a path folds to itself: none of its filenames is empty (no "//"), "." or "..".
bool foldsToItself(std::string_view path) {
    std::size_t start = 0;  // of the filename being read
    for (std::size_t at = 0; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/') continue;
        const std::size_t length = at - start;
        const bool dots = length > 0 && length <= 2 && path[start] == '.' && path[at - 1] == '.';
        // An empty filename is the root's before the first separator, or the end's after the last.
        if (dots || (length == 0 && at > 0 && at < path.size())) return false;
        start = at + 1;
    }
    return true;
}

}  // namespace

std::string lexicallyNormal(std::string_view path) {
    // A root alone stays as written, "//" included, as the standard library leaves it.
    if (path.find_first_not_of('/') == std::string_view::npos) return std::string(path);
    if (foldsToItself(path)) return std::string(path);
    const bool rooted = path.front() == '/';
    // The filenames kept, in order, joined by "/" after the root: written in place into a buffer as long as the path
    // (the fold is never longer), with no object per filename, so that a path of a great many of them takes no more
    // memory than its text and little more time than reading it.
    std::string result(path.size() + 1, '\0');
    char* const out = result.data();
    std::size_t length = 0;
    if (rooted) out[length++] = '/';
    const std::size_t base = length;
    std::size_t names = 0;
    const auto lastNameStart = [&] {
        std::size_t start = length;
        while (start > base && out[start - 1] != '/') --start;
        return start;
    };
    const auto lastNameIsDotDot = [&] {
        const std::size_t start = lastNameStart();
        return length - start == 2 && out[start] == '.' && out[start + 1] == '.';
    };
    const char* const text = path.data();
    bool trailing = false;  // a separator follows the last of them
    for (std::size_t at = 0; at < path.size();) {
        if (text[at] == '/') {
            trailing = true;
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < path.size() && text[end] != '/') ++end;
        const std::size_t size = end - at;
        const bool dotDot = size == 2 && text[at] == '.' && text[at + 1] == '.';
        if (size == 1 && text[at] == '.') {
            // Gone with the separator after it; at the end, the separator before it stays.
            trailing = true;
        } else if (dotDot && names > 0 && !lastNameIsDotDot()) {
            const std::size_t start = lastNameStart();
            length = start > base ? start - 1 : base;
            --names;
            trailing = true;
        } else if (dotDot && names == 0 && rooted) {
            // Nothing lies above the root.
        } else {
            if (names > 0) out[length++] = '/';
            std::memcpy(out + length, text + at, size);
            length += size;
            ++names;
            trailing = false;
        }
        at = end;
    }
    // No separator after a last "..", and none after nothing.
    if (names == 0 || lastNameIsDotDot()) trailing = false;
    if (trailing) out[length++] = '/';
    result.resize(length);
    return result.empty() ? "." : result;
}

std::string abbreviatingHome(std::string_view text, std::string_view home) {
    while (!home.empty() && home.back() == '/') home.remove_suffix(1);
    if (home.empty()) return std::string(text);
    std::string result;
    result.reserve(text.size());
    size_t from = 0;
    while (true) {
        const size_t at = text.find(home, from);
        if (at == std::string_view::npos) break;
        const size_t end = at + home.size();
        const bool startsClean = at == 0 ||
                                 !(continuesName(text[at - 1]) || text[at - 1] == '~' || text[at - 1] == '/') ||
                                 text.substr(0, at).ends_with(kFileScheme);
        const bool endsClean = end == text.size() || !continuesName(text[end]);
        if (startsClean && endsClean) {
            result.append(text.substr(from, at - from));
            result += '~';
            from = end;
        } else {
            result.append(text.substr(from, at + 1 - from));
            from = at + 1;
        }
    }
    result.append(text.substr(from));
    return result;
}

HomeFolder HomeFolder::resolving(std::string path) {
    HomeFolder home{.path = std::move(path), .realPath = {}};
    if (home.path.empty()) return home;
    std::error_code error;
    auto real = std::filesystem::canonical(home.path, error).string();
    if (!error && real != trimmingTrailingSlashes(home.path)) home.realPath = std::move(real);
    return home;
}

std::string abbreviatingHome(std::string_view text, const HomeFolder& home) {
    auto result = abbreviatingHome(text, home.path);
    return home.realPath.empty() ? result : abbreviatingHome(result, home.realPath);
}

std::string expandingLeadingTilde(std::string_view path, std::string_view home) {
    if (path == "~") return std::string(home);
    if (path.starts_with("~/")) return std::string(home) + std::string(path.substr(1));
    return std::string(path);
}

}  // namespace veyra
