#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "VeyraCore/Support/Hex.hpp"
#include "VeyraCore/PropertyList/DeclaredEncoding.hpp"
#include "VeyraCore/PropertyList/PropertyListForms.hpp"
#include "VeyraCore/Support/UTF8Decoding.hpp"

// The old text form ("OpenStep" lists and strings files) as CoreFoundation reads it, rule for rule.
//
// The bytes become UTF-16 code units first, as CoreFoundation converts them: a byte-order mark of UTF-32 or UTF-16
// chooses that encoding, bytes whose first or second is NUL are UTF-16 in the machine's order behind two bytes left
// out, anything else is UTF-8 (a leading byte-order mark left out), strict but for a stray byte 0xA9; a last incomplete
// code unit is dropped, and text that converts to nothing is no list. The grammar is then followed as CoreFoundation's
// own recursive reader follows it, with its quirks kept: a failed element ends an array where the reader stopped, and
// when a ")" stands there the array is read without it; a quoted string that is never closed leaves the reader just
// after its quote; a strings file (a top-level string followed by more) ends at the first key that does not start after
// a ";", whatever follows; a value past 512 deep fails (so an empty container 512 deep, or one holding keys alone
// that are their own values, is read, and nothing deeper). The reader keeps its own stack, so neither a deep list nor
// a long one exhausts anything, and it reads in time linear in the size. It decides whether CoreFoundation reads the
// list at all while it builds the value within the limits: past a limit it builds nothing more but reads on, so that a
// list is refused for a limit only when CoreFoundation would read it. A value a later equal key replaces counts for
// nothing, and is read checked only where it passed a limit while it was read.
namespace veyra::propertylist {

namespace {

using Value = PropertyListValue;

// Whether one of the four code units of `word` is `unit`.
bool holdsUnit(uint64_t word, char16_t unit) {
    const uint64_t x = word ^ (uint64_t{unit} * 0x0001000100010001ULL);
    return ((x - 0x0001000100010001ULL) & ~x & 0x8000800080008000ULL) != 0;
}

void appendCodePoint(std::u16string& units, char32_t code) {
    if (code < 0x10000) {
        units += static_cast<char16_t>(code);
    } else {
        code -= 0x10000;
        units += static_cast<char16_t>(0xD800 + (code >> 10));
        units += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    }
}

std::optional<std::u16string> fromUTF8(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    std::u16string units;
    units.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        if (lead < 0x80) {
            // A run of ASCII at once, found eight bytes at a time: one unit a byte, widened through a buffer.
            const std::size_t end = at + asciiPrefixLength(bytes.substr(at));
            char16_t buffer[2048];
            while (at < end) {
                const std::size_t chunk = std::min(end - at, std::size(buffer));
                for (std::size_t k = 0; k < chunk; ++k) buffer[k] = static_cast<unsigned char>(bytes[at + k]);
                units.append(buffer, chunk);
                at += chunk;
            }
            continue;
        }
        bool valid = false;
        const std::size_t length = utf8SequenceLength(bytes, at, valid);
        if (!valid) {
            // A stray 0xA9 (the copyright sign of Mac OS Roman) is let through as U+FFFD; any other fault fails.
            if (lead != 0xA9) return std::nullopt;
            units += u'\uFFFD';
            ++at;
            continue;
        }
        char32_t code = lead & (0x7F >> length);
        for (std::size_t next = 1; next < length; ++next) code = code << 6 | (bytes[at + next] & 0x3F);
        appendCodePoint(units, code);
        at += length;
    }
    return units;
}

std::optional<std::u16string> fromUTF16(std::string_view bytes, bool bigEndian) {
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t index = 0; index < units.size(); ++index) {
        const auto first = static_cast<unsigned char>(bytes[2 * index]);
        const auto second = static_cast<unsigned char>(bytes[2 * index + 1]);
        units[index] = static_cast<char16_t>(bigEndian ? (first << 8 | second) : (second << 8 | first));
    }
    return units;
}

