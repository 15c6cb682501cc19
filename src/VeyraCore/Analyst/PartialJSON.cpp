#include "VeyraCore/Analyst/PartialJSON.hpp"

#include <algorithm>
#include <vector>

#include "VeyraCore/Support/JSONValue.hpp"
#include "VeyraCore/Support/Graphemes.hpp"
#include "VeyraCore/Support/Hex.hpp"

namespace veyra::PartialJSON {

namespace {

// The value of a character that is one hexadecimal digit, or -1.
int hexDigit(std::string_view character) { return character.size() == 1 ? hexDigitValue(character[0]) : -1; }

}  // namespace

std::optional<std::string> firstObject(std::string_view text) {
    // Walked character by character without a list of them: an answer may be many MiB long.
    std::optional<std::size_t> open;
    std::optional<std::string> object;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    forEachGraphemeCluster(text, [&](std::string_view character) {
        const auto at = static_cast<std::size_t>(character.data() - text.data());
        if (!open) {
            if (character != "{") return true;
            open = at;
        }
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
                object = std::string(text.substr(*open, at + character.size() - *open));
                return false;
            }
            --depth;
        }
        return true;
    });
    return object;
}

std::optional<std::string> stringField(std::string_view name, std::string_view text) {
    return StringFieldReader(name).read(text);
}

StringFieldReader::StringFieldReader(std::string_view name) {
    std::string quotedName;
    quotedName.append("\"").append(name).append("\"");
    for (const auto character : graphemeClusters(quotedName)) needle_.emplace_back(character);
    if (needle_.empty()) stage_ = Stage::absent;
}

std::optional<std::string> StringFieldReader::read(std::string_view textSoFar) {
    // A character is read for good once the next one has begun: only the last one may still grow (by a combining
    // mark, say). Bytes of a character not yet complete at the very end are not a character yet.
    std::size_t complete = textSoFar.size();
    for (std::size_t back = 1; back <= 3 && back <= textSoFar.size(); ++back) {
        const auto byte = static_cast<unsigned char>(textSoFar[textSoFar.size() - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        if (length > back) complete = textSoFar.size() - back;
        break;
    }

    std::string_view last;
    if (settled_ < complete && stage_ != Stage::found && stage_ != Stage::absent) {
        const auto characters = graphemeClusters(textSoFar.substr(settled_, complete - settled_));
        for (std::size_t i = 0; i + 1 < characters.size(); ++i) take(characters[i]);
        if (!characters.empty()) {
            last = characters.back();
            settled_ = static_cast<std::size_t>(last.data() - textSoFar.data());
        }
    }

    if (stage_ == Stage::found) return value_;
    // The value is whole if the last character, as the text stands, is its closing quote.
    if (stage_ == Stage::value && escape_ == Escape::none && last == "\"") return value_;
    return std::nullopt;
}

void StringFieldReader::take(std::string_view character) {
    switch (stage_) {
        case Stage::name:
            window_.emplace_back(character);
            if (window_.size() > needle_.size()) window_.pop_front();
            if (window_.size() == needle_.size() && std::equal(window_.begin(), window_.end(), needle_.begin())) {
                window_.clear();
                stage_ = Stage::separator;
            }
            return;
        case Stage::separator:
            if (character == " " || character == ":" || character == "\n") return;
            stage_ = character == "\"" ? Stage::value : Stage::absent;
            return;
        case Stage::value:
            break;
        case Stage::found:
        case Stage::absent:
            return;
    }

    switch (escape_) {
        case Escape::none:
            if (character == "\"") {
                stage_ = Stage::found;
            } else if (character == "\\") {
                escape_ = Escape::backslash;
            } else {
                value_ += character;
            }
            return;
        case Escape::backslash:
            escape_ = Escape::none;
            if (character == "n") {
                value_ += '\n';
            } else if (character == "t") {
                value_ += '\t';
            } else if (character == "u") {
                escape_ = Escape::unicode;
                digits_ = 0;
                code_ = 0;
            } else {
                value_ += character;
            }
            return;
        case Escape::unicode: {
            const int digit = hexDigit(character);
            if (digit < 0) {
                stage_ = Stage::absent;
                return;
            }
            code_ = code_ * 16 + static_cast<char32_t>(digit);
            if (++digits_ < 4) return;
            escape_ = Escape::none;
            if (code_ >= 0xD800 && code_ <= 0xDFFF) {
                stage_ = Stage::absent;
                return;
            }
            appendUTF8(value_, code_);
            return;
        }
    }
}

std::optional<std::string> headline(std::string_view text) { return stringField("headline", text); }

}  // namespace veyra::PartialJSON
