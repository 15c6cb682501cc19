#include <utility>
#include <vector>

#include "VeyraCore/Support/PropertyListForms.hpp"
#include "VeyraCore/Support/UTF8Decoding.hpp"

// The old text form as CoreFoundation reads it. The bytes are first checked against the grammar in one pass that
// builds nothing and keeps its own stack, so that neither a deep list nor a long one can exhaust anything, and that
// pass alone decides the form: one value followed by nothing, else a strings file (`key = value;` and `key;`
// without braces), else no list. Only then is the value built, recursively and within the limits, so that a list
// refused there is refused for a limit and nothing else.
namespace veyra::propertylist {

namespace {

using Value = PropertyListValue;

bool isHighSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
char32_t pairedCodePoint(uint32_t high, uint32_t low) { return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00); }

unsigned char byteAt(std::string_view text, std::size_t at) { return static_cast<unsigned char>(text[at]); }

// Appends a UTF-16 code unit to a text being built, as the code units of the text would read: a low surrogate right
// after a lone high one (kept in its three-byte form) makes one character with it.
void appendUnit(std::string& out, uint32_t unit) {
    const std::size_t size = out.size();
    if (isLowSurrogate(unit) && size >= 3 && byteAt(out, size - 3) == 0xED && (byteAt(out, size - 2) & 0xF0) == 0xA0) {
        const uint32_t high = 0xD000 | (byteAt(out, size - 2) & 0x3F) << 6 | (byteAt(out, size - 1) & 0x3F);
        out.resize(size - 3);
        appendUTF8(out, pairedCodePoint(high, unit));
        return;
    }
    appendUTF8(out, unit);
}

// The list's characters as UTF-8: a UTF-8 byte-order mark left out, UTF-16 behind its byte-order mark converted (a
// lone surrogate kept). Absent for bytes that are neither valid UTF-8 nor whole UTF-16 code units.
std::optional<std::string> textOf(std::string_view bytes) {
    if (bytes.starts_with("\xFE\xFF") || bytes.starts_with("\xFF\xFE")) {
        const bool bigEndian = bytes[0] == '\xFE';
        bytes.remove_prefix(2);
        if (bytes.size() % 2 != 0) return std::nullopt;
        const auto unit = [&](std::size_t at) -> uint32_t {
            const uint32_t first = byteAt(bytes, at), second = byteAt(bytes, at + 1);
            return bigEndian ? (first << 8 | second) : (second << 8 | first);
        };
        std::string text;
        text.reserve(bytes.size() / 2 * 3);
        for (std::size_t at = 0; at < bytes.size(); at += 2) {
            const uint32_t code = unit(at);
            if (isHighSurrogate(code) && at + 2 < bytes.size() && isLowSurrogate(unit(at + 2))) {
                appendUTF8(text, pairedCodePoint(code, unit(at + 2)));
                at += 2;
            } else {
                appendUTF8(text, code);
            }
        }
        return text;
    }
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    for (std::size_t at = 0; at < bytes.size();) {
        bool valid = false;
        at += utf8SequenceLength(bytes, at, valid);
        if (!valid) return std::nullopt;
    }
    return std::string(bytes);
}

bool isUnquotedCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c == '/' || c == ':' || c == '.' || c == '-';
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isOctalDigit(char c) { return c >= '0' && c <= '7'; }

enum class Token {
    end,
    string,
    data,
    openDictionary,
    closeDictionary,
    openArray,
    closeArray,
    equals,
    semicolon,
    comma,
    invalid,
};

// The tokens of a list's text, white space and comments between them passed over.
class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}

    Token next() {
        skipSpaceAndComments();
        start_ = at_;
        if (at_ == text_.size()) return Token::end;
        const char c = text_[at_];
        switch (c) {
        case '{': ++at_; return Token::openDictionary;
        case '}': ++at_; return Token::closeDictionary;
        case '(': ++at_; return Token::openArray;
        case ')': ++at_; return Token::closeArray;
        case '=': ++at_; return Token::equals;
        case ';': ++at_; return Token::semicolon;
        case ',': ++at_; return Token::comma;
        case '"':
        case '\'': return passQuoted() ? Token::string : Token::invalid;
        case '<': return passData() ? Token::data : Token::invalid;
        default: break;
        }
        if (!isUnquotedCharacter(c)) return Token::invalid;
        while (at_ < text_.size() && isUnquotedCharacter(text_[at_])) ++at_;
        return Token::string;
    }

    // The last string or data token as it stands in the text, quotes and brackets included.
    std::string_view token() const { return text_.substr(start_, at_ - start_); }

