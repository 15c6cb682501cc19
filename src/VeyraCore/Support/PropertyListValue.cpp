#include "VeyraCore/Support/PropertyListValue.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <plist/plist.h>
#include <unordered_map>

#include "VeyraCore/Support/AtomicFile.hpp"
#include "VeyraCore/Support/UUID.hpp"

namespace veyra {

namespace {

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistHandle = std::unique_ptr<void, PlistFree>;

// ---- Binary lists: checked and made harmless before the library parses them. ----
//
// The library builds its tree recursively and copies an object once for every reference to it, so a small list
// whose objects refer to each other twice over, level after level, grows without end, and a deep one overflows the
// stack. Its checks also stop the process on a string holding NUL. The layout is therefore walked here first.

constexpr std::size_t kTrailerSize = 32;
// A one-byte archiver UID: what a string holding NUL is turned into (its first content byte becomes the UID's).
constexpr unsigned char kUIDMarker = 0x80;
// Values a binary list may make the library build (each copy of a shared object counted), and container tags an
// XML list may hold (the library's XML reader also nests recursively). A binary list holds no more values than it
// has bytes either: each value but the top one is a reference of a byte or more, unless objects are shared over and
// over, which no writer does with containers; a few hundred KiB would otherwise cost seconds.
constexpr uint64_t kMaxBinaryNodes = uint64_t{1} << 20;
// Bytes of strings and data a binary list may make the library build, each copy of a shared object counted: twice
// what the largest list read holds in all. One long string referred to a few thousand times would otherwise take
// gigabytes from a list of a few hundred KiB.
constexpr uint64_t kMaxBinaryTextBytes = 2 * uint64_t{kPropertyListReadCap};
constexpr std::size_t kMaxXMLContainers = 16384;

std::optional<uint64_t> bigEndian(std::string_view bytes, uint64_t at, uint64_t width) {
    if (width == 0 || width > 8 || at > bytes.size() || bytes.size() - at < width) return std::nullopt;
    uint64_t value = 0;
    for (uint64_t i = 0; i < width; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The first byte after an object's marker and the count its low half gives (characters of a string, entries of
// a container); a count of 15 or more follows the marker as an integer object (0x1n and 2^n bytes).
std::optional<std::pair<uint64_t, uint64_t>> countAfterMarker(std::string_view bytes, uint64_t marker) {
    const auto low = static_cast<unsigned char>(bytes[marker]) & 0x0F;
    if (low != 0x0F) return std::pair{marker + 1, static_cast<uint64_t>(low)};
    if (marker + 1 >= bytes.size()) return std::nullopt;
    const auto lengthMarker = static_cast<unsigned char>(bytes[marker + 1]);
    if ((lengthMarker & 0xF0) != 0x10 || (lengthMarker & 0x0F) > 3) return std::nullopt;
    const uint64_t width = uint64_t{1} << (lengthMarker & 0x0F);
    const auto count = bigEndian(bytes, marker + 2, width);
    if (!count) return std::nullopt;
    return std::pair{marker + 2 + width, *count};
}

// The index of the first NUL character of a string's content; nothing when it holds none.
std::optional<uint64_t> firstNUL(std::string_view bytes, uint64_t start, uint64_t characters, bool wide) {
    const uint64_t available = start <= bytes.size() ? bytes.size() - start : 0;
    const uint64_t width = wide ? 2 : 1;
    if (characters > available / width) return std::nullopt;  // the library cannot read it either
    if (!wide) {
        const void* found = std::memchr(bytes.data() + start, 0, static_cast<std::size_t>(characters));
        if (found == nullptr) return std::nullopt;
        return static_cast<uint64_t>(static_cast<const char*>(found) - (bytes.data() + start));
    }
    for (uint64_t i = 0; i < characters; ++i) {
        if (bytes[start + 2 * i] == 0 && bytes[start + 2 * i + 1] == 0) return i;
    }
    return std::nullopt;
}

using Refusal = PropertyListValue::Bounded::Refusal;

class BinaryList {
public:
    // `maxValues` and `maxTextBytes`: what the tree may hold once expanded, each copy of a shared object counted.
    BinaryList(std::string& bytes, uint64_t maxValues, uint64_t maxTextBytes)
        : bytes_(bytes), maxValues_(std::min(maxValues, kMaxBinaryNodes)), maxTextBytes_(maxTextBytes) {}

    // Reads the trailer; false when it cannot be made sense of (the library could not read the list either).
    bool readTrailer() {
        if (bytes_.size() < 8 + kTrailerSize) return false;
        end_ = bytes_.size() - kTrailerSize;
        const std::string_view view(bytes_);
        offsetWidth_ = static_cast<unsigned char>(bytes_[end_ + 6]);
        refWidth_ = static_cast<unsigned char>(bytes_[end_ + 7]);
        const auto count = bigEndian(view, end_ + 8, 8);
        const auto top = bigEndian(view, end_ + 16, 8);
        const auto table = bigEndian(view, end_ + 24, 8);
        if (offsetWidth_ < 1 || offsetWidth_ > 8 || refWidth_ < 1 || refWidth_ > 8) return false;
        if (!count || !top || !table || *table > end_ || *count > (end_ - *table) / offsetWidth_) return false;
        objectCount_ = *count;
        top_ = *top;
        table_ = *table;
        return true;
    }

    // Why the tree the library would build from the top object is refused: past the depth limit or the limits on
    // values and text, or no property list (on a circle or a reference to no object); `none` when it is bounded.
    Refusal measureTree() {
        refusal_ = Refusal::none;
        measure(top_, 0);
        return refusal_;
    }

    // Finds every string object (ASCII or UTF-16) that holds a NUL character; true when there is one.
    bool findStringsHoldingNUL() {
        for (uint64_t index = 0; index < objectCount_; ++index) {
            const auto at = offsetOf(index);
            if (!at) continue;  // an object the library cannot reach either
            const auto type = static_cast<unsigned char>(bytes_[*at]) & 0xF0;
            if (type != 0x50 && type != 0x60) continue;
            const auto extent = countAfterMarker(bytes_, *at);
            const auto before = extent ? firstNUL(bytes_, extent->first, extent->second, type == 0x60) : std::nullopt;
            if (before) holdingNUL_.emplace(index, HoldingNUL{.at = *at, .before = *before});
        }
        return !holdingNUL_.empty();
    }

    // Whether one of them is a key of a dictionary in the measured tree: the library cannot tell such a key safely.
    bool aKeyHoldsNUL() const {
        for (const auto& [index, measured] : measured_) {
            const auto at = offsetOf(index);
            if (!at || (static_cast<unsigned char>(bytes_[*at]) & 0xF0) != 0xD0) continue;
            const auto extent = countAfterMarker(bytes_, *at);
            for (uint64_t i = 0; extent && i < extent->second; ++i) {
                const auto key = bigEndian(bytes_, extent->first + i * refWidth_, refWidth_);
                if (key && holdingNUL_.contains(*key)) return true;
            }
        }
        return false;
    }

    // Turns every string found holding NUL into a UID (its content follows its marker, so the UID's one byte is
    // there): as a value it then reads as something other than text. `cut` becomes a copy of the list in which each
    // one is shortened to the characters before its first NUL.
    void neutraliseStringsHoldingNUL(std::string& cut) {
        cut = bytes_;
        for (const auto& [index, found] : holdingNUL_) {
            const auto [at, before] = found;
            // Read from the copy: two indexes may name one object, and it is cut the same way again.
            const auto marker = static_cast<unsigned char>(cut[at]);
            if ((marker & 0x0F) != 0x0F) {
                cut[at] = static_cast<char>((marker & 0xF0) | before);  // fewer than 15 characters before it
            } else {
                // The count follows as an integer object; the shorter one is written in its width.
                const uint64_t width = uint64_t{1} << (static_cast<unsigned char>(cut[at + 1]) & 0x0F);
                for (uint64_t i = 0; i < width; ++i)
                    cut[at + 2 + i] = static_cast<char>(before >> (8 * (width - 1 - i)) & 0xFF);
            }
            bytes_[at] = static_cast<char>(kUIDMarker);
        }
    }

private:
    struct Measured {
        uint64_t nodes = 0;  // values in the tree, each copy of a shared object counted
        uint64_t bytes = 0;  // bytes of its strings and data as stored, each copy counted
        int height = 0;      // containers on its deepest path
        bool done = false;   // false while its own members are being measured
    };
    struct HoldingNUL {
        uint64_t at;      // where the string object lies
        uint64_t before;  // characters before its first NUL
    };

    std::optional<uint64_t> offsetOf(uint64_t index) const {
        if (index >= objectCount_) return std::nullopt;
        const auto offset = bigEndian(bytes_, table_ + index * offsetWidth_, offsetWidth_);
        if (!offset || *offset >= end_) return std::nullopt;
        return offset;
    }

    // Nothing, for the reason given.
    std::optional<Measured> refused(Refusal why) {
        refusal_ = why;
        return std::nullopt;
    }

    // The tree of object `index`, which lies below `depth` containers; nothing past a limit, on a circle or on a
    // reference to no object. The container and references that pass a limit are seen before any of their members
    // is measured, so a list past one is given up at little cost.
    std::optional<Measured> measure(uint64_t index, int depth) {
        if (const auto found = measured_.find(index); found != measured_.end()) {
            if (!found->second.done) return refused(Refusal::notAList);
            if (depth + found->second.height > PropertyListValue::maxDepth) return refused(Refusal::limit);
            return found->second;
        }
        const auto at = offsetOf(index);
        if (!at) return refused(Refusal::notAList);
        const auto type = static_cast<unsigned char>(bytes_[*at]) & 0xF0;
        if (type == 0x40 || type == 0x50 || type == 0x60) {
            const auto extent = countAfterMarker(bytes_, *at);
            const uint64_t width = type == 0x60 ? 2 : 1;  // UTF-16 code units
            if (!extent || extent->first > bytes_.size() || extent->second > (bytes_.size() - extent->first) / width)
                return refused(Refusal::notAList);
            const uint64_t stored = extent->second * width;
            if (stored > maxTextBytes_) return refused(Refusal::limit);
            return Measured{.nodes = 1, .bytes = stored, .height = 0, .done = true};
        }
        if (type != 0xA0 && type != 0xC0 && type != 0xD0) return Measured{.nodes = 1, .height = 0, .done = true};
        if (depth >= PropertyListValue::maxDepth) return refused(Refusal::limit);
        const auto extent = countAfterMarker(bytes_, *at);
        if (!extent) return refused(Refusal::notAList);
        const uint64_t references = type == 0xD0 ? extent->second * 2 : extent->second;
        if (extent->first > end_ || references > (end_ - extent->first) / refWidth_) return refused(Refusal::notAList);
        if (references >= maxValues_) return refused(Refusal::limit);  // with the container itself, one more
        measured_[index] = Measured{};
        Measured result{.nodes = 1, .height = 1, .done = true};
        for (uint64_t i = 0; i < references; ++i) {
            const auto child = bigEndian(bytes_, extent->first + i * refWidth_, refWidth_);
            if (!child) return refused(Refusal::notAList);
            const auto inner = measure(*child, depth + 1);
            if (!inner) return std::nullopt;
            result.nodes += inner->nodes;
            result.bytes += inner->bytes;
            result.height = std::max(result.height, 1 + inner->height);
            if (result.nodes > maxValues_ || result.bytes > maxTextBytes_) return refused(Refusal::limit);
        }
        measured_[index] = result;
        return result;
    }

    std::string& bytes_;
    uint64_t maxValues_;
    uint64_t maxTextBytes_;
    Refusal refusal_ = Refusal::none;
    uint64_t end_ = 0, offsetWidth_ = 0, refWidth_ = 0, objectCount_ = 0, top_ = 0, table_ = 0;
    std::unordered_map<uint64_t, Measured> measured_;
    std::unordered_map<uint64_t, HoldingNUL> holdingNUL_;  // by object index
};

// What a look at an XML list's tags finds.
enum class XMLTags { bounded, tooDeep, pastLimit };

// Whether an XML list holds few enough array and dictionary tags for the library's recursive reader and no more
// elements than the caller's value limit. Every array and dictionary tag is counted, also in comments, in any letter
// case and after any white space, so no way of writing one hides it; and every element begins with a "<" followed by
// neither "/" nor "?" nor "!", so counting those (a "<" in a comment or a text too) counts every element.
XMLTags xmlTagsOf(std::string_view bytes, std::size_t maxValues) {
    const auto startsWith = [&](std::size_t at, std::string_view name) {
        if (bytes.size() - at < name.size()) return false;
        for (std::size_t i = 0; i < name.size(); ++i) {
            if ((bytes[at + i] | 0x20) != name[i]) return false;
        }
        return true;
    };
    std::size_t containers = 0;
    std::size_t elements = 0;
    for (std::size_t at = bytes.find('<'); at != std::string_view::npos; at = bytes.find('<', at + 1)) {
        if (at + 1 < bytes.size() && bytes[at + 1] != '/' && bytes[at + 1] != '?' && bytes[at + 1] != '!' &&
            ++elements > maxValues) {
            return XMLTags::pastLimit;
        }
        std::size_t name = at + 1;
        while (name < bytes.size() && (bytes[name] == ' ' || (bytes[name] >= '\t' && bytes[name] <= '\r'))) ++name;
        if ((startsWith(name, "array") || startsWith(name, "dict")) && ++containers > kMaxXMLContainers)
            return XMLTags::tooDeep;
    }
    return XMLTags::bounded;
}

// ---- XML lists: entity and character references are decoded before the library parses them. ----
//
// The library decodes the references of a string's or a key's text ("&amp;", "&#x41;") by moving the rest of the text
// for each one, so that a text of them costs time in the square of its length (8 MiB of "&amp;" take minutes). Each
// such text that holds a "&" is therefore decoded here in one pass, exactly as the library decodes it, quirks and
// refusals alike, and handed to the library as CDATA, whose text it takes as it stands; a text it would refuse becomes
// one it refuses at once. Which texts are a string's or a key's is found by scanning the list step by step as the
// library does, so that the library meets every other byte where it met it before: a comment, a CDATA section, a
// processing instruction, the DOCTYPE (with the entities it declares, which neither expands), an attribute and the
// text of any other element stay as they are. Where the scan meets what the library stops at, the rest is left too.

// What the library makes of one reference, the text between "&" and ";" (never empty), appended to `out`; false where
// it refuses the reference. Its quirks are kept: a name is matched by its beginning ("&ampxyz;" is "&"), and a
// number is read by strtoull, white space and sign before it and a "0x" after "&#x" included.
bool appendReference(std::string_view name, std::string& out) {
    if (name.starts_with("amp")) {
        out += '&';
    } else if (name.starts_with("apos")) {
        out += '\'';
    } else if (name.starts_with("quot")) {
        out += '"';
    } else if (name.starts_with("lt")) {
        out += '<';
    } else if (name.starts_with("gt")) {
        out += '>';
    } else if (name[0] == '#') {
        if (name.size() > 8) return false;
        const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
        if (name.size() < (hex ? 3u : 2u)) return false;
        const auto digits = name.substr(hex ? 2 : 1);
        const auto digit = [&](char c) {
            return (c >= '0' && c <= '9') || (hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f');
        };
        uint64_t value = 0;
        if (std::all_of(digits.begin(), digits.end(), digit)) {
            // Digits alone (seven at most): what strtoull makes of them, without its cost.
            for (const char c : digits) value = value * (hex ? 16 : 10) + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        } else {
            // White space, a sign, "0x" or anything else: strtoull's reading, as the library's.
            char reference[16] = {};
            std::memcpy(reference, name.data(), name.size());
            reference[name.size()] = ';';
            char* end = nullptr;
            value = std::strtoull(reference + (hex ? 2 : 1), &end, hex ? 16 : 10);
            if (end != reference + name.size()) return false;
        }
        if (value == 0 || value > 0x10FFFF) return false;
        // UTF-8 as the library writes it (a surrogate too).
        if (value >= 0x10000) {
            out += static_cast<char>(0xF0 + ((value >> 18) & 0x7));
            out += static_cast<char>(0x80 + ((value >> 12) & 0x3F));
            out += static_cast<char>(0x80 + ((value >> 6) & 0x3F));
            out += static_cast<char>(0x80 + (value & 0x3F));
        } else if (value >= 0x800) {
            out += static_cast<char>(0xE0 + ((value >> 12) & 0xF));
            out += static_cast<char>(0x80 + ((value >> 6) & 0x3F));
            out += static_cast<char>(0x80 + (value & 0x3F));
        } else if (value >= 0x80) {
            out += static_cast<char>(0xC0 + ((value >> 6) & 0x1F));
            out += static_cast<char>(0x80 + (value & 0x3F));
        } else {
            out += static_cast<char>(value);
        }
    } else {
        return false;
    }
    return true;
}

// What the library makes of one stretch of a string's or key's text (between its tags, comments and CDATA sections),
// appended to `out`; false where it refuses the stretch. A reference runs from "&" to the next ";" wherever that is,
// and a "&" that is the stretch's last byte stays as it is.
bool appendDecoded(std::string_view text, std::string& out) {
    const std::size_t size = text.size();
    std::size_t at = 0;
    while (size > 1 && at < size - 1) {
        std::size_t reference = at;
        if (text[at] != '&') {  // references often follow one another: no search for those
            const auto found = text.substr(0, size - 1).find('&', at);
            if (found == std::string_view::npos) break;
            out.append(text.substr(at, found - at));
            reference = found;
        }
        std::size_t semicolon = reference + 1;
        while (semicolon < size && text[semicolon] != ';') ++semicolon;
        if (semicolon == size || semicolon == reference + 1) return false;
        if (!appendReference(text.substr(reference + 1, semicolon - reference - 1), out)) return false;
        at = semicolon + 1;
    }
    out.append(text.substr(std::min(at, size)));
    return true;
}

// `text` as CDATA sections: the text of each is taken as it stands, and one ends before each "]]>" it holds.
void appendAsCDATA(std::string_view text, std::string& out) {
    out += "<![CDATA[";
    for (std::size_t end = text.find("]]>"); end != std::string_view::npos; end = text.find("]]>")) {
        out.append(text.substr(0, end + 2));
        out += "]]><![CDATA[";
        text.remove_prefix(end + 2);
    }
    out.append(text);
    out += "]]>";
}

// An XML list scanned as the library scans it, with the text of each string and key that holds a "&" outside CDATA
// decoded (see above). Its steps are the library's, named after them.
class XMLReferences {
public:
    explicit XMLReferences(std::string_view bytes) : bytes_(bytes), end_(bytes.size()) {}

    // The list as the library is to read it, the same but for those texts, into `out`; false when it holds none.
    bool decodeInto(std::string& out) {
        out_ = &out;
        scanNodes();
        if (copied_ == 0) return false;
        out.append(bytes_.substr(copied_));
        return true;
    }

private:
    struct Part {
        std::size_t begin, length;
        bool cdata;
    };
    bool at(std::size_t where, std::string_view text) const { return bytes_.substr(where, text.size()) == text; }
    static bool whiteSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    void skipWhiteSpace() {
        while (pos_ < end_ && whiteSpace(bytes_[pos_])) ++pos_;
    }
    void findChar(char c) {
        const auto found = bytes_.find(c, pos_);
        pos_ = found == std::string_view::npos ? end_ : found;
    }
    // Past a quoted text, on its closing quote; false when there is none.
    bool skipQuoted() {
        ++pos_;
        findChar('"');
        return pos_ < end_;
    }
    void findText(std::string_view text, bool skipQuotes) {
        while (pos_ + text.size() < end_) {
            if (at(pos_, text)) break;
            if (skipQuotes && bytes_[pos_] == '"' && !skipQuoted()) return;
            ++pos_;
        }
    }
    void findNext(std::string_view chars, bool skipQuotes) {
        while (pos_ < end_) {
            if (skipQuotes && bytes_[pos_] == '"' && !skipQuoted()) return;
            if (chars.find(bytes_[pos_]) != std::string_view::npos) return;
            ++pos_;
        }
    }

    // The text of an element up to its end tag, in parts, and past that tag; false where the library stops.
    bool textParts(std::string_view tag, bool skipSpace, std::vector<Part>& parts, std::size_t& textEnd) {
        if (skipSpace) skipWhiteSpace();
        std::size_t p = 0, q = 0;
        for (;;) {
            p = pos_;
            findChar('<');
            if (pos_ >= end_) return false;
            q = pos_;
            if (++pos_ >= end_) return false;
            if (bytes_[pos_] == '/') break;
            if (bytes_[pos_] != '!') return false;
            if (++pos_ + 1 >= end_) return false;
            if (bytes_[pos_] == '-' && bytes_[pos_ + 1] == '-') {
                parts.push_back({p, q - p, false});
                pos_ += 2;
                findText("-->", false);
                if (pos_ + 3 > end_ || !at(pos_, "-->")) return false;
                pos_ += 3;
            } else if (bytes_[pos_] == '[') {
                if (++pos_ + 8 >= end_ || !at(pos_, "CDATA[")) return false;
                if (q > p) parts.push_back({p, q - p, false});
                pos_ += 6;
                p = pos_;
                findText("]]>", false);
                if (pos_ + 3 > end_ || !at(pos_, "]]>")) return false;
                parts.push_back({p, pos_ - p, true});
                pos_ += 3;
            } else {
                return false;
            }
        }
        ++pos_;
        if (pos_ + tag.size() >= end_ || !at(pos_, tag)) return false;
        pos_ += tag.size();
        skipWhiteSpace();
        if (pos_ >= end_ || bytes_[pos_] != '>') return false;
        ++pos_;
        if (q > p) parts.push_back({p, q - p, false});
        textEnd = q;
        return true;
    }

    // A string's or key's text from `begin` to `textEnd`, in `parts`: written decoded as CDATA when a part outside
    // CDATA holds a "&", or as a reference the library refuses where it refuses one.
    void decodeText(std::size_t begin, std::size_t textEnd, const std::vector<Part>& parts) {
        const bool referring = std::any_of(parts.begin(), parts.end(), [&](const Part& part) {
            return !part.cdata && bytes_.substr(part.begin, part.length).find('&') != std::string_view::npos;
        });
        if (!referring) return;
        std::string& out = *out_;
        if (copied_ == 0) out.reserve(bytes_.size() + 64);
        out.append(bytes_.substr(copied_, begin - copied_));
        copied_ = textEnd;
        const std::size_t start = out.size();
        out += "<![CDATA[";
        for (const auto& part : parts) {
            const auto text = bytes_.substr(part.begin, part.length);
            if (part.cdata) {
                out.append(text);
            } else if (!appendDecoded(text, out)) {
                out.resize(start);
                out += "&;";  // an empty reference, which the library refuses
                return;
            }
        }
        if (out.find("]]>", start) == std::string::npos) {
            out += "]]>";
        } else {
            // A "]]>" of the text would end the section: written again in sections that end before each one.
            const std::string text = out.substr(start + std::string_view("<![CDATA[").size());
            out.resize(start);
            appendAsCDATA(text, out);
        }
    }

    // Up to where the library stops reading or would stop with an error.
    void scanNodes() {
        while (pos_ < end_) {
            skipWhiteSpace();
            if (pos_ >= end_ || bytes_[pos_] != '<' || ++pos_ >= end_) return;
            if (bytes_[pos_] == '?') {
                findText("?>", true);
                if (pos_ + 2 > end_ || !at(pos_, "?>")) return;
                pos_ += 2;
            } else if (bytes_[pos_] == '!') {
                if (end_ - pos_ > 3 && at(pos_, "!--")) {
                    pos_ += 3;
                    findText("-->", false);
                    if (pos_ + 3 > end_ || !at(pos_, "-->")) return;
                    pos_ += 3;
                } else if (end_ - pos_ > 8 && at(pos_, "!DOCTYPE")) {
                    pos_ += 8;
                    bool embedded = false;
                    while (pos_ < end_) {
                        findNext(" \t\r\n[>", true);
                        if (pos_ >= end_) return;
                        if (bytes_[pos_] == '[') {
                            embedded = true;
                            break;
                        }
                        if (bytes_[pos_] == '>') {
                            ++pos_;
                            break;
                        }
                        skipWhiteSpace();
                    }
                    if (embedded) {
                        findText("]>", true);
                        if (pos_ + 2 > end_ || !at(pos_, "]>")) return;
                        pos_ += 2;
                    }
                } else {
                    return;
                }
            } else if (!scanTag()) {
                return;
            }
        }
    }

    // One tag and, for an element that has a text, its text and end tag; false where the library stops.
    bool scanTag() {
        const std::size_t p = pos_;
        findNext(" \r\n\t<>", false);
        if (pos_ >= end_) return false;
        const std::string_view fullTag = bytes_.substr(p, pos_ - p);
        std::string_view tag = fullTag;
        if (bytes_[pos_] != '>') findNext("<>", true);
        if (pos_ >= end_ || bytes_[pos_] != '>') return false;
        const bool empty = bytes_[pos_ - 1] == '/';
        if (empty && pos_ - p - 1 < tag.size()) tag = tag.substr(0, pos_ - p - 1);
        ++pos_;
        if (tag == "plist" || tag == "/plist" || tag == "dict" || tag == "array" || tag.starts_with('/')) return true;
        const bool text = tag == "string" || tag == "key";
        if (!text && tag != "integer" && tag != "real" && tag != "true" && tag != "false" && tag != "data" &&
            tag != "date") {
            return false;
        }
        if (empty) return true;
        const std::size_t begin = pos_;
        parts_.clear();
        std::size_t textEnd = 0;
        if (!textParts(fullTag, !text, parts_, textEnd)) return false;
        if (text) decodeText(begin, textEnd, parts_);
        return true;
    }

    std::string_view bytes_;
    std::size_t end_;
    std::size_t pos_ = 0;
    std::string* out_ = nullptr;
    std::size_t copied_ = 0;   // bytes of the list written to `out_` so far
    std::vector<Part> parts_;  // of the text being scanned
};

// ---- XML lists: NUL bytes are replaced before the library parses them. ----
//
// The library keeps an XML string's length but copies its text only up to a NUL byte, and cuts a key short at one.
// Each NUL byte is therefore replaced by a marker text that the list does not hold otherwise; a string that holds
// the marker afterwards held NUL. The marker is random, so it may stand only where the library keeps the text as it
// is: a list with a NUL byte anywhere else (in a key, in data, a number or a date, whose text the library decodes, in
// a tag) is unreadable.

// NUL bytes an XML list may hold (the format forbids the character; a handful is already hostile).
constexpr std::size_t kMaxXMLNULs = 1024;

// Whether every NUL byte of an XML list lies in the text of a string: right after a "<string>" tag, with no other
// markup before the "</string>" after it. A list that holds NUL and a comment or a CDATA section fails too, so that
// no such tag within one (in data, say) passes for a string's.
bool nulsOnlyInStringText(std::string_view bytes) {
    if (bytes.find("<!--") != std::string_view::npos || bytes.find("<![") != std::string_view::npos) return false;
    std::size_t open = std::string_view::npos;  // the last "<" before the NUL byte
    std::size_t close = 0;                      // the first "<" after it
    std::size_t previous = 0;                   // the NUL byte before it, or the start
    for (std::size_t at = bytes.find('\0'); at != std::string_view::npos; at = bytes.find('\0', at + 1)) {
        // Each stretch of the list is searched once, however many NUL bytes one text holds.
        if (const auto found = bytes.substr(previous, at - previous).rfind('<'); found != std::string_view::npos)
            open = previous + found;
        if (close <= at) close = bytes.find('<', at);
        if (open == std::string_view::npos || close == std::string_view::npos ||
            bytes.substr(open, 8) != "<string>" || bytes.substr(close, 9) != "</string>") {
            return false;
        }
        previous = at;
    }
    return true;
}

// A text of letters, digits and hyphens that does not occur in `bytes`; random, so that no list can be made to
// hold the candidates in advance.
std::string markerNotIn(std::string_view bytes) {
    for (;;) {
        std::string marker = "NUL-" + UUID::random().uuidString();
        if (bytes.find(marker) == std::string_view::npos) return marker;
    }
}

std::string replacingNUL(std::string_view bytes, const std::string& marker) {
    std::string result;
    result.reserve(bytes.size() + marker.size() * 4);
    for (const char c : bytes) {
        if (c == '\0')
            result += marker;
        else
            result += c;
    }
    return result;
}

// ---- Walking the parsed tree. ----

template <class Visit>
void forEachDictionaryValue(plist_t dictionary, Visit visit) {
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(dictionary, &iterator);
    if (iterator == nullptr) return;
    for (;;) {
        plist_t value = nullptr;
        plist_dict_next_item(dictionary, iterator, nullptr, &value);  // never the key's text here
        if (value == nullptr) break;
        visit(value);
    }
    std::free(iterator);
}

template <class Visit>
void forEachArrayElement(plist_t array, Visit visit) {
    plist_array_iter iterator = nullptr;
    plist_array_new_iter(array, &iterator);
    if (iterator == nullptr) return;
    for (;;) {
        plist_t element = nullptr;
        plist_array_next_item(array, iterator, &element);
        if (element == nullptr) break;
        visit(element);
    }
    std::free(iterator);
}

// Whether the containers nest no deeper than the limit below `node`, which lies below `depth` containers.
bool nestsWithinLimit(plist_t node, int depth) {
    const auto type = plist_get_node_type(node);
    if (type != PLIST_DICT && type != PLIST_ARRAY) return true;
    if (depth >= PropertyListValue::maxDepth) return false;
    bool fine = true;
    auto visit = [&](plist_t child) { fine = fine && nestsWithinLimit(child, depth + 1); };
    if (type == PLIST_DICT)
        forEachDictionaryValue(node, visit);
    else
        forEachArrayElement(node, visit);
    return fine;
}

// Turns the library's tree into plain values. Only runs once no text the library holds can contain a NUL byte:
// the library stops the process when asked for such a key.
class Converter {
public:
    explicit Converter(std::string marker) : marker_(std::move(marker)) {}

    // Absent when a key held NUL. `twin` is the same list read with each string that holds NUL cut short before
    // it (binary lists; none for XML, whose strings keep a marker where NUL stood).
    std::optional<PropertyListValue> convert(plist_t node, plist_t twin) {
        auto value = convertNode(node, twin);
        if (keyHeldNUL_) return std::nullopt;
        return value;
    }

    // What the values converted so far hold: values (each key counted) and bytes of text and data.
    std::size_t values() const { return values_; }
    std::size_t textBytes() const { return textBytes_; }

private:
    bool heldNUL(std::string_view text) const {
        return !marker_.empty() && text.find(marker_) != std::string_view::npos;
    }

    std::string keyText(plist_t value) {
        plist_t key = plist_dict_item_get_key(value);
        char* text = nullptr;
        if (key != nullptr) plist_get_key_val(key, &text);
        if (text == nullptr) return {};
        std::string result(text);
        std::free(text);
        if (heldNUL(result)) keyHeldNUL_ = true;
        ++values_;
        textBytes_ += result.size();
        return result;
    }

    // A string that held NUL: no text, only what stood before the NUL.
    PropertyListValue heldNULBefore(std::string_view before) {
        textBytes_ += before.size();
        return PropertyListValue(PropertyListValue::Other{.textBeforeNUL = std::string(before)});
    }

    static std::optional<std::string_view> stringOf(plist_t node) {
        if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        if (text == nullptr) return std::nullopt;
        const std::string_view held(text, ::strnlen(text, static_cast<std::size_t>(length)));
        if (held.size() != length) return std::nullopt;
        return held;
    }

    PropertyListValue convertNode(plist_t node, plist_t twin) {
        ++values_;
        switch (plist_get_node_type(node)) {
            case PLIST_BOOLEAN: {
                uint8_t flag = 0;
                plist_get_bool_val(node, &flag);
                return PropertyListValue(flag != 0);
            }
            case PLIST_UINT: {
                uint64_t number = 0;
                plist_get_uint_val(node, &number);
                return PropertyListValue(PropertyListValue::Integer{number});
            }
            case PLIST_REAL: {
                double number = 0;
                plist_get_real_val(node, &number);
                return PropertyListValue(number);
            }
            case PLIST_STRING: {
                // Read no further than the text's end: a length that reaches past it is not the text's own.
                const auto held = stringOf(node);
                if (!held) return PropertyListValue();
                if (heldNUL(*held)) return heldNULBefore(held->substr(0, held->find(marker_)));
                textBytes_ += held->size();
                return PropertyListValue(std::string(*held));
            }
            case PLIST_DATA: {
                uint64_t length = 0;
                const char* bytes = plist_get_data_ptr(node, &length);
                if (bytes != nullptr) textBytes_ += length;
                return PropertyListValue(
                    PropertyListValue::Data{bytes == nullptr ? std::string() : std::string(bytes, length)});
            }
            case PLIST_DATE: {
                int32_t seconds = 0, microseconds = 0;
                plist_get_date_val(node, &seconds, &microseconds);
                const auto sinceReference = std::chrono::seconds(seconds) + std::chrono::microseconds(microseconds);
                return PropertyListValue(dateFromReferenceSeconds(0) +
                                         std::chrono::duration_cast<Date::duration>(sinceReference));
            }
            case PLIST_ARRAY: {
                PropertyListValue::Array elements;
                elements.reserve(plist_array_get_size(node));
                const bool twinned = twin != nullptr && plist_get_node_type(twin) == PLIST_ARRAY;
                uint32_t index = 0;
                forEachArrayElement(node, [&](plist_t element) {
                    elements.push_back(convertNode(element, twinned ? plist_array_get_item(twin, index++) : nullptr));
                });
                return PropertyListValue(std::move(elements));
            }
            case PLIST_DICT: {
                PropertyListValue::Dictionary members;
                const bool twinned = twin != nullptr && plist_get_node_type(twin) == PLIST_DICT;
                forEachDictionaryValue(node, [&](plist_t value) {
                    auto key = keyText(value);
                    plist_t twinValue = twinned && !keyHeldNUL_ ? plist_dict_get_item(twin, key.c_str()) : nullptr;
                    members.insert_or_assign(std::move(key), convertNode(value, twinValue));
                });
                return PropertyListValue(std::move(members));
            }
            default: {
                // A binary string that held NUL was made a UID; its twin holds what stood before the NUL.
                if (const auto before = stringOf(twin)) return heldNULBefore(*before);
                return PropertyListValue();
            }
        }
    }

    std::string marker_;
    bool keyHeldNUL_ = false;
    std::size_t values_ = 0;
    std::size_t textBytes_ = 0;
};

// A list read within the limits given: the most values it may hold, and the most bytes of strings and data a binary
// one may hold once expanded. `valuesPerByte`: a binary list also holds no more values than it has bytes.
PropertyListValue::Bounded readWithin(std::string_view bytes, std::size_t maxValues, uint64_t maxTextBytes,
                                      bool valuesPerByte) {
    const auto refused = [](Refusal why) { return PropertyListValue::Bounded{.value = std::nullopt, .refusal = why}; };
    if (bytes.empty()) return refused(Refusal::notAList);
    if (bytes.size() > std::numeric_limits<uint32_t>::max()) return refused(Refusal::limit);
    const bool binary = plist_is_binary(bytes.data(), static_cast<uint32_t>(bytes.size())) != 0;

    std::string prepared;
    std::string decoded;
    std::string cut;
    bool twinned = false;
    std::string marker;
    if (binary) {
        prepared.assign(bytes);
        const uint64_t maxNodes = valuesPerByte ? std::min<uint64_t>(maxValues, bytes.size()) : maxValues;
        BinaryList list(prepared, maxNodes, maxTextBytes);
        if (!list.readTrailer()) return refused(Refusal::notAList);
        // Measured while every string still is one, so that those holding NUL count as the texts they are in the twin.
        if (const auto refusal = list.measureTree(); refusal != Refusal::none) return refused(refusal);
        if (list.findStringsHoldingNUL()) {
            if (list.aKeyHoldsNUL()) return refused(Refusal::limit);
            list.neutraliseStringsHoldingNUL(cut);
            twinned = true;
        }
        bytes = prepared;
    } else {
        if (const auto tags = xmlTagsOf(bytes, maxValues); tags != XMLTags::bounded) return refused(Refusal::limit);
        const auto nulBytes = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\0'));
        if (nulBytes > kMaxXMLNULs || (nulBytes > 0 && !nulsOnlyInStringText(bytes))) return refused(Refusal::limit);
        if (nulBytes > 0) {
            marker = markerNotIn(bytes);
            prepared = replacingNUL(bytes, marker);
            bytes = prepared;
        }
        if (bytes.find('&') != std::string_view::npos && XMLReferences(bytes).decodeInto(decoded)) bytes = decoded;
    }
    if (bytes.size() > std::numeric_limits<uint32_t>::max()) return refused(Refusal::limit);

    plist_t parsed = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &parsed);
    const PlistHandle root(parsed);
    if (parsed == nullptr) return refused(Refusal::notAList);
    if (!nestsWithinLimit(parsed, 0)) return refused(Refusal::limit);
    // The twin differs from the list the library accepted only in strings, so it is as bounded.
    plist_t twin = nullptr;
    if (twinned) plist_from_memory(cut.data(), static_cast<uint32_t>(cut.size()), &twin);
    const PlistHandle twinRoot(twin);
    Converter converter(std::move(marker));
    auto value = converter.convert(parsed, twin);
    if (!value) return refused(Refusal::limit);  // a key held NUL
    return {.value = std::move(value), .values = converter.values(), .textBytes = converter.textBytes()};
}

}  // namespace

std::optional<PropertyListValue> PropertyListValue::parse(std::string_view bytes) { return parseBounded(bytes).value; }

PropertyListValue::Bounded PropertyListValue::parseBounded(std::string_view bytes) {
    return readWithin(bytes, std::numeric_limits<std::size_t>::max(), kMaxBinaryTextBytes, true);
}

PropertyListValue::Bounded PropertyListValue::parseWithin(std::string_view bytes, const Limits& limits) {
    return readWithin(bytes, limits.values, std::min<uint64_t>(limits.textBytes, kMaxBinaryTextBytes), false);
}

std::optional<PropertyListValue::Dictionary> PropertyListValue::topLevelEntries(
    std::string_view bytes, const std::function<bool(std::string_view)>& wanted, std::size_t maxText) {
    const auto list = parse(bytes);
    if (!list || list->ifDictionary() == nullptr) return std::nullopt;
    Dictionary entries;
    for (const auto& [key, value] : *list->ifDictionary()) {
        if (!wanted(key)) continue;
        switch (value.kind()) {
            case Kind::boolean:
            case Kind::integer:
            case Kind::real:
                entries.emplace(key, value);
                break;
            case Kind::string:
                if (value.ifString()->size() <= maxText) entries.emplace(key, value);
                break;
            case Kind::other:
                if (value.ifTextBeforeNUL() != nullptr) entries.emplace(key, value);
                break;
            default:
                break;
        }
    }
    return entries;
}

std::optional<PropertyListValue> PropertyListValue::readFile(const std::filesystem::path& path, std::size_t cap) {
    std::string bytes;
    try {
        readBoundedFile(path, cap, bytes);
    } catch (const FileError&) {
        return std::nullopt;
    }
    return parse(bytes);
}

std::optional<bool> PropertyListValue::boolValue() const {
    if (const auto* value = std::get_if<bool>(&storage_)) return *value;
    return std::nullopt;
}

std::optional<uint64_t> PropertyListValue::integerValue() const {
    if (const auto* value = std::get_if<Integer>(&storage_)) return value->bits;
    return std::nullopt;
}

std::optional<double> PropertyListValue::realValue() const {
    if (const auto* value = std::get_if<double>(&storage_)) return *value;
    return std::nullopt;
}

std::optional<std::string> PropertyListValue::stringValue() const {
    if (const auto* value = ifString()) return *value;
    return std::nullopt;
}

std::optional<Date> PropertyListValue::dateValue() const {
    if (const auto* value = std::get_if<Date>(&storage_)) return *value;
    return std::nullopt;
}

const PropertyListValue* PropertyListValue::operator[](std::string_view key) const {
    const auto* members = ifDictionary();
    if (members == nullptr) return nullptr;
    const auto found = members->find(key);
    return found == members->end() ? nullptr : &found->second;
}

}  // namespace veyra