std::optional<std::u16string> fromUTF32(std::string_view bytes, bool bigEndian) {
    std::u16string units;
    units.reserve(bytes.size() / 4);
    for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        char32_t code = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const auto byte = static_cast<unsigned char>(bytes[at + (bigEndian ? k : 3 - k)]);
            code = code << 8 | byte;
        }
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
        appendCodePoint(units, code);
    }
    return units;
}

// The list's characters as CoreFoundation converts its bytes; absent when they do not convert.
std::optional<std::u16string> charactersOf(std::string_view bytes) {
    using namespace std::string_view_literals;
    if (bytes.size() > 4 && bytes.starts_with("\0\0\xFE\xFF"sv)) return fromUTF32(bytes.substr(4), true);
    if (bytes.size() > 4 && bytes.starts_with("\xFF\xFE\0\0"sv)) return fromUTF32(bytes.substr(4), false);
    if (bytes.size() > 2) {
        if (bytes.starts_with("\xFF\xFE")) return fromUTF16(bytes.substr(2), false);
        if (bytes.starts_with("\xFE\xFF")) return fromUTF16(bytes.substr(2), true);
        // UTF-16 without a byte-order mark, read in the machine's order (little-endian on every Mac) after two bytes
        // taken for the mark that is not there.
        if (bytes[0] == '\0' || bytes[1] == '\0') return fromUTF16(bytes.substr(2), false);
    }
    return fromUTF8(bytes);
}

bool isOctalDigit(char16_t c) { return c >= '0' && c <= '7'; }
int asciiHexDigit(char16_t c) { return c < 0x80 ? hexDigitValue(static_cast<char>(c)) : -1; }

// The characters of a quoted string's body (between its quotes), its escapes decoded: \a \b \f \n \r \t \v; up to
// three octal digits naming a byte of NeXTSTEP's encoding (kept to 8 bits); \U and up to four hex digits naming a
// UTF-16 code unit (none: NUL); any other character after a backslash is itself.
std::u16string unescaped(std::u16string_view body) {
    // The characters before the first backslash are themselves, copied at once.
    const std::size_t plain = body.find(u'\\');
    if (plain == std::u16string_view::npos) return std::u16string(body);
    std::u16string out;
    out.reserve(body.size());
    out.append(body.substr(0, plain));
    for (std::size_t at = plain; at < body.size();) {
        char16_t c = body[at++];
        if (c != '\\') {
            out += c;
            continue;
        }
        c = body[at++];  // a body never ends in the middle of an escape
        if (isOctalDigit(c)) {
            unsigned byte = c - '0';
            for (int more = 0; more < 2 && at < body.size() && isOctalDigit(body[at]); ++more)
                byte = (byte << 3 | (body[at++] - '0')) & 0xFF;
            out += byte < 0x80 ? static_cast<char16_t>(byte) : nextStepCharacter(byte);
        } else if (c == 'U') {
            char16_t unit = 0;
            for (int digits = 0; digits < 4 && at < body.size() && asciiHexDigit(body[at]) >= 0; ++digits)
                unit = static_cast<char16_t>(unit << 4 | asciiHexDigit(body[at++]));
            out += unit;
        } else {
            constexpr std::u16string_view letters = u"abfnrtv", controls = u"\a\b\f\n\r\t\v";
            const auto letter = letters.find(c);
            out += letter == std::u16string_view::npos ? c : controls[letter];
        }
    }
    return out;
}

bool isUnquotedCharacter(char16_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c == '/' || c == ':' || c == '.' || c == '-';
}

bool isLineEnd(char16_t c) { return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029; }

// Eight code units compared at once (the compiler's vector extension: SSE2 or NEON, whichever the target has).
using EightUnits = uint16_t __attribute__((vector_size(16)));

// Whether one of eight units may end a line, as `isLineEnd` tells.
bool anyLineEnd(EightUnits units) {
    const auto ends = (units == '\n') | (units == '\r') | ((units & 0xFFFE) == 0x2028);
    uint64_t lanes[2];
    std::memcpy(lanes, &ends, sizeof lanes);
    return (lanes[0] | lanes[1]) != 0;
}

// Values nested deeper than this (the top at 0) are no part of a list to CoreFoundation.
constexpr uint32_t kDeepestValue = 512;

