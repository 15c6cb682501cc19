#pragma once

#include <string>
#include <string_view>

namespace veyra {

// Letter case of the ASCII letters only, for protocol words, language tags and hexadecimal digits: every other
// byte, UTF-8 included, stays as it is. For the case of people's text see UnicodeText (lowercased) and
// CaseFolding.
inline char asciiLowercased(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
inline char asciiUppercased(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string asciiLowercased(std::string_view text) {
    std::string result(text);
    for (auto& c : result) c = asciiLowercased(c);
    return result;
}

inline std::string asciiUppercased(std::string_view text) {
    std::string result(text);
    for (auto& c : result) c = asciiUppercased(c);
    return result;
}

}  // namespace veyra
