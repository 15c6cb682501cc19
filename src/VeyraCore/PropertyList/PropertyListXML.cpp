#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "VeyraCore/Support/AsciiCase.hpp"
#include "VeyraCore/Support/Base64.hpp"
#include "VeyraCore/Support/Hex.hpp"
#include "VeyraCore/PropertyList/DeclaredEncoding.hpp"
#include "VeyraCore/PropertyList/PropertyListForms.hpp"
#include "VeyraCore/Support/UTF8Decoding.hpp"

// XML lists as CoreFoundation's own hand-written reader takes them, which is no conforming XML parser:
//   - The encoding is a byte-order mark (UTF-32, UTF-8, UTF-16), else UTF-16 with its first two bytes skipped when
//     either of them is NUL, else the literal `encoding=` in a declaration at byte 0, else UTF-8. A declared
//     encoding other than UTF-8 converts the whole list first; a name not known, or a byte the encoding does not
//     map, refuses it.
//   - Before the first element only white space, comments, processing instructions and DOCTYPEs (one ending at its
//     first ">", refused with an internal subset) may stand; the first element is the list and whatever follows it
//     is never read.
//   - A tag ends at its first ">", quotes or not; its name ends at the first white space; it is empty when "/"
//     stands right before that ">".
//   - Between values stand white space, comments and processing instructions only; in a string or key, text,
//     CDATA sections and the references &lt; &gt; &amp; &apos; &quot; &#N; &#xN; (at most eight digits); no comment
//     or instruction anywhere inside a scalar. Text is kept byte for byte (a CR too), must be UTF-8 (a stray byte
//     0xA9 reads as U+FFFD, as CoreFoundation decodes it), and loses one byte-order mark at its start.
//   - A key stands where a value is due as a string; the plist element may stand anywhere a value does, holds
//     exactly one and adds no level of nesting; a dictionary whose one entry is a number under "CF$UID" is an
//     archiver's UID.
//   - Integers, reals, dates and data are read by CoreFoundation's own scanners, quirks and all (blanks after a
//     sign, a month 13 carried into the next year, characters outside base64 skipped in data).
// Nesting deeper than CoreFoundation reads refuses the list (a plist element adds no level, as it adds none there);
// past one of our limits (values, text, containers, depth, each counted on what the reading keeps: a value a later
// equal key replaces, a plist element and the dictionary of a UID beyond its one value count nothing) nothing more is
// built, and the list is refused for a limit when CoreFoundation reads it and what it keeps passes one, refused as no
// list when it does not.
namespace veyra::propertylist {

namespace {

using Array = PropertyListValue::Array;
using Dictionary = PropertyListValue::Dictionary;

// ---------------------------------------------------------------------------------------------------------------
// Encodings

enum class Encoding { utf8, utf16LE, utf16BE, utf32LE, utf32BE, declared, unknown };

struct Detected {
    Encoding encoding = Encoding::utf8;
    std::size_t skip = 0;
    EncodingNumber declared = 0;  // for a declared encoding
};

bool startsWith(std::string_view bytes, std::string_view start) { return bytes.substr(0, start.size()) == start; }

Detected detectedEncoding(std::string_view bytes) {
    const std::size_t size = bytes.size();
    if (size > 4 && startsWith(bytes, std::string_view("\0\0\xFE\xFF", 4))) return {Encoding::utf32BE, 4};
    if (size > 4 && startsWith(bytes, std::string_view("\xFF\xFE\0\0", 4))) return {Encoding::utf32LE, 4};
    if (size > 3 && startsWith(bytes, "\xEF\xBB\xBF")) return {Encoding::utf8, 3};
    if (size > 2) {
        if (startsWith(bytes, "\xFF\xFE")) return {Encoding::utf16LE, 2};
        if (startsWith(bytes, "\xFE\xFF")) return {Encoding::utf16BE, 2};
        // UTF-16 without a mark, in this machine's order, its first two bytes skipped all the same.
        if (bytes[0] == '\0' || bytes[1] == '\0') return {Encoding::utf16LE, 2};
    }
    if (!startsWith(bytes, "<?xml")) return {};
    std::size_t at = 5;
    while (at < size) {
        const char c = bytes[at];
        if (c == '?' || c == '>') return {};
        ++at;
        if (at + 8 >= size) return {Encoding::unknown};
        if (c == 'e' && bytes.substr(at, 8) == "ncoding=") {
            at += 8;
            break;
        }
    }
    if (at >= size) return {};
    const char quote = bytes[at];
    if (quote != '\'' && quote != '"') return {};
    const auto close = bytes.find(quote, at + 1);
    if (close == std::string_view::npos) return {};
    const auto name = bytes.substr(at + 1, close - at - 1);
    if (name.size() == 5 && asciiLowercased(name) == "utf-8") return {};
    // MacRoman's number is 0, which stands for no encoding here.
    const auto encoding = encodingNamed(name);
    if (!encoding || *encoding == encodings::macRoman) return {Encoding::unknown};
    if (*encoding == encodings::utf8) return {};
    return {Encoding::declared, 0, *encoding};
}

// The list's text as UTF-8, converted as CoreFoundation converts it; absent when it refuses the conversion.
std::optional<std::string> convertedText(std::string_view bytes, const Detected& detected) {
    bytes.remove_prefix(detected.skip);
    std::string text;
    switch (detected.encoding) {
        case Encoding::utf8:
        case Encoding::unknown:
            return std::nullopt;  // read in place, or refused
        case Encoding::declared:
            return convertedFrom(detected.declared, bytes);
        case Encoding::utf16LE:
        case Encoding::utf16BE: {
            // A trailing odd byte is dropped; the UTF-8 ends before the first unpaired surrogate.
            const bool little = detected.encoding == Encoding::utf16LE;
            const auto unit = [&](std::size_t index) {
                const auto a = static_cast<unsigned char>(bytes[2 * index]);
                const auto b = static_cast<unsigned char>(bytes[2 * index + 1]);
                return static_cast<char16_t>(little ? a | b << 8 : a << 8 | b);
            };
            // Converted a few thousand units at a time (a pair never split), so that the text past an unpaired
            // surrogate is never converted.
            const std::size_t count = bytes.size() / 2;
            std::u16string units;
            for (std::size_t from = 0; from < count;) {
                std::size_t to = std::min(count, from + 4096);
                if (to < count && unit(to - 1) >= 0xD800 && unit(to - 1) < 0xDC00) --to;
                units.resize(to - from);
                for (std::size_t index = from; index < to; ++index) units[index - from] = unit(index);
                if (appendUTF16BeforeUnpairedSurrogate(text, units) < units.size()) break;
                from = to;
            }
            return text;
        }
        case Encoding::utf32LE:
        case Encoding::utf32BE: {
            const bool little = detected.encoding == Encoding::utf32LE;
            for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
                char32_t code = 0;
                for (std::size_t i = 0; i < 4; ++i) {
                    const auto byte = static_cast<unsigned char>(bytes[at + (little ? 3 - i : i)]);
                    code = code << 8 | byte;
                }
                if (code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) return std::nullopt;
                appendUTF8(text, code);
            }
            return text;
        }
    }
    return std::nullopt;
}

// False where the first character after white space of a list in UTF-16 or UTF-32 is no "<": whatever it converts to,
// the reader refuses the list there, so it is refused before any of it is converted.
bool startsWithTag(std::string_view bytes, const Detected& detected) {
    std::size_t width = 0;
    bool little = false;
    switch (detected.encoding) {
        case Encoding::utf16LE: width = 2, little = true; break;
        case Encoding::utf16BE: width = 2; break;
        case Encoding::utf32LE: width = 4, little = true; break;
        case Encoding::utf32BE: width = 4; break;
        default: return true;
    }
    for (std::size_t at = detected.skip; at + width <= bytes.size(); at += width) {
        uint32_t unit = 0;
        for (std::size_t i = 0; i < width; ++i)
            unit = unit << 8 | static_cast<unsigned char>(bytes[at + (little ? width - 1 - i : i)]);
        if (unit == ' ' || unit == '\t' || unit == '\n' || unit == '\r') continue;
        return unit == '<';
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Scalars

// White space before an integer's sign and digits, byte by byte, as CoreFoundation tests it.
bool isIntegerBlank(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    if (first < 0x21 || (first > 0x7E && first < 0xA1)) return true;
    if ((first == 0xE2 || first == 0xE3) && text.size() - at >= 3) {
        const unsigned char second = byte(at + 1), third = byte(at + 2);
        if (first == 0xE2 && second == 0x80) return (third >= 80 && third <= 0x8B) || third == 0xAF;
        if (first == 0xE2 && second == 0x81) return third == 0x9F;
        if (first == 0xE3 && second == 0x80 && third == 0x80) return true;
    }
    return false;
}

// White space before a real's number, one UTF-16 code unit at a time.
bool isRealBlank(char32_t c) {
    return c < 0x21 || (c >= 0x7F && c <= 0xA0) || (c >= 0x2000 && c <= 0x200B) || c == 0x3000 || c == 0xFEFF;
}

bool isNumberCharacter(char c) {
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

// A real's text (already a valid string): the words CoreFoundation names, or blanks and a number strtod reads
// whole.
std::optional<double> realNumber(std::string_view text) {
    // No word is longer than "+infinity".
    if (text.size() <= 9) {
        const auto lower = asciiLowercased(text);
        if (lower == "nan") return std::numeric_limits<double>::quiet_NaN();
        if (lower == "+infinity" || lower == "infinity" || lower == "inf" || lower == "+inf")
            return std::numeric_limits<double>::infinity();
        if (lower == "-infinity" || lower == "-inf") return -std::numeric_limits<double>::infinity();
    }
    std::size_t at = 0;
    while (at < text.size()) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {  // a code unit of its own
            if (!isRealBlank(byte)) break;
            ++at;
            continue;
        }
        bool valid = false;
        const std::size_t length = utf8SequenceLength(text, at, valid);
        const auto lead = static_cast<unsigned char>(text[at]);
        char32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        for (std::size_t i = 1; i < length; ++i) code = code << 6 | (static_cast<unsigned char>(text[at + i]) & 0x3F);
        if (!isRealBlank(code)) break;
        at += length;
    }
    const auto number = text.substr(at);
    std::size_t collected = 0;
    while (collected < number.size() && isNumberCharacter(number[collected])) ++collected;
    if (collected == 0 || collected != number.size()) return std::nullopt;
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    const std::string digits(number);
    char* end = nullptr;
    const double value = strtod_l(digits.c_str(), &end, cLocale);
    if (end != digits.c_str() + digits.size()) return std::nullopt;
    return value;
}

int64_t daysFromCivil(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

bool isLeap(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Seconds since 2001 of a date's fields as CoreFoundation's Gregorian arithmetic takes them: a month outside 1 to
// 13 counts as January, 13 as the next January, and days, hours, minutes and seconds past their range carry on.
double referenceSeconds(int32_t year, int month, int day, int hour, int minute, int second) {
    static constexpr int kDaysBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
    const int64_t yearStart = daysFromCivil(year, 1, 1) - daysFromCivil(2001, 1, 1);
    const int64_t before = month >= 1 && month <= 13 ? kDaysBefore[month - 1] + (month > 2 && isLeap(year) ? 1 : 0) : 0;
    const double days = static_cast<double>(yearStart + before + day - 1);
    return 86400.0 * days + (3600.0 * hour + 60.0 * minute + second);
}

// ---------------------------------------------------------------------------------------------------------------
// The reader

enum class Tag : uint8_t { plist, array, dict, key, string, data, date, integer, real, yes, no, unknown };

Tag tagNamed(std::string_view name) {
    static constexpr std::pair<std::string_view, Tag> kNames[] = {
        {"plist", Tag::plist}, {"array", Tag::array},     {"dict", Tag::dict},  {"key", Tag::key},
        {"string", Tag::string}, {"data", Tag::data},     {"date", Tag::date},  {"integer", Tag::integer},
        {"real", Tag::real},   {"true", Tag::yes},        {"false", Tag::no},
    };
    for (const auto& [text, tag] : kNames)
        if (text == name) return tag;
    return Tag::unknown;
}

// What a value read is for.
enum class Role : uint8_t {
    full,   // built whole and counted against the limits
    top,    // read at the top level: built when it is the top dictionary
    entry,  // the value of a wanted top-level key: built when plain (a text short enough, a number, a boolean)
    check,  // read and checked only
};

// CoreFoundation's deepest nesting of arrays and dictionaries whose content it reads.
constexpr int kDeepestContent = 512;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isCSpace(char c) { return isBlank(c) || c == '\v' || c == '\f'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

class XMLReader {
public:
    XMLReader(std::string_view text, const ReadLimits& limits)
        : text_(text), size_(text.size()), limits_(limits), topLevel_(limits.topLevelKeys != nullptr),
          budget_(limits) {}

    Bounded read() {
        std::optional<PropertyListValue> root;
        const bool read = document(root);
        if (failure_ == Refusal::limit) return readPastALimit();
        if (!read || failure_ != Refusal::none) return refused(Refusal::notAList);
        if (topLevel_) return Bounded{.value = root ? std::move(*root) : PropertyListValue()};
        return Bounded{.value = std::move(root), .values = budget_.values(), .textBytes = budget_.textBytes()};
    }

private:
    // Past a limit nothing more is built. The list is read again, checked only, so that a list is refused for a limit
    // only where CoreFoundation reads it; that reading marks what the reading drops once it has read it (the entries a
    // later equal key replaces, the dictionaries that are UIDs), which may have passed a limit only while it was read.
    // Where it marked any, the list is read once more, counting only what it keeps: what it drops is checked only.
    Bounded readPastALimit() {
        restart();
        checkOnly_ = marking_ = true;
        std::optional<PropertyListValue> unused;
        if (!document(unused) || failed()) return refused(Refusal::notAList);
        if (replaced_.empty() && uids_.empty()) return refused(Refusal::limit);
        restart();
        checkOnly_ = marking_ = false;
        keptOnly_ = true;
        std::optional<PropertyListValue> root;
        if (!document(root) || failed()) return refused(failure_ == Refusal::limit ? Refusal::limit : Refusal::notAList);
        return Bounded{.value = std::move(root), .values = budget_.values(), .textBytes = budget_.textBytes()};
    }

    void restart() {
        pos_ = 0;
        depth_ = 0;
        failure_ = Refusal::none;
        openingPlist_ = plistOpened_ = false;
        budget_ = Budget(limits_);
    }

    // A dictionary's entry read: with the mark of where it started (in the marking reading), the earlier entry of an
    // equal key marked as replaced.
    void markEntry(std::unordered_map<std::string, std::size_t>& starts, const std::string& key, std::size_t start) {
        const auto [at, inserted] = starts.try_emplace(key, start);
        if (inserted) return;
        replaced_.insert(at->second);
        at->second = start;
    }

    // An entry built: the last under a key stands, and what it replaces no longer counts.
    void keep(Dictionary& members, std::string key, PropertyListValue value) {
        const auto [at, inserted] = members.try_emplace(std::move(key), std::move(value));
        if (inserted) return;
        budget_.remove(entryCounts(at->first, at->second));
        at->second = std::move(value);
    }

    bool fail(Refusal why = Refusal::notAList) {
        if (failure_ == Refusal::none) failure_ = why;
        return false;
    }
    bool failed() const { return failure_ != Refusal::none; }

    char at(std::size_t index) const { return text_[index]; }
    void skipBlanks() {
        while (pos_ < size_ && isBlank(text_[pos_])) ++pos_;
    }

    // The first ">" from `from` on, or the end: a few bytes by hand, then memchr (so that neither a run of ">" nor
    // a long run without one costs a call a byte).
    std::size_t nextClose(std::size_t from) const {
        for (const std::size_t near = std::min(from + 16, size_); from < near; ++from)
            if (text_[from] == '>') return from;
        if (from >= size_) return size_;
        const void* close = std::memchr(text_.data() + from, '>', size_ - from);
        return close == nullptr ? size_ : static_cast<std::size_t>(static_cast<const char*>(close) - text_.data());
    }

    // To past the first `lead` (ending in ">") that starts at `pos_` or later and is not the last thing in the text.
    bool skipPast(std::string_view lead) {
        const std::size_t before = lead.size() - 1;
        for (std::size_t close = nextClose(pos_ + before); close + 1 < size_; close = nextClose(close + 1)) {
            if (text_.substr(close - before, before) == lead.substr(0, before)) {
                pos_ = close + 1;
                return true;
            }
        }
        return fail();
    }

    // From just past "<!--" (or one byte further), to past the next "-->" that is not the last thing in the text.
    bool skipComment() { return skipPast("-->"); }

    // To past the next "?>" that is not the last thing in the text.
    bool skipInstruction() { return skipPast("?>"); }

    // From just past "<!": "DOCTYPE" and anything up to the first ">"; an internal subset refuses the list.
    bool skipDoctype() {
        if (size_ - pos_ < 7 || text_.substr(pos_, 7) != "DOCTYPE") return fail();
        pos_ += 7;
        for (; pos_ < size_; ++pos_) {
            if (text_[pos_] == '[') return fail();
            if (text_[pos_] == '>') {
                ++pos_;
                return true;
            }
        }
        return fail();
    }

    bool document(std::optional<PropertyListValue>& out) {
        while (pos_ < size_) {
            skipBlanks();
            if (pos_ + 1 >= size_ || at(pos_) != '<') return fail();
            const char next = at(++pos_);
            if (next == '!') {
                ++pos_;
                if (pos_ + 1 < size_ && at(pos_) == '-' && at(pos_ + 1) == '-') {
                    pos_ += 3;  // past "--" and one byte more, as CoreFoundation skips
                    if (!skipComment()) return false;
                } else if (!skipDoctype()) {
                    return false;
                }
            } else if (next == '?') {
                ++pos_;
                if (!skipInstruction()) return false;
            } else {
                return element(nullptr, out, checkOnly_ ? Role::check : topLevel_ ? Role::top : Role::full, 0);
            }
        }
        return fail();
    }

    // The next value among a container's content; false without a failure at its closing tag (left at its "<").
    bool content(bool* isKey, std::optional<PropertyListValue>& out, Role role, int depth) {
        if (depth > kDeepestContent) return fail();
        if (isKey != nullptr) *isKey = false;
        while (pos_ < size_) {
            skipBlanks();
            if (pos_ >= size_ || at(pos_) != '<') return fail();
            if (++pos_ >= size_) return fail();
            switch (at(pos_)) {
                case '?':
                    if (!skipInstruction()) return false;
                    break;
                case '!':
                    if (pos_ + 2 >= size_ || at(pos_ + 1) != '-' || at(pos_ + 2) != '-') return fail();
                    pos_ += 3;
                    if (!skipComment()) return false;
                    break;
                case '/':
                    --pos_;
                    return false;
                default:
                    return element(isKey, out, role, depth);
            }
        }
        return false;
    }

    bool closeTag(std::string_view name) {
        if (size_ - pos_ < name.size() + 3 || at(pos_) != '<' || at(pos_ + 1) != '/') return fail();
        pos_ += 2;
        if (text_.substr(pos_, name.size()) != name) return fail();
        pos_ += name.size();
        skipBlanks();
        if (pos_ >= size_ || at(pos_) != '>') return fail();
        ++pos_;
        return true;
    }

    bool count(uint64_t values) { return budget_.addValues(values) || fail(Refusal::limit); }
    bool countText(uint64_t bytes) { return budget_.addText(bytes) || fail(Refusal::limit); }

    // One more level of nesting, refused for a limit past ours.
    bool deeper() { return ++depth_ <= PropertyListValue::maxDepth || fail(Refusal::limit); }

    bool element(bool* isKey, std::optional<PropertyListValue>& out, Role role, int depth) {
        const bool openingPlist = std::exchange(openingPlist_, false);
        const std::size_t marker = pos_;
        std::size_t nameLength = std::string_view::npos;
        for (; pos_ < size_; ++pos_) {
            const char c = at(pos_);
            if (isBlank(c)) {
                if (nameLength == std::string_view::npos) nameLength = pos_ - marker;
            } else if (c == '>') {
                break;
            }
        }
        if (pos_ >= size_) return fail();
        const bool empty = at(pos_ - 1) == '/';
        if (nameLength == std::string_view::npos) nameLength = pos_ - (empty ? 1 : 0) - marker;
        ++pos_;
        if (nameLength == 0) return fail();
        const Tag tag = tagNamed(text_.substr(marker, nameLength));
        if (tag == Tag::unknown) return fail();
        const bool full = role == Role::full;
        // A plist element is no value of the tree read.
        if (full && tag != Tag::plist && !count(1)) return false;
        lastTag_ = tag;

        switch (tag) {
            case Tag::plist:
                if (empty) return fail();
                // A plist element standing right inside another is only opened here: the outer one reads the run.
                if (openingPlist) {
                    plistOpened_ = true;
                    return true;
                }
                return plist(out, role, depth);
            case Tag::array:
            case Tag::dict: {
                if (full && tag == Tag::dict && keptOnly_ && uids_.contains(marker)) {
                    // A UID, as the reading before found: one value, what it holds checked only.
                    if (!dictionary(out, Role::check, depth + 1)) return false;
                    out = PropertyListValue(PropertyListValue::Other{});
                    lastTag_ = tag;
                    return true;
                }
                if (full && !budget_.addContainer()) return fail(Refusal::limit);
                if (full && !deeper()) return false;
                bool read = true;
                if (empty) {
                    if (full) out = tag == Tag::array ? PropertyListValue(Array{}) : PropertyListValue(Dictionary{});
                    if (role == Role::top && tag == Tag::dict) out = PropertyListValue(Dictionary{});
                } else {
                    read = tag == Tag::array ? array(out, role, depth + 1) : dictionary(out, role, depth + 1);
                    if (read && marking_ && tag == Tag::dict && isUID_) uids_.insert(marker);
                }
                if (full) --depth_;
                lastTag_ = tag;
                return read;
            }
            case Tag::key:
            case Tag::string: {
                std::string text;
                if (!empty && (!stringText(text) || !closeTag(tag == Tag::key ? "key" : "string"))) return false;
                const bool asKey = tag == Tag::key && isKey != nullptr;
                if (full && !countText(asKey ? text.size() : keptTextSize(text))) return false;
                if (asKey) {
                    *isKey = true;
                    key_ = std::move(text);
                } else if (full || (role == Role::entry && text.size() <= limits_.maxEntryText)) {
                    out = textValue(std::move(text));
                }
                lastTag_ = tag;
                return true;
            }
            case Tag::data:
                if (empty) return fail();
                return data(out, full);
            case Tag::date:
                if (empty) return fail();
                return date(out, full);
            case Tag::yes:
            case Tag::no:
                if (!empty && !closeTag(tag == Tag::yes ? "true" : "false")) return fail();
                if (full || role == Role::entry) out = PropertyListValue(tag == Tag::yes);
                return true;
            case Tag::real: {
                if (empty) return fail();
                std::string text;
                if (!stringText(text)) return false;
                const auto number = realNumber(text);
                if (!number || !closeTag("real")) return fail();
                if (full || role == Role::entry) out = PropertyListValue(*number);
                lastTag_ = tag;
                return true;
            }
            case Tag::integer: {
                if (empty) return fail();
                const auto bits = integer();
                if (!bits) return fail();
                if (full || role == Role::entry) out = PropertyListValue(PropertyListValue::Integer{*bits});
                return true;
            }
            case Tag::unknown:
                break;
        }
        return fail();
    }

    // A plist element holds exactly one value and adds no level of nesting. A run of them, each standing right
    // inside the one before, is read here in a loop (so that no run, however long, deepens the reader's own stack),
    // then each is closed in turn, innermost first, with nothing but its one value inside.
    bool plist(std::optional<PropertyListValue>& out, Role role, int depth) {
        std::size_t open = 1;
        std::optional<PropertyListValue> value;
        for (;;) {
            openingPlist_ = true;
            const bool read = content(nullptr, value, role, depth);
            openingPlist_ = false;
            if (!read) return fail();
            if (!std::exchange(plistOpened_, false)) break;
            ++open;
        }
        for (; open > 0; --open) {
            std::optional<PropertyListValue> another;
            if (content(nullptr, another, Role::check, depth)) return fail();
            if (failed() || !closeTag("plist")) return fail();
        }
        out = std::move(value);
        return true;
    }

    bool array(std::optional<PropertyListValue>& out, Role role, int depth) {
        const bool full = role == Role::full;
        Array elements;
        std::optional<PropertyListValue> element;
        while (content(nullptr, element, full ? Role::full : Role::check, depth)) {
            if (full) elements.push_back(std::move(*element));
            element.reset();
        }
        if (failed() || !closeTag("array")) return false;
        if (full) out = PropertyListValue(std::move(elements));
        return true;
    }

    bool dictionary(std::optional<PropertyListValue>& out, Role role, int depth) {
        const bool full = role == Role::full;
        const bool top = role == Role::top;
        Dictionary members;
        // Whether every key read is "CF$UID", and whether its last value is a number: then the dictionary is a UID.
        bool onlyUID = true;
        bool uidIsNumber = false;
        bool gotKey = false;
        std::optional<PropertyListValue> ignored;
        std::unordered_map<std::string, std::size_t> starts;  // where the last entry of each key started
        for (;;) {
            const std::size_t start = pos_;
            // An entry a later equal key replaces, as the reading before found, is checked only.
            const bool build = full && !(keptOnly_ && replaced_.contains(start));
            if (!content(&gotKey, ignored, build ? Role::full : Role::check, depth)) break;
            if (!gotKey) return fail();
            std::string key = std::move(key_);
            const bool wanted = top && (*limits_.topLevelKeys)(key);
            std::optional<PropertyListValue> value;
            if (!content(nullptr, value, build ? Role::full : wanted ? Role::entry : Role::check, depth)) return fail();
            const bool isNumber = lastTag_ == Tag::integer || lastTag_ == Tag::real;
            if (key == "CF$UID") {
                uidIsNumber = isNumber;
            } else {
                onlyUID = false;
            }
            if (marking_) markEntry(starts, key, start);
            if (build) {
                keep(members, std::move(key), std::move(*value));
            } else if (top) {
                // The last value under a key wins, whether it is kept or not.
                if (value) {
                    members.insert_or_assign(std::move(key), std::move(*value));
                } else if (const auto found = members.find(key); found != members.end()) {
                    members.erase(found);
                }
            }
        }
        if (failed() || !closeTag("dict")) return false;
        isUID_ = onlyUID && uidIsNumber;
        if (isUID_) {
            if (full) {
                // One value, where the dictionary, its keys and what they hold were counted.
                Counts read = countsOf(PropertyListValue(std::move(members)));
                read.values -= 1;
                budget_.remove(read);
                out = PropertyListValue(PropertyListValue::Other{});
            }
        } else if (full || top) {
            out = PropertyListValue(std::move(members));
        }
        lastTag_ = Tag::dict;
        return true;
    }

    // A string's text up to the "<" that ends it: text, CDATA sections and references, valid UTF-8, one leading
    // byte-order mark dropped.
    bool stringText(std::string& text) {
        std::size_t mark = pos_;
        // The next "<", and the next "&" before it, each found by memchr (find_first_of would ask it once a byte).
        std::size_t nextTag = std::min(text_.find('<', pos_), size_);
        while (pos_ < size_) {
            if (nextTag < pos_) nextTag = std::min(text_.find('<', pos_), size_);
            // A few bytes by hand first: references may stand side by side.
            const std::size_t near = std::min(nextTag, pos_ + 16);
            while (pos_ < near && text_[pos_] != '&') ++pos_;
            if (pos_ == near && near < nextTag) {
                const auto* amp = static_cast<const char*>(std::memchr(text_.data() + pos_, '&', nextTag - pos_));
                pos_ = amp == nullptr ? nextTag : static_cast<std::size_t>(amp - text_.data());
            }
            if (pos_ == size_) break;
            if (at(pos_) == '<') {
                if (pos_ + 1 >= size_ || at(pos_ + 1) != '!') break;
                text.append(text_.substr(mark, pos_ - mark));
                if (!cdata(text)) return false;
            } else {
                text.append(text_.substr(mark, pos_ - mark));
                if (!reference(text)) return false;
            }
            mark = pos_;
        }
        text.append(text_.substr(mark, pos_ - mark));
        return validText(text);
    }

    // Whether a text is UTF-8 as CoreFoundation decodes it, which takes a stray byte 0xA9 (and no other byte out of
    // place) as U+FFFD; drops one byte-order mark at its start.
    bool validText(std::string& text) {
        bool replaced = false;
        for (std::size_t i = 0; i < text.size();) {
            i += wellFormedUTF8PrefixLength(std::string_view(text).substr(i));
            if (i == text.size()) break;
            bool valid = false;
            const std::size_t length = utf8SequenceLength(text, i, valid);
            if (!valid && (length != 1 || text[i] != '\xA9')) return fail();
            replaced = replaced || !valid;
            i += length;
        }
        if (replaced) {
            std::string decoded;
            decoded.reserve(text.size() + 8);
            for (std::size_t i = 0; i < text.size();) {
                bool valid = false;
                const std::size_t length = utf8SequenceLength(text, i, valid);
                if (valid) {
                    decoded.append(text, i, length);
                } else {
                    decoded += "\xEF\xBF\xBD";
                }
                i += length;
            }
            text = std::move(decoded);
        }
        if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
        return true;
    }

    bool cdata(std::string& text) {
        static constexpr std::string_view kOpen = "<![CDATA[";
        if (size_ - pos_ < kOpen.size() || text_.substr(pos_, kOpen.size()) != kOpen) return fail();
        pos_ += kOpen.size();
        // The first "]]>", found at its ">": memchr finds the next ">", and while more stand near, the bytes after it
        // are stepped through by hand, a byte neither "]" nor ">" (or a ">" that ends none) ending none of the three
        // that could hold it. Neither a run of "]" nor one of ">" costs a call a byte.
        std::size_t end = std::string_view::npos;
        for (std::size_t at = pos_; end == std::string_view::npos;) {
            std::size_t close = text_.find('>', at);
            if (close == std::string_view::npos) break;
            for (std::size_t near = close + 32; close < std::min(near, size_);) {
                const char c = text_[close];
                if (c == ']') {
                    ++close;
                    continue;
                }
                if (c == '>') {
                    if (close >= pos_ + 2 && text_[close - 1] == ']' && text_[close - 2] == ']') {
                        end = close - 2;
                        break;
                    }
                    near = close + 32;
                }
                close += 3;
            }
            at = close;
        }
        if (end == std::string_view::npos) return fail();
        text.append(text_.substr(pos_, end - pos_));
        pos_ = end + 3;
        return true;
    }

    // From "&": one of the five named references, or a character reference of at most eight digits.
    bool reference(std::string& text) {
        ++pos_;
        const std::size_t left = size_ - pos_;
        const auto follows = [&](std::string_view rest) { return text_.substr(pos_, rest.size()) == rest; };
        const auto named = [&](std::string_view rest, char c) {
            if (!follows(rest)) return fail();
            text += c;
            pos_ += rest.size();
            return true;
        };
        if (left < 1) return fail();
        switch (at(pos_)) {
            case 'l':
                return named("lt;", '<');
            case 'g':
                return named("gt;", '>');
            case 'a':
                if (left < 4) return fail();
                return follows("amp;") ? named("amp;", '&') : named("apos;", '\'');
            case 'q':
                return named("quot;", '"');
            case '#': {
                if (left < 4) return fail();
                ++pos_;
                const bool hex = at(pos_) == 'x';
                if (hex) ++pos_;
                uint32_t code = 0;
                for (int read = 1; pos_ < size_; ++read) {
                    const char c = at(pos_++);
                    if (c == ';') {
                        if (code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) return fail();
                        appendUTF8(text, code);
                        return true;
                    }
                    if (read > 8) return fail();
                    const int digit = hex ? hexDigitValue(c) : isDigit(c) ? c - '0' : -1;
                    if (digit < 0) return fail();
                    code = code * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
                }
                return fail();
            }
            default:
                return fail();
        }
    }

    // Base64 up to the next "<": characters outside the alphabet below 0x80 skipped, "=" read as a zero digit
    // that also shortens the group it ends, anything from 0x80 refused; a group left incomplete is dropped.
    bool data(std::optional<PropertyListValue>& out, bool build) {
        static const auto classes = dataClasses();
        std::string bytes;
        unsigned equals = 0, digits = 0;
        uint32_t bits = 0;
        // The data ends at the first "<"; its bytes (three for each four digits at most) are written in place.
        const void* lessThan = std::memchr(text_.data() + pos_, '<', size_ - pos_);
        const std::size_t end = lessThan ? static_cast<const char*>(lessThan) - text_.data() : size_;
        if (build) bytes.resize((end - pos_) / 4 * 3);
        char* write = bytes.data();
        const char* const text = text_.data();  // read through locals, which the bytes written cannot alias
        std::size_t next = pos_;
        for (; next < end; ++next) {
            const uint8_t value = classes[static_cast<unsigned char>(text[next])];
            if (value >= kDataSkipped) {
                if (value == kDataSkipped) {
                    equals = 0;
                    continue;
                }
                if (value == kDataBlank) continue;
                pos_ = next;
                return fail();
            }
            if (value == kDataEquals) {
                ++equals;
            } else {
                equals = 0;
            }
            ++digits;
            bits = bits << 6 | (value & 0x3F);
            if (build && digits % 4 == 0) {
                *write++ = static_cast<char>(bits >> 16 & 0xFF);
                if (equals < 2) *write++ = static_cast<char>(bits >> 8 & 0xFF);
                if (equals < 1) *write++ = static_cast<char>(bits & 0xFF);
            }
        }
        pos_ = next;
        bytes.resize(static_cast<std::size_t>(write - bytes.data()));
        if (!closeTag("data")) return false;
        if (build) {
            if (!countText(bytes.size())) return false;
            out = PropertyListValue(PropertyListValue::Data{std::move(bytes)});
        }
        return true;
    }

    // What each byte is in data: a base64 digit's value, "=" (a zero digit), a character skipped (which ends a run
    // of "="), blank (which does not), or one from 0x80 (refused).
    static constexpr uint8_t kDataEquals = 64, kDataSkipped = 65, kDataBlank = 66, kDataRefused = 67;
    static std::array<uint8_t, 256> dataClasses() {
        std::array<uint8_t, 256> classes{};
        for (unsigned byte = 0; byte < 256; ++byte) {
            const char c = static_cast<char>(byte);
            const int value = base64DigitValue(c);
            classes[byte] = byte >= 0x80   ? kDataRefused
                            : c == '='     ? kDataEquals
                            : isCSpace(c)  ? kDataBlank
                            : value >= 0   ? static_cast<uint8_t>(value)
                                           : kDataSkipped;
        }
        return classes;
    }

    bool twoDigits(int& value) {
        if (pos_ + 2 >= size_) return false;
        const char first = at(pos_), second = at(pos_ + 1);
        pos_ += 2;
        if (!isDigit(first) || !isDigit(second)) return false;
        value = (first - '0') * 10 + (second - '0');
        return true;
    }

    // "YYYY-MM-DDTHH:MM:SSZ", the year of any length and sign, each field read as a number whatever its range.
    bool date(std::optional<PropertyListValue>& out, bool build) {
        const bool negative = pos_ < size_ && at(pos_) == '-';
        if (negative) ++pos_;
        uint32_t year = 0;  // wraps as CoreFoundation's 32 bits do
        for (; pos_ < size_ && isDigit(at(pos_)); ++pos_) year = year * 10 + static_cast<uint32_t>(at(pos_) - '0');
        int month = 0, day = 0, hour = 0, minute = 0, second = 0;
        const auto then = [&](char c) {
            if (pos_ >= size_ || at(pos_) != c) return false;
            ++pos_;
            return true;
        };
        const bool wellFormed = then('-') && twoDigits(month) && then('-') && twoDigits(day) && then('T') &&
                                twoDigits(hour) && then(':') && twoDigits(minute) && then(':') &&
                                twoDigits(second) && then('Z');
        if (!wellFormed || !closeTag("date")) return fail();
        if (!build) return true;
        const auto signedYear = static_cast<int32_t>(negative ? 0u - year : year);
        const double seconds = referenceSeconds(signedYear, month, day, hour, minute, second);
        // A day the clock of this system cannot hold is a value it does not hold, as in a binary list; the list is
        // read on (a later entry of the same key may replace it).
        const auto date = representableDate(seconds + kReferenceDateOffset);
        if (!date) {
            out = PropertyListValue(PropertyListValue::Other{});
            return true;
        }
        // Whole seconds, exactly.
        out = PropertyListValue(Date{std::chrono::duration_cast<Date::duration>(
            std::chrono::seconds(static_cast<int64_t>(seconds + kReferenceDateOffset)))});
        return true;
    }

    // The integer's bits as stored (a negative one in two's complement), read from the raw text up to "<".
    std::optional<uint64_t> integer() {
        const auto skip = [&] {
            while (pos_ < size_ && isIntegerBlank(text_, pos_)) ++pos_;
        };
        skip();
        if (pos_ >= size_ || at(pos_) == '<') return std::nullopt;
        bool negative = false;
        if (at(pos_) == '-' || at(pos_) == '+') {
            negative = at(pos_) == '-';
            ++pos_;
            skip();
        }
        if (pos_ >= size_) return std::nullopt;
        bool hex = false, leadingZero = false;
        if (at(pos_) == '0') {
            if (pos_ + 1 < size_ && (at(pos_ + 1) == 'x' || at(pos_ + 1) == 'X')) {
                ++pos_;
                hex = true;
            } else {
                leadingZero = true;
            }
            ++pos_;
        }
        for (; pos_ < size_ && at(pos_) == '0'; ++pos_) leadingZero = true;
        if (pos_ >= size_) return std::nullopt;
        if (at(pos_) == '<') {
            if (!leadingZero || !closeTag("integer")) return std::nullopt;
            return 0;
        }
        const uint64_t base = hex ? 16 : 10;
        uint64_t value = 0;
        while (at(pos_) != '<') {
            const int digit = hexDigitValue(at(pos_));
            if (digit < 0 || (!hex && digit > 9)) return std::nullopt;
            if (UINT64_MAX / base < value) return std::nullopt;
            value *= base;
            if (UINT64_MAX - static_cast<uint64_t>(digit) < value) return std::nullopt;
            value += static_cast<uint64_t>(digit);
            if (negative && value > uint64_t{1} << 63) return std::nullopt;
            if (++pos_ >= size_) return std::nullopt;
        }
        if (!closeTag("integer")) return std::nullopt;
        return negative ? uint64_t{0} - value : value;
    }

    std::string_view text_;
    std::size_t size_;
    const ReadLimits& limits_;
    const bool topLevel_;
    Budget budget_;
    std::size_t pos_ = 0;
    Refusal failure_ = Refusal::none;
    int depth_ = 0;
    bool checkOnly_ = false;     // nothing is built or counted
    bool marking_ = false;       // what the reading drops once read is marked (`replaced_`, `uids_`)
    bool keptOnly_ = false;      // what was marked is checked only, and counts nothing
    bool isUID_ = false;         // the dictionary read last is a UID
    std::unordered_set<std::size_t> replaced_;  // where entries that a later equal key replaces start
    std::unordered_set<std::size_t> uids_;      // where the names of dictionaries that are UIDs start
    bool openingPlist_ = false;  // the next element read, when a plist element, is only opened
    bool plistOpened_ = false;   // it was
    std::string key_;          // the text of the key read last
    Tag lastTag_ = Tag::unknown;  // the kind of the value read last (through plist elements)
};

}  // namespace

Bounded readXML(std::string_view bytes, const ReadLimits& limits) {
    const auto detected = detectedEncoding(bytes);
    if (detected.encoding == Encoding::unknown) return refused(Refusal::notAList);
    if (detected.encoding == Encoding::utf8) {
        const auto text = bytes.substr(detected.skip);
        if (text.empty()) return refused(Refusal::notAList);
        return XMLReader(text, limits).read();
    }
    if (!startsWithTag(bytes, detected)) return refused(Refusal::notAList);
    const auto text = convertedText(bytes, detected);
    if (!text || text->empty()) return refused(Refusal::notAList);
    return XMLReader(*text, limits).read();
}

}  // namespace veyra::propertylist