class Reader {
public:
    Reader(std::u16string_view text, const ReadLimits& limits)
        : text_(text), limits_(limits), budget_(limits), topLevelOnly_(limits.topLevelKeys != nullptr) {}

    // Whether the top value fails where it starts, told from the characters at hand, which are the first of the
    // list's (false where those are too few to tell): no value starts with that character, or data holds one that
    // is no hexadecimal digit, blank or ">".
    bool failsAtItsStart() {
        if (!skipBlank()) return false;
        const char16_t c = text_[at_];
        if (c == '{' || c == '(' || c == '"' || c == '\'' || isUnquotedCharacter(c)) return false;
        if (c != '<') return true;
        ++at_;
        return !data(nullptr) && at_ < text_.size();
    }

    Bounded read() {
        auto read = readOnce();
        if (read.refusal != Refusal::limit) return read;
        // Past a limit nothing more was built. The text is read again, checked only, marking the entries that a later
        // equal key replaces, which may have passed a limit only while they were read; where it marked any, the text
        // is read once more, counting only what it keeps: the entries replaced are checked only.
        restart(Pass::marking);
        const auto marked = readOnce();
        if (marked.refusal != Refusal::limit || replaced_.empty()) return marked;
        restart(Pass::keptOnly);
        return readOnce();
    }

private:
    // The readings of a text past a limit: the first builds; then one marks the entries replaced, building nothing;
    // then one builds all but those.
    enum class Pass { building, marking, keptOnly };

    void restart(Pass pass) {
        pass_ = pass;
        at_ = 0;
        budget_ = Budget(limits_);
        frames_.clear();
        lastKind_ = Kind::text;
        last_ = Value();
        limited_ = false;
    }

    // Whether this reading builds, when it is within the limits.
    bool builds() const { return !topLevelOnly_ && pass_ != Pass::marking; }

    Bounded readOnce() {
        if (!skipBlank()) return empty();  // white space and comments only
        building_ = builds();
        if (settle(object(0)) == Got::failed) return refused(Refusal::notAList);
        if (skipBlank()) {
            // More after the top value: a strings file when that value is a string, read again from the start.
            if (lastKind_ != Kind::text) return refused(Refusal::notAList);
            at_ = 0;
            budget_ = Budget(limits_);
            building_ = builds();
            limited_ = false;
            entries_.clear();
            open(Frame::Kind::stringsFile, 0);
            if (settle(nextKey()) == Got::failed) return refused(Refusal::notAList);
        }
        if (topLevelOnly_) {
            if (lastKind_ != Kind::dictionary) return refused(Refusal::notAList);
            return Bounded{.value = Value(std::move(entries_))};
        }
        if (!building_) return refused(Refusal::limit);
        return Bounded{.value = std::move(last_), .values = budget_.values(), .textBytes = budget_.textBytes()};
    }

    // The outcome of reading a value: read (`last_` holds it when built), failed (the reader stands where
    // CoreFoundation's would), or a container opened, whose contents are read next.
    enum class Got { value, failed, opened };
    enum class Kind { text, data, array, dictionary };

    struct Frame {
        enum class Kind : uint8_t { array, dictionary, stringsFile };
        Kind kind;
        uint32_t depth;  // the container's own (its values are one deeper)
        Value::Array elements{};
        Value::Dictionary members{};
        std::string key{};  // the key whose value is being read
        std::size_t start = 0;    // where its entry starts
        bool replaced = false;    // a later equal key replaces it: nothing of it is built (`keptOnly`)
        std::unordered_map<std::string, std::size_t> starts{};  // where each key's last entry starts (`marking`)
    };

    Bounded empty() {
        if (topLevelOnly_) return Bounded{.value = Value(Value::Dictionary{})};
        if (!opened()) return refused(Refusal::limit);
        return Bounded{.value = Value(Value::Dictionary{}), .values = budget_.values(), .textBytes = 0};
    }