private:
    // The length of the white-space character at `at` (U+2028 and U+2029 included), 0 for any other.
    std::size_t spaceAt(std::size_t at) const {
        const unsigned char c = byteAt(text_, at);
        if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
        if (c == 0xE2 && at + 2 < text_.size() && byteAt(text_, at + 1) == 0x80 &&
            (byteAt(text_, at + 2) == 0xA8 || byteAt(text_, at + 2) == 0xA9))
            return 3;
        return 0;
    }

    void skipSpaceAndComments() {
        while (at_ < text_.size()) {
            const char after = at_ + 1 < text_.size() ? text_[at_ + 1] : '\0';
            if (const auto space = spaceAt(at_)) {
                at_ += space;
            } else if (text_[at_] == '/' && after == '/') {
                at_ += 2;
                while (at_ < text_.size() && text_[at_] != '\n' && text_[at_] != '\r' && spaceAt(at_) != 3) ++at_;
            } else if (text_[at_] == '/' && after == '*') {
                const auto close = text_.find("*/", at_ + 2);
                at_ = close == std::string_view::npos ? text_.size() : close + 2;
            } else {
                return;
            }
        }
    }

    bool passQuoted() {
        const char quote = text_[at_++];
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == quote) {
                ++at_;
                return true;
            }
            at_ += c == '\\' ? 2 : 1;
        }
        at_ = text_.size();
        return false;
    }

    // Pairs of hex digits, white space between pairs.
    bool passData() {
        ++at_;
        for (;;) {
            while (at_ < text_.size() && spaceAt(at_) != 0) at_ += spaceAt(at_);
            if (at_ == text_.size()) return false;
            if (text_[at_] == '>') {
                ++at_;
                return true;
            }
            if (at_ + 1 == text_.size() || hexDigit(text_[at_]) < 0 || hexDigit(text_[at_ + 1]) < 0) return false;
            at_ += 2;
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::size_t start_ = 0;
};

// Each letter that is escaped to a control character, and that character.
constexpr std::string_view kSimpleEscapes = "a\ab\bf\fn\nr\rt\tv\v";

// The characters of a string token: an unquoted one as it stands, a quoted one with its escapes decoded.
std::string decodedString(std::string_view token) {
    if (token[0] != '"' && token[0] != '\'') return std::string(token);
    const std::string_view body = token.substr(1, token.size() - 2);
    std::string out;
    out.reserve(body.size());
    std::size_t at = 0;
    while (at < body.size()) {
        const unsigned char c = byteAt(body, at);
        if (c == 0xED && at + 2 < body.size() && byteAt(body, at + 1) >= 0xB0) {
            // A lone low surrogate (only UTF-16 holds one), which pairs with a high one written as an escape.
            appendUnit(out, 0xD000 | (byteAt(body, at + 1) & 0x3F) << 6 | (byteAt(body, at + 2) & 0x3F));
            at += 3;
            continue;
        }
        if (c != '\\') {
            out += static_cast<char>(c);
            ++at;
            continue;
        }
        // An escape: a quoted token never ends in the middle of one.
        const char escaped = body[++at];
        const auto simple = kSimpleEscapes.find(escaped);
        if (simple != std::string_view::npos && simple % 2 == 0) {
            out += kSimpleEscapes[simple + 1];
            ++at;
        } else if (isOctalDigit(escaped)) {
            uint32_t byte = 0;
            for (int digits = 0; digits < 3 && at < body.size() && isOctalDigit(body[at]); ++digits, ++at)
                byte = byte << 3 | static_cast<uint32_t>(body[at] - '0');
            appendUnit(out, byte & 0xFF);
        } else if (escaped == 'U' && at + 1 < body.size() && hexDigit(body[at + 1]) >= 0) {
            uint32_t unit = 0;
            ++at;
            for (int digits = 0; digits < 4 && at < body.size() && hexDigit(body[at]) >= 0; ++digits, ++at)
                unit = unit << 4 | static_cast<uint32_t>(hexDigit(body[at]));
            appendUnit(out, unit);
        } else if (static_cast<unsigned char>(escaped) < 0x80) {
            out += escaped;
            ++at;
        }
        // Any other character after a backslash is itself, read on the next turn.
    }
    return out;
}

std::string decodedData(std::string_view token) {
    std::string bytes;
    bytes.reserve(token.size() / 2);
    for (std::size_t at = 1; at + 1 < token.size(); ++at) {
        const int high = hexDigit(token[at]);
        if (high < 0) continue;
        bytes += static_cast<char>(high << 4 | hexDigit(token[at + 1]));
        ++at;
    }
    return bytes;
}

// Passes over the value whose first token has just been read, however deep; false when it is not one.
bool passValue(Cursor& cursor, Token token) {
    // What each open container waits for.
    enum class Awaits : uint8_t { key, equals, member, semicolon, element, elementValue, comma };
    std::vector<Awaits> open;
    bool wantsValue = true;
    for (;;) {
        bool complete = false;
        if (wantsValue) {
            if (token == Token::string || token == Token::data)
                complete = true;
            else if (token == Token::openDictionary)
                open.push_back(Awaits::key);
            else if (token == Token::openArray)
                open.push_back(Awaits::element);
            else
                return false;
            wantsValue = false;
        } else {
            auto& awaits = open.back();
            switch (awaits) {
            case Awaits::key:
                if (token == Token::closeDictionary) {
                    open.pop_back();
                    complete = true;
                } else if (token == Token::string) {
                    awaits = Awaits::equals;
                } else {
                    return false;
                }
                break;
            case Awaits::equals:
                if (token != Token::equals) return false;
                awaits = Awaits::member;
                wantsValue = true;
                break;
            case Awaits::semicolon:
                if (token != Token::semicolon) return false;
                awaits = Awaits::key;
                break;
            case Awaits::element:
                if (token == Token::closeArray) {
                    open.pop_back();
                    complete = true;
                    break;
                }
                awaits = Awaits::elementValue;
                wantsValue = true;
                continue;  // this token starts the element
            case Awaits::comma:
                if (token == Token::closeArray) {
                    open.pop_back();
                    complete = true;
                } else if (token == Token::comma) {
                    awaits = Awaits::element;
                } else {
                    return false;
                }
                break;
            case Awaits::member:
            case Awaits::elementValue: return false;  // a value is awaited, never a token here
            }
        }
        if (complete) {
            if (open.empty()) return true;
            open.back() = open.back() == Awaits::member ? Awaits::semicolon : Awaits::comma;
        }
        token = cursor.next();
    }
}

bool isStringsFile(std::string_view text) {
    Cursor cursor(text);
    for (;;) {
        const Token key = cursor.next();
        if (key == Token::end) return true;
        if (key != Token::string) return false;
        const Token after = cursor.next();
        if (after == Token::semicolon) continue;
        if (after != Token::equals || !passValue(cursor, cursor.next()) || cursor.next() != Token::semicolon)
            return false;
    }
}

enum class Form { value, stringsFile, neither };

Form formOf(std::string_view text) {
    Cursor cursor(text);
    const Token first = cursor.next();
    if (first == Token::end) return Form::stringsFile;  // one without entries
    if (passValue(cursor, first) && cursor.next() == Token::end) return Form::value;
    return isStringsFile(text) ? Form::stringsFile : Form::neither;
}

// Builds a list whose text is known to read, counting what it builds against the limits.
class Builder {
public:
    Builder(std::string_view text, const ReadLimits& limits) : cursor_(text), budget_(limits) {}

    Bounded build(Form form) {
        auto built = form == Form::value ? value(cursor_.next(), 1) : entries(1, Token::end);
        if (!built) return refused(refusal_);
        return Bounded{.value = std::move(built), .values = budget_.values(), .textBytes = budget_.textBytes()};
    }

private:
    // The value whose first token has just been read, nested `depth` deep; absent when it cannot be built.
    std::optional<Value> value(Token first, int depth) {
        switch (first) {
        case Token::string: {
            auto text = decodedString(cursor_.token());
            if (!counted(text.size())) return std::nullopt;
            return textValue(std::move(text));
        }
        case Token::data: {
            auto bytes = decodedData(cursor_.token());
            if (!counted(bytes.size())) return std::nullopt;
            return Value(Value::Data{std::move(bytes)});
        }
        case Token::openDictionary: return entries(depth, Token::closeDictionary);
        case Token::openArray: {
            if (!opened(depth)) return std::nullopt;
            Value::Array elements;
            for (Token token = cursor_.next(); token != Token::closeArray;) {
                auto element = value(token, depth + 1);
                if (!element) return std::nullopt;
                elements.push_back(std::move(*element));
                token = cursor_.next();
                if (token == Token::comma) token = cursor_.next();
            }
            return Value(std::move(elements));
        }
        default: return malformed();
        }
    }

    // A dictionary's entries up to `close`: its closing brace, or the end of a strings file.
    std::optional<Value> entries(int depth, Token close) {
        if (!opened(depth)) return std::nullopt;
        Value::Dictionary members;
        for (Token token = cursor_.next(); token != close; token = cursor_.next()) {
            if (token != Token::string) return malformed();
            auto key = decodedString(cursor_.token());
            if (!counted(key.size())) return std::nullopt;
            std::optional<Value> member;
            if (cursor_.next() == Token::semicolon) {
                if (!counted(key.size())) return std::nullopt;
                member = textValue(key);
            } else {
                member = value(cursor_.next(), depth + 1);
                if (!member) return std::nullopt;
                cursor_.next();  // the semicolon
            }
            members.insert_or_assign(std::move(key), std::move(*member));
        }
        return Value(std::move(members));
    }

    bool counted(std::size_t textBytes) { return budget_.addValues() && budget_.addText(textBytes); }
    bool opened(int depth) { return depth <= Value::maxDepth && budget_.addValues() && budget_.addContainer(); }
    std::optional<Value> malformed() {
        refusal_ = Refusal::notAList;
        return std::nullopt;
    }

    Cursor cursor_;
    Budget budget_;
    Refusal refusal_ = Refusal::limit;
};

// The top-level entries the caller wants of a list whose text is known to read: those whose value is a text short
// enough; nothing nested is built, and nothing counted.
Bounded topLevelEntries(std::string_view text, Form form, const ReadLimits& limits) {
    Cursor cursor(text);
    Token close = Token::end;
    if (form == Form::value) {
        if (cursor.next() != Token::openDictionary) return refused(Refusal::notAList);
        close = Token::closeDictionary;
    }
    const auto& wanted = *limits.topLevelKeys;
    const auto entry = [&](std::string characters) -> std::optional<Value> {
        if (characters.size() > limits.maxEntryText) return std::nullopt;
        return textValue(std::move(characters));
    };
    Value::Dictionary entries;
    for (Token token = cursor.next(); token != close; token = cursor.next()) {
        if (token != Token::string) return refused(Refusal::notAList);
        auto key = decodedString(cursor.token());
        const bool keep = wanted(key);
        std::optional<Value> member;
        if (cursor.next() == Token::semicolon) {
            if (keep) member = entry(key);
        } else {
            const Token first = cursor.next();
            if (first == Token::string) {
                if (keep) member = entry(decodedString(cursor.token()));
            } else if (!passValue(cursor, first)) {
                return refused(Refusal::notAList);
            }
            cursor.next();  // the semicolon
        }
        if (!keep) continue;
        if (member)
            entries.insert_or_assign(std::move(key), std::move(*member));
        else
            entries.erase(key);  // the last value wins, even one that is not kept
    }
    return Bounded{.value = Value(std::move(entries))};
}

}  // namespace

Bounded readText(std::string_view bytes, const ReadLimits& limits) {
    const auto text = textOf(bytes);
    if (!text) return refused(Refusal::notAList);
    const Form form = formOf(*text);
    if (form == Form::neither) return refused(Refusal::notAList);
    if (limits.topLevelKeys != nullptr) return topLevelEntries(*text, form, limits);
    return Builder(*text, limits).build(form);
}

}  // namespace veyra::propertylist
