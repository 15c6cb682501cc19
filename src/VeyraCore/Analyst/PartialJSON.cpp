#include "VeyraCore/Analyst/PartialJSON.hpp"

#include <algorithm>
#include <vector>

#include "VeyraCore/Support/Error.hpp"
#include "VeyraCore/Support/Graphemes.hpp"
#include "VeyraCore/Support/JSONReader.hpp"

namespace veyra::PartialJSON {

namespace {

enum class Joining { no, yes, notYet };

// Whether the character at `at` makes the double quote before it another character (a combining mark does); not yet
// known when the text ends before that character does.
Joining joinsQuote(std::string_view text, std::size_t at) {
    if (at >= text.size()) return Joining::notYet;
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return Joining::no;
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (at + length > text.size()) return Joining::notYet;
    std::string pair = "\"";
    pair.append(text.substr(at, length));
    return graphemeClusters(pair).size() == 1 ? Joining::yes : Joining::no;
}

// The length of the escape at `at` (a backslash) once it has arrived whole: a \u escape of a high surrogate takes the
// one that follows too. Zero while the text ends inside it.
std::size_t escapeLength(std::string_view text, std::size_t at) {
    if (at + 1 >= text.size()) return 0;
    if (text[at + 1] != 'u') return 2;
    if (at + 6 > text.size()) return 0;
    const bool highSurrogate = (text[at + 2] == 'd' || text[at + 2] == 'D') &&
                               std::string_view("89abAB").find(text[at + 3]) != std::string_view::npos;
    if (!highSurrogate) return 6;
    return at + 12 > text.size() ? 0 : 12;
}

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
    needle_.append("\"").append(name).append("\"");
}

std::optional<std::string> StringFieldReader::read(std::string_view textSoFar) {
    const std::string_view text = textSoFar;
    while (true) {
        switch (stage_) {
            case Stage::name: {
                const std::size_t found = text.find(needle_, at_);
                if (found == std::string_view::npos) {
                    // The end of the text may be the start of the name: only that is read again.
                    examined_ += text.size() - at_;
                    at_ = std::max(at_, text.size() - std::min(text.size(), needle_.size() - 1));
                    return std::nullopt;
                }
                const std::size_t after = found + needle_.size();
                examined_ += after - at_;
                switch (joinsQuote(text, after)) {
                    case Joining::notYet:
                        at_ = found;
                        return std::nullopt;
                    case Joining::yes:  // the closing quote carries a mark: not the name
                        at_ = found + 1;
                        continue;
                    case Joining::no:
                        at_ = after;
                        stage_ = Stage::separator;
                        continue;
                }
                return std::nullopt;
            }
            case Stage::separator:
                for (; at_ < text.size(); ++at_, ++examined_) {
                    const char c = text[at_];
                    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ':') continue;
                    ++examined_;
                    ++at_;
                    stage_ = c == '"' ? Stage::value : Stage::absent;
                    break;
                }
                if (stage_ == Stage::separator) return std::nullopt;
                continue;
            case Stage::value:
                return readValue(text);
            case Stage::found:
                return value_;
            case Stage::absent:
                return std::nullopt;
        }
    }
}

std::optional<std::string> StringFieldReader::readValue(std::string_view text) {
    while (at_ < text.size()) {
        const char c = text[at_];
        if (c == '"') {
            ++examined_;
            switch (joinsQuote(text, at_ + 1)) {
                case Joining::notYet:  // the closing quote, as the text stands
                    return value_;
                case Joining::yes:  // a quote carrying a mark is text
                    value_ += '"';
                    ++at_;
                    continue;
                case Joining::no:
                    ++at_;
                    stage_ = Stage::found;
                    return value_;
            }
        }
        if (c == '\\') {
            const std::size_t length = escapeLength(text, at_);
            examined_ += length == 0 ? text.size() - at_ : length;
            if (length == 0) return std::nullopt;
            // Decoded by the JSON reader itself, so that an escape means here what it means in the whole answer.
            std::string literal = "\"";
            literal.append(text.substr(at_, length)).append("\"");
            try {
                JSONReader reader(literal, 1);
                value_.append(reader.string());
            } catch (const DecodingError&) {
                stage_ = Stage::absent;
                return std::nullopt;
            }
            at_ += length;
            continue;
        }
        const std::size_t special = std::min(text.find_first_of("\"\\", at_), text.size());
        value_.append(text.substr(at_, special - at_));
        examined_ += special - at_;
        at_ = special;
    }
    return std::nullopt;
}

std::optional<std::string> headline(std::string_view text) { return stringField("headline", text); }

}  // namespace veyra::PartialJSON