    // Passes white space (U+2028 and U+2029 too) and comments; false at the end of the text.
    bool skipBlank() {
        // Stepped with a local index: the member would be written back at every unit.
        const char16_t* const units = text_.data();
        const std::size_t size = text_.size();
        std::size_t at = at_;
        bool found = false;
        while (at < size) {
            const char16_t c = units[at];
            if ((c >= '\t' && c <= '\r') || c == ' ' || c == 0x2028 || c == 0x2029) {
                ++at;
            } else if (c == '/' && at + 1 < size && units[at + 1] == '/') {
                at += 2;
                // Eight units at a time while none may end the line.
                for (; at + 8 <= size; at += 8) {
                    EightUnits eight;
                    std::memcpy(&eight, units + at, sizeof eight);
                    if (anyLineEnd(eight)) break;
                }
                while (at < size && !isLineEnd(units[at])) ++at;
            } else if (c == '/' && at + 1 < size && units[at + 1] == '*') {
                const auto close = text_.find(u"*/", at + 2);
                at = close == std::u16string_view::npos ? size : close + 2;
            } else {
                found = true;
                break;
            }
        }
        at_ = at;
        return found;
    }

    bool at(char16_t c) { return skipBlank() && text_[at_] == c; }

    // Whether values read at this point are wanted: all while building, and in a reading of the top level only
    // the keys and values of the top dictionary.
    bool decoding() const {
        return building_ || (topLevelOnly_ && frames_.size() == 1 && frames_[0].kind != Frame::Kind::array);
    }

    // A quoted string whose opening quote has just been passed; false when it is never closed, the reader then
    // just after that quote (or at the end, after a last backslash). `characters` are its body's: the body itself
    // when it holds no escape or none is wanted, else decoded into `storage`, when given.
    bool quoted(char16_t quote, std::u16string* storage, std::u16string_view& characters) {
        const std::size_t start = at_;
        bool escaped = false;
        for (std::size_t at = start; at < text_.size();) {
            // Four units at a time while none is the quote or a backslash.
            uint64_t word = 0;
            while (at + 4 <= text_.size()) {
                std::memcpy(&word, text_.data() + at, sizeof word);
                if (holdsUnit(word, quote) || holdsUnit(word, '\\')) break;
                at += 4;
            }
            if (at == text_.size()) break;
            const char16_t c = text_[at];
            if (c == quote) {
                characters = text_.substr(start, at - start);
                if (storage != nullptr && escaped) characters = *storage = unescaped(characters);
                at_ = at + 1;
                return true;
            }
            if (c != '\\') {
                ++at;
            } else if (at + 1 == text_.size()) {
                at_ = text_.size();
                return false;
            } else {
                escaped = true;
                at += 2;
            }
        }
        at_ = start;
        return false;
    }

    std::u16string_view unquoted() {
        const std::size_t start = at_;
        while (at_ < text_.size() && isUnquotedCharacter(text_[at_])) ++at_;
        return text_.substr(start, at_ - start);
    }

    // Data whose "<" has just been passed: pairs of hex digits (each character read by its low byte, as
    // CoreFoundation reads it) and white space between pairs, up to ">"; false where it is malformed.
    bool data(std::string* bytes) {
        while (at_ < text_.size()) {
            const char16_t c = text_[at_];
            if (c == '>') {
                ++at_;
                return true;
            }
            const int high = hexDigitValue(static_cast<char>(c & 0xFF));
            if (high >= 0) {
                if (++at_ == text_.size()) return false;
                const int low = hexDigitValue(static_cast<char>(text_[at_] & 0xFF));
                if (low < 0) return false;
                ++at_;
                if (bytes != nullptr) *bytes += static_cast<char>(high << 4 | low);
            } else if (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == 0x2028 || c == 0x2029) {
                ++at_;
            } else {
                return false;
            }
        }
        return false;
    }

    // A text read: built (and counted) while building, kept for the caller of a top-level reading.
    void textRead(std::u16string_view units) {
        lastKind_ = Kind::text;
        if (!decoding()) return;
        // Each unit is a byte of text at least: more units than the limit allows before any NUL (after which a text
        // counts nothing) are past it, unconverted.
        if (building_ && units.size() > limits_.maxTextBytes &&
            units.substr(0, limits_.maxTextBytes + 1).find(u'\0') == std::u16string_view::npos) {
            counted(units.size());
            return;
        }
        auto text = utf8OfUTF16(units);
        if (topLevelOnly_) {
            lastText_ = std::move(text);
        } else if (counted(keptTextSize(text))) {
            last_ = textValue(std::move(text));
        }
    }

