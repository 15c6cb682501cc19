#include "VeyraCore/Analyst/PartialJSON.hpp"

#include <vector>

#include "VeyraCore/Support/JSONValue.hpp"
#include "VeyraCore/Support/Graphemes.hpp"
#include "VeyraCore/Support/Hex.hpp"

namespace veyra::PartialJSON {

namespace {

// The value of a character that is one hexadecimal digit, or -1.
int hexDigit(std::string_view character) { return character.size() == 1 ? hexDigitValue(character[0]) : -1; }

// The index of the first character of `characters` where the characters of `needle` follow.
std::optional<std::size_t> find(const std::vector<std::string_view>& characters,
                                const std::vector<std::string_view>& needle) {
    if (needle.empty() || needle.size() > characters.size()) return std::nullopt;
    for (std::size_t start = 0; start + needle.size() <= characters.size(); ++start) {
        std::size_t matched = 0;
        while (matched < needle.size() && characters[start + matched] == needle[matched]) ++matched;
        if (matched == needle.size()) return start;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> firstObject(std::string_view text) {
    const auto characters = graphemeClusters(text);
    std::size_t open = 0;
    while (open < characters.size() && characters[open] != "{") ++open;
    if (open == characters.size()) return std::nullopt;

    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (std::size_t i = open; i < characters.size(); ++i) {
        const auto character = characters[i];
        if (inString) {
            if (escaped)
                escaped = false;
            else if (character == "\\")
                escaped = true;
            else if (character == "\"")
                inString = false;
        } else if (character == "\"") {
            inString = true;
        } else if (character == "{") {
            ++depth;
        } else if (character == "}") {
            if (depth == 1) {
                const auto begin = characters[open].data() - text.data();
                const auto end = character.data() + character.size() - text.data();
                return std::string(text.substr(begin, end - begin));
            }
            --depth;
        }
    }
    return std::nullopt;
}

std::optional<std::string> stringField(std::string_view name, std::string_view text) {
    const auto characters = graphemeClusters(text);
    std::string quotedName;
    quotedName.append("\"").append(name).append("\"");
    const auto needle = graphemeClusters(quotedName);
    const auto at = find(characters, needle);
    if (!at) return std::nullopt;

    std::size_t i = *at + needle.size();
    while (i < characters.size() && (characters[i] == " " || characters[i] == ":" || characters[i] == "\n")) ++i;
    if (i == characters.size() || characters[i] != "\"") return std::nullopt;
    ++i;

    std::string value;
    while (i < characters.size()) {
        const auto character = characters[i++];
        if (character == "\"") return value;
        if (character != "\\") {
            value += character;
            continue;
        }
        if (i == characters.size()) return std::nullopt;
        const auto escape = characters[i++];
        if (escape == "n") {
            value += '\n';
        } else if (escape == "t") {
            value += '\t';
        } else if (escape == "u") {
            if (i + 4 > characters.size()) return std::nullopt;
            char32_t code = 0;
            for (int k = 0; k < 4; ++k) {
                const int digit = hexDigit(characters[i++]);
                if (digit < 0) return std::nullopt;
                code = code * 16 + static_cast<char32_t>(digit);
            }
            if (code >= 0xD800 && code <= 0xDFFF) return std::nullopt;
            appendUTF8(value, code);
        } else {
            value += escape;
        }
    }
    return std::nullopt;
}

std::optional<std::string> headline(std::string_view text) { return stringField("headline", text); }

}  // namespace veyra::PartialJSON