    // The value that starts here, `depth` deep.
    Got object(uint32_t depth) {
        if (depth > kDeepestValue || !skipBlank()) return Got::failed;
        const char16_t c = text_[at_];
        if (c == '{' || c == '(') {
            ++at_;
            open(c == '{' ? Frame::Kind::dictionary : Frame::Kind::array, depth);
            return Got::opened;
        }
        if (c == '<') {
            ++at_;
            const bool wanted = building_;
            std::string bytes;
            if (!data(wanted ? &bytes : nullptr)) return Got::failed;
            lastKind_ = Kind::data;
            if (wanted && counted(bytes.size())) last_ = Value(Value::Data{std::move(bytes)});
            return Got::value;
        }
        if (c == '"' || c == '\'') {
            ++at_;
            std::u16string storage;
            std::u16string_view characters;
            if (!quoted(c, decoding() ? &storage : nullptr, characters)) return Got::failed;
            textRead(characters);
            return Got::value;
        }
        if (isUnquotedCharacter(c)) {
            textRead(unquoted());
            return Got::value;
        }
        return Got::failed;
    }

    void open(Frame::Kind kind, uint32_t depth) {
        frames_.push_back(Frame{.kind = kind, .depth = depth});
        if (building_ && !opened()) stopBuilding();
    }

    // Reads on from a value's outcome until the outermost container is read or fails.
    Got settle(Got got) {
        while (!frames_.empty()) {
            if (got == Got::opened) {
                got = frames_.back().kind == Frame::Kind::array ? object(frames_.back().depth + 1) : nextKey();
            } else if (frames_.back().kind == Frame::Kind::array) {
                got = arrayGot(got);
            } else {
                got = memberGot(got);
            }
        }
        return got;
    }

    Got arrayGot(Got got) {
        auto& frame = frames_.back();
        if (got == Got::value) {
            if (building_) frame.elements.push_back(std::move(last_));
            if (!skipBlank()) return failed();
            if (text_[at_] == ',') {
                ++at_;
                return object(frame.depth + 1);
            }
        }
        // No further element (or one that failed): the array ends at a ")" where the reader stands.
        if (!at(')')) return failed();
        ++at_;
        lastKind_ = Kind::array;
        if (building_) last_ = Value(std::move(frame.elements));
        frames_.pop_back();
        return Got::value;
    }

    // The key of the next entry, or the end of the entries.
    Got nextKey() {
        auto& frame = frames_.back();
        if (!skipBlank()) return entriesEnd();
        const char16_t c = text_[at_];
        frame.start = at_;
        // An entry a later equal key replaces, as the reading before found, builds nothing and counts nothing.
        frame.replaced = pass_ == Pass::keptOnly && building_ && replaced_.contains(at_);
        if (frame.replaced) building_ = false;
        const bool wanted = decoding() || pass_ == Pass::marking;
        std::u16string storage;
        std::u16string_view key;
        if (c == '"' || c == '\'') {
            ++at_;
            if (!quoted(c, wanted ? &storage : nullptr, key)) return entriesEnd();
        } else if (isUnquotedCharacter(c)) {
            key = unquoted();
        } else {
            return entriesEnd();
        }
        if (wanted) {
            frame.key = utf8OfUTF16(key);
            if (building_ && !counted(frame.key.size())) stopBuilding();
        }
        if (!skipBlank()) return failed();
        if (text_[at_] == ';') {  // `key;`: the key is its own value
            lastKind_ = Kind::text;
            if (topLevelOnly_ && wanted) {
                lastText_ = frame.key;
            } else if (building_ && counted(keptTextSize(frame.key))) {
                last_ = textValue(frame.key);
            }
            return Got::value;  // the reader stays at the ";" that ends the entry
        }
        if (text_[at_] != '=') return failed();
        ++at_;
        return object(frame.depth + 1);
    }

    Got memberGot(Got got) {
        if (got == Got::failed) return failed();
        auto& frame = frames_.back();
        if (pass_ == Pass::marking) mark(frame);
        if (frame.replaced) {
            frame.replaced = false;
            building_ = !limited_;
        } else if (building_) {
            keep(frame.members, std::move(frame.key), std::move(last_));
        } else if (topLevelOnly_ && frames_.size() == 1) {
            entry(std::move(frame.key));
        }
        if (!at(';')) return failed();
        ++at_;
        return nextKey();
    }

    // No key where one may start: a dictionary's entries end (its "}" due next), and so does a strings file,
    // whatever follows.
    Got entriesEnd() {
        auto& frame = frames_.back();
        if (frame.kind == Frame::Kind::dictionary) {
            if (!at('}')) return failed();
            ++at_;
        }
        lastKind_ = Kind::dictionary;
        if (building_) last_ = Value(std::move(frame.members));
        frames_.pop_back();
        return Got::value;
    }

    Got failed() {
        frames_.pop_back();
        return Got::failed;
    }

    void entry(std::string key) {
        if (!(*limits_.topLevelKeys)(key)) return;
        if (lastKind_ == Kind::text && lastText_.size() <= limits_.maxEntryText)
            entries_.insert_or_assign(std::move(key), textValue(lastText_));
        else
            entries_.erase(key);  // the last value wins, even one that is not kept
    }

    bool counted(std::size_t textBytes) {
        if (budget_.addValues() && budget_.addText(textBytes)) return true;
        stopBuilding();
        return false;
    }
    // A container opened. CoreFoundation's own counter bounds the depth: in a container 512 deep (the top at 0) a
    // value fails, and one without values reads, since CoreFoundation forgets the failure when the container closes.
    bool opened() { return budget_.addValues() && budget_.addContainer(); }
    // An entry built: the last under a key stands, and what it replaces no longer counts.
    void keep(Value::Dictionary& members, std::string key, Value value) {
        const auto [at, inserted] = members.try_emplace(std::move(key), std::move(value));
        if (inserted) return;
        budget_.remove(entryCounts(at->first, at->second));
        at->second = std::move(value);
    }

    // An entry read while marking: the earlier entry of an equal key is marked as replaced.
    void mark(Frame& frame) {
        const auto [at, inserted] = frame.starts.try_emplace(frame.key, frame.start);
        if (inserted) return;
        replaced_.insert(at->second);
        at->second = frame.start;
    }

    // Past a limit: nothing more is built, and the reading goes on only to learn whether the text is a list.
    void stopBuilding() {
        building_ = false;
        limited_ = true;
        last_ = Value();
        for (auto& frame : frames_) {
            frame.elements.clear();
            frame.members.clear();
        }
    }

    std::u16string_view text_;
    std::size_t at_ = 0;
    const ReadLimits& limits_;
    Budget budget_;
    const bool topLevelOnly_;
    bool building_ = false;
    bool limited_ = false;  // a limit was passed
    Pass pass_ = Pass::building;
    std::unordered_set<std::size_t> replaced_;  // where entries that a later equal key replaces start
    std::vector<Frame> frames_;
    Kind lastKind_ = Kind::text;
    Value last_;
    std::string lastText_;
    Value::Dictionary entries_;
};

}  // namespace

Bounded readText(std::string_view bytes, const ReadLimits& limits) {
    // XML and most other bytes that are no list in this form fail at the first value, within their first characters:
    // told from the characters of the first few kilobytes (cut before a byte that may continue a UTF-8 sequence; in
    // UTF-16 and UTF-32 an incomplete last unit is dropped), so that such a list is never converted whole.
    constexpr std::size_t kStart = 4096;
    if (bytes.size() > 2 * kStart) {
        std::size_t cut = kStart;
        while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) --cut;
        const auto start = charactersOf(bytes.substr(0, cut));
        if (start && Reader(*start, limits).failsAtItsStart()) return refused(Refusal::notAList);
    }
    const auto characters = charactersOf(bytes);
    if (!characters || characters->empty()) return refused(Refusal::notAList);
    return Reader(*characters, limits).read();
}

}  // namespace veyra::propertylist
