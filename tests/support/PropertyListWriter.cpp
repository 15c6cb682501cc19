#include "support/PropertyListWriter.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <numeric>
#include <random>
#include <vector>

#include "VeyraCore/Support/Base64.hpp"

namespace veyra::test {

namespace {

std::string bigEndian(uint64_t value, unsigned width) {
    std::string out(width, '\0');
    for (unsigned i = 0; i < width; ++i) out[width - 1 - i] = static_cast<char>(i < 8 ? value >> (8 * i) & 0xFF : 0);
    return out;
}

unsigned widthFor(uint64_t largest) {
    if (largest < 0x100) return 1;
    if (largest < 0x10000) return 2;
    if (largest < 0x100000000) return 4;
    return 8;
}

// An integer object of at least `least` bytes (1, 2, 4, 8 or 16; 0 for the fewest).
std::string integerObject(uint64_t value, unsigned least) {
    const unsigned width = std::max(widthFor(value), least);
    return static_cast<char>(0x10 | std::countr_zero(width)) + bigEndian(value, width);
}

std::string marker(unsigned type, uint64_t count, unsigned numberWidth) {
    if (count < 15 && numberWidth == 0) return std::string(1, static_cast<char>(type << 4 | count));
    return static_cast<char>(type << 4 | 0x0F) + integerObject(count, numberWidth);
}

// UTF-8 to UTF-16 code units; the three-byte form of a surrogate is taken as that code unit.
std::u16string utf16Of(const std::string& text) {
    std::u16string units;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        uint32_t c = byte;
        std::size_t length = 1;
        if (byte >= 0xF0) {
            c = byte & 0x07;
            length = 4;
        } else if (byte >= 0xE0) {
            c = byte & 0x0F;
            length = 3;
        } else if (byte >= 0xC0) {
            c = byte & 0x1F;
            length = 2;
        }
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += length;
        if (c >= 0x10000) {
            c -= 0x10000;
            units += static_cast<char16_t>(0xD800 | c >> 10);
            units += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
        } else {
            units += static_cast<char16_t>(c);
        }
    }
    return units;
}

class BinaryWriter {
public:
    explicit BinaryWriter(const BinaryLayout& layout) : layout_(layout) {}

    std::string write(const PropertyListValue& top) {
        add(top);
        std::vector<std::size_t> order(objects_.size());
        std::iota(order.begin(), order.end(), 0);
        if (layout_.shuffleSeed && order.size() > 2) {
            std::mt19937_64 random(*layout_.shuffleSeed);
            std::shuffle(order.begin() + 1, order.end(), random);
        }
        // order[i]: which object stands i-th; its number in the list is i.
        std::vector<uint64_t> numberOf(objects_.size());
        for (std::size_t i = 0; i < order.size(); ++i) numberOf[order[i]] = i;
        const unsigned refWidth = layout_.referenceWidth ? layout_.referenceWidth : widthFor(objects_.size());
        std::string out = "bplist00";
        std::vector<uint64_t> offsets;
        for (const auto index : order) {
            offsets.push_back(out.size());
            const auto& object = objects_[index];
            out += object.head;
            for (const auto reference : object.references) out += bigEndian(numberOf[reference], refWidth);
        }
        const uint64_t table = out.size();
        const unsigned offsetWidth = layout_.offsetWidth ? layout_.offsetWidth : widthFor(table);
        for (const auto offset : offsets) out += bigEndian(offset, offsetWidth);
        out += std::string(6, '\0');
        out += static_cast<char>(offsetWidth);
        out += static_cast<char>(refWidth);
        out += bigEndian(objects_.size(), 8) + bigEndian(numberOf[0], 8) + bigEndian(table, 8);
        return out;
    }

private:
    struct Object {
        std::string head;                     // marker and content, before any reference
        std::vector<std::size_t> references;  // by index in objects_
    };

    std::size_t keep(Object object) {
        if (layout_.shareEqualObjects) {
            const std::string signature = object.head + '\x01' + std::string(reinterpret_cast<const char*>(object.references.data()),
                                                                         object.references.size() * sizeof(std::size_t));
            if (const auto found = shared_.find(signature); found != shared_.end()) return found->second;
            objects_.push_back(std::move(object));
            shared_.emplace(signature, objects_.size() - 1);
            return objects_.size() - 1;
        }
        objects_.push_back(std::move(object));
        return objects_.size() - 1;
    }

    std::size_t addText(const std::string& text) {
        const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (ascii) return keep({marker(0x5, text.size(), layout_.numberWidth) + text, {}});
        const auto units = utf16Of(text);
        std::string head = marker(0x6, units.size(), layout_.numberWidth);
        for (const char16_t unit : units) head += bigEndian(unit, 2);
        return keep({head, {}});
    }

    std::size_t add(const PropertyListValue& value) {
        using Kind = PropertyListValue::Kind;
        switch (value.kind()) {
            case Kind::boolean:
                return keep({*value.boolValue() ? "\x09" : "\x08", {}});
            case Kind::integer:
                return keep({integerObject(*value.integerValue(), layout_.numberWidth), {}});
            case Kind::real: {
                uint64_t bits = 0;
                const double number = *value.realValue();
                std::memcpy(&bits, &number, 8);
                return keep({"\x23" + bigEndian(bits, 8), {}});
            }
            case Kind::date: {
                const double seconds = std::chrono::duration<double>(*value.dateValue() - dateFromReferenceSeconds(0)).count();
                uint64_t bits = 0;
                std::memcpy(&bits, &seconds, 8);
                return keep({"\x33" + bigEndian(bits, 8), {}});
            }
            case Kind::string:
                return addText(*value.ifString());
            case Kind::data: {
                const auto& bytes = value.ifData()->bytes;
                return keep({marker(0x4, bytes.size(), layout_.numberWidth) + bytes, {}});
            }
            case Kind::array: {
                const auto placeholder = reserve();
                Object object{marker(0xA, value.ifArray()->size(), layout_.numberWidth), {}};
                for (const auto& element : *value.ifArray()) object.references.push_back(add(element));
                return settle(placeholder, std::move(object));
            }
            case Kind::dictionary: {
                const auto placeholder = reserve();
                Object object{marker(0xD, value.ifDictionary()->size(), layout_.numberWidth), {}};
                std::vector<std::size_t> values;
                for (const auto& [key, member] : *value.ifDictionary()) {
                    object.references.push_back(addText(key));
                    values.push_back(add(member));
                }
                object.references.insert(object.references.end(), values.begin(), values.end());
                return settle(placeholder, std::move(object));
            }
            case Kind::other:
                if (const auto* before = value.ifTextBeforeNUL()) return addText(*before + '\0');
                return keep({std::string(1, '\0'), {}});
        }
        return keep({std::string(1, '\0'), {}});
    }

    // A container is numbered before its members, as writers number them; sharing it is decided once it is whole.
    std::size_t reserve() {
        objects_.push_back({});
        return objects_.size() - 1;
    }
    std::size_t settle(std::size_t placeholder, Object object) {
        objects_[placeholder] = std::move(object);
        return placeholder;
    }

    BinaryLayout layout_;
    std::vector<Object> objects_;
    std::map<std::string, std::size_t> shared_;
};

void escapeInto(std::string& out, const std::string& text) {
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
}

void writeXML(std::string& out, const PropertyListValue& value) {
    using Kind = PropertyListValue::Kind;
    switch (value.kind()) {
        case Kind::boolean:
            out += *value.boolValue() ? "<true/>" : "<false/>";
            return;
        case Kind::integer:
            out += "<integer>" + std::to_string(static_cast<int64_t>(*value.integerValue())) + "</integer>";
            return;
        case Kind::real: {
            char text[64];
            std::snprintf(text, sizeof text, "%.17g", *value.realValue());
            out += std::string("<real>") + text + "</real>";
            return;
        }
        case Kind::date:
            out += "<date>" + iso8601(*value.dateValue()) + "</date>";
            return;
        case Kind::string:
            out += "<string>";
            escapeInto(out, *value.ifString());
            out += "</string>";
            return;
        case Kind::data:
            out += "<data>" + base64Encoded(value.ifData()->bytes) + "</data>";
            return;
        case Kind::array:
            out += "<array>";
            for (const auto& element : *value.ifArray()) writeXML(out, element);
            out += "</array>";
            return;
        case Kind::dictionary:
            out += "<dict>";
            for (const auto& [key, member] : *value.ifDictionary()) {
                out += "<key>";
                escapeInto(out, key);
                out += "</key>";
                writeXML(out, member);
            }
            out += "</dict>";
            return;
        case Kind::other:
            out += "<string></string>";
            return;
    }
}

using Random = std::mt19937_64;

std::size_t below(Random& random, std::size_t bound) {
    return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random);
}

bool oneIn(Random& random, std::size_t count) { return below(random, count) == 0; }

template <typename T>
const T& pick(Random& random, std::initializer_list<T> from) {
    return from.begin()[below(random, from.size())];
}

void putUTF8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The code points of valid UTF-8.
std::vector<char32_t> codePointsOf(std::string_view text) {
    std::vector<char32_t> points;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        char32_t c = length == 1 ? byte : byte & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        points.push_back(c);
        i += length;
    }
    return points;
}

// A character XML can carry, of every width, markup and line ends often.
char32_t randomCharacter(Random& random) {
    switch (below(random, 10)) {
        case 0:
            return pick(random, {U'&', U'<', U'>', U'"', U'\'', U']', U'\t', U'\n', U'\r', U' '});
        case 1:
            return static_cast<char32_t>(0x80 + below(random, 0x780));
        case 2: {
            char32_t c = 0;
            do c = static_cast<char32_t>(0x800 + below(random, 0x10000 - 0x800));
            while ((c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF);
            return c;
        }
        case 3:
            return static_cast<char32_t>(0x10000 + below(random, 0x100000));
        default:
            return static_cast<char32_t>(0x20 + below(random, 0x5F));
    }
}

std::string randomText(Random& random) {
    std::string text;
    const std::size_t length = oneIn(random, 6) ? 0 : oneIn(random, 40) ? below(random, 200) : below(random, 12);
    for (std::size_t i = 0; i < length; ++i) {
        if (oneIn(random, 30)) text += "]]>";
        putUTF8(text, randomCharacter(random));
    }
    return text;
}

PropertyListValue randomScalar(Random& random) {
    using Value = PropertyListValue;
    switch (below(random, 7)) {
        case 0:
            return Value(oneIn(random, 2));
        case 1: {
            const uint64_t bits = pick(random, {uint64_t{0}, uint64_t{1} << 63, ~uint64_t{0}, uint64_t{1} << 32}) +
                                  (oneIn(random, 3) ? random() : below(random, 2000) - 1000);
            return Value(Value::Integer{bits});
        }
        case 2: {
            switch (below(random, 7)) {
                case 0:
                    return Value(static_cast<double>(static_cast<int64_t>(below(random, 2'000'000)) - 1'000'000));
                case 1:
                    return Value((oneIn(random, 2) ? -1 : 1) * std::numeric_limits<double>::infinity());
                case 2: {
                    double number = 0;
                    do {
                        const uint64_t bits = random();
                        std::memcpy(&number, &bits, sizeof number);
                    } while (!std::isfinite(number));
                    return Value(number);
                }
                case 3:
                    return Value(std::numeric_limits<double>::denorm_min() * static_cast<double>(below(random, 1000)));
                case 4:
                    return Value(oneIn(random, 2) ? -0.0 : 0.0);
                default:
                    return Value(std::uniform_real_distribution<double>(-1e6, 1e6)(random));
            }
        }
        case 3: {
            // 1900 to 2200, in whole seconds.
            const auto seconds = static_cast<int64_t>(below(random, 9'467'107'200)) - 2'208'988'800;
            return Value(Date{std::chrono::seconds{seconds}});
        }
        case 4: {
            std::string bytes(oneIn(random, 5) ? 0 : below(random, 48), '\0');
            for (auto& byte : bytes) byte = static_cast<char>(random());
            return Value(Value::Data{std::move(bytes)});
        }
        default:
            return Value(randomText(random));
    }
}

PropertyListValue randomTree(Random& random, int depth) {
    using Value = PropertyListValue;
    if (depth >= 4 || below(random, 10) >= static_cast<std::size_t>(6 - depth)) return randomScalar(random);
    const std::size_t width = oneIn(random, 40) ? below(random, 60) : below(random, 6);
    if (oneIn(random, 2)) {
        Value::Array elements;
        for (std::size_t i = 0; i < width; ++i) elements.push_back(randomTree(random, depth + 1));
        return Value(std::move(elements));
    }
    Value::Dictionary members;
    for (std::size_t i = 0; i < width; ++i) members.insert_or_assign(randomText(random), randomTree(random, depth + 1));
    return Value(std::move(members));
}

enum class Encoding { utf8, utf8WithMark, utf16LE, utf16BE, latin1, ascii };

class RandomXMLWriter {
public:
    RandomXMLWriter(Random& random, Encoding encoding) : random_(random), encoding_(encoding) {}

    WrittenXMLList write(const PropertyListValue& value) {
        switch (encoding_) {
            case Encoding::utf8:
            case Encoding::utf8WithMark:
                out_ += pick(random_, {"", "<?xml version=\"1.0\"?>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
                                       "<?xml version='1.0' encoding='utf-8' standalone='no'?>"});
                break;
            case Encoding::utf16LE:
            case Encoding::utf16BE:
                out_ += pick(random_, {"", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>"});
                break;
            case Encoding::latin1:
                out_ += pick(random_, {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>",
                                       "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>"});
                break;
            case Encoding::ascii:
                out_ += "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>";
                break;
        }
        inPrologue_ = true;
        between();
        if (oneIn(random_, 2)) {
            out_ += "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">";
            between();
        }
        inPrologue_ = false;
        if (oneIn(random_, 4)) {
            writeValue(value);
        } else {
            out_ += pick(random_, {"<plist version=\"1.0\">", "<plist>", "<plist version='1.0' >"});
            between();
            writeValue(value);
            between();
            out_ += "</plist>";
        }
        between();
        return WrittenXMLList{.bytes = encoded(), .values = values_, .textBytes = textBytes_};
    }

private:
    // White space, comments and processing instructions, or nothing.
    void between() {
        for (std::size_t i = below(random_, 4); i > 0; --i) {
            switch (below(random_, 4)) {
                case 0: out_ += comment(); break;
                case 1: out_ += instruction(); break;
                default: out_ += pick(random_, {" ", "\n", "\t", "\r\n", "\n\t\t", "   "});
            }
        }
    }

    // Before the root a comment holds something: there CoreFoundation skips a byte past "<!--" before it looks for
    // the end.
    std::string comment() {
        if (inPrologue_) return "<!-- note -->";
        return std::string("<!--") + pick(random_, {"", " note ", " <dict> & <string>x</string> ", " -x- ", "]]>"}) +
               "-->";
    }
    std::string instruction() {
        return std::string("<?") + pick(random_, {"veyra", "x-note", "pi"}) +
               pick(random_, {"", " data", " <key>k</key> & ]]>", " ?", " -->"}) + "?>";
    }

    std::string open(const char* name) { return std::string("<") + name + (oneIn(random_, 5) ? " >" : ">"); }
    std::string close(const char* name) { return std::string("</") + name + (oneIn(random_, 5) ? "\n>" : ">"); }

    bool representable(char32_t c) const {
        if (encoding_ == Encoding::latin1) return c < 0x100;
        if (encoding_ == Encoding::ascii) return c < 0x80;
        return true;
    }

    void reference(char32_t c) {
        const char* named = c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '"' ? "&quot;"
                            : c == '\'' ? "&apos;" : nullptr;
        if (named != nullptr && oneIn(random_, 2)) {
            out_ += named;
            return;
        }
        // At most eight digits, leading zeros included.
        std::size_t zeros = oneIn(random_, 4) ? below(random_, 4) : 0;
        char digits[16];
        if (oneIn(random_, 2)) {
            const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<uint32_t>(c)).ptr;
            zeros = std::min<std::size_t>(zeros, 8 - static_cast<std::size_t>(end - digits));
            out_ += "&#" + std::string(zeros, '0') + std::string(digits, end) + ";";
        } else {
            std::snprintf(digits, sizeof digits, oneIn(random_, 2) ? "%x" : "%X", static_cast<unsigned>(c));
            zeros = std::min<std::size_t>(zeros, 8 - std::strlen(digits));
            out_ += "&#x" + std::string(zeros, '0') + digits + ";";
        }
    }

    bool endsWithBrackets() const { return out_.size() >= 2 && out_.compare(out_.size() - 2, 2, "]]") == 0; }

    // Text as character data: each character literal where the text lets it be, or a reference; in and out of
    // CDATA sections (no comment or processing instruction, which CoreFoundation refuses inside a text).
    void writeText(std::string_view text) {
        bool inSection = false;
        for (const char32_t c : codePointsOf(text)) {
            // One draw a character: a section opened or closed before it, a reference (one in five).
            const std::size_t draw = below(random_, 40);
            if (!inSection && draw >= 2 && draw < 5) {
                out_ += "<![CDATA[";
                inSection = true;
            } else if (inSection && draw < 7) {
                out_ += "]]>";
                inSection = false;
            }
            if (inSection) {
                if (representable(c)) {
                    if (c == '>' && endsWithBrackets()) out_ += "]]><![CDATA[";
                    putUTF8(out_, c);
                    continue;
                }
                out_ += "]]>";  // the section takes no reference
                inSection = false;
            }
            if (c == '&' || c == '<' || !representable(c) || draw >= 32) {
                reference(c);
            } else if (c == '>' && endsWithBrackets()) {
                out_ += "&gt;";
            } else {
                putUTF8(out_, c);
            }
        }
        if (inSection) out_ += "]]>";
    }

    std::string space() { return pick(random_, {"", "", " ", "\n", "\t ", "\r\n  "}); }

    // A scalar's text as CoreFoundation's scanners take it: blanks before an integer or a real's number (a real's
    // text may hold references and CDATA sections), none after; a date bare; blanks anywhere in data.
    void writeScalar(const char* name, const std::string& text) {
        ++values_;
        out_ += open(name);
        const std::string_view kind = name;
        if (kind == "real") {
            // The words (inf, infinity) only bare.
            writeText(text.find_first_of("iI") == std::string::npos ? space() + text : text);
        } else if (kind == "integer") {
            out_ += space() + text;
        } else if (kind == "data") {
            out_ += space() + text + space();
        } else {
            out_ += text;
        }
        out_ += close(name);
    }

    void writeTextElement(const char* name, const std::string& text) {
        ++values_;
        textBytes_ += text.size();
        if (text.empty() && oneIn(random_, 2)) {
            out_ += std::string("<") + name + "/>";
            return;
        }
        out_ += open(name);
        writeText(text);
        out_ += close(name);
    }

    std::string integerText(uint64_t bits) {
        const bool negative = static_cast<int64_t>(bits) < 0 && (bits != uint64_t{1} << 63 || oneIn(random_, 2)) &&
                              !oneIn(random_, 4);
        const uint64_t magnitude = negative ? uint64_t{0} - bits : bits;
        std::string text = negative ? "-" : oneIn(random_, 5) ? "+" : "";
        char digits[32];
        if (oneIn(random_, 3)) {
            text += oneIn(random_, 2) ? "0x" : "0X";
            std::snprintf(digits, sizeof digits, oneIn(random_, 2) ? "%llx" : "%llX",
                          static_cast<unsigned long long>(magnitude));
        } else {
            std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(magnitude));
        }
        if (oneIn(random_, 6)) text += std::string(below(random_, 3) + 1, '0');
        return text + digits;
    }

    std::string realText(double number) {
        if (std::isinf(number)) {
            return std::string(number < 0 ? "-" : oneIn(random_, 3) ? "+" : "") +
                   pick(random_, {"inf", "INF", "Infinity", "infinity", "iNfInItY"});
        }
        char text[64];
        switch (below(random_, 4)) {
            case 0:
                *std::to_chars(text, text + sizeof text - 1, number).ptr = '\0';
                break;
            case 1:
                *std::to_chars(text, text + sizeof text - 1, number, std::chars_format::scientific).ptr = '\0';
                break;
            case 2:
                std::snprintf(text, sizeof text, "%.17g", number);
                break;
            default:
                std::snprintf(text, sizeof text, "%.17E", number);
        }
        std::string result = text;
        if (result.find_first_of(".eE") == std::string::npos && oneIn(random_, 2))
            result += oneIn(random_, 2) ? ".0" : ".";
        if (result.front() != '-' && oneIn(random_, 5)) result.insert(0, "+");
        return result;
    }

    std::string dataText(const std::string& bytes) {
        std::string text;
        for (const char c : base64Encoded(bytes)) {
            if (oneIn(random_, 10)) text += pick(random_, {" ", "\n", "\t", "\r\n", "\n\t"});
            text += c;
        }
        return text;
    }

    void writeValue(const PropertyListValue& value) {
        using Kind = PropertyListValue::Kind;
        switch (value.kind()) {
            case Kind::boolean: {
                ++values_;
                const char* name = *value.boolValue() ? "true" : "false";
                out_ += oneIn(random_, 2) ? std::string("<") + name + "/>" : open(name) + close(name);
                return;
            }
            case Kind::integer:
                return writeScalar("integer", integerText(*value.integerValue()));
            case Kind::real:
                return writeScalar("real", realText(*value.realValue()));
            case Kind::date:
                return writeScalar("date", iso8601(*value.dateValue()));
            case Kind::data: {
                const auto& bytes = value.ifData()->bytes;
                textBytes_ += bytes.size();
                return writeScalar("data", dataText(bytes));
            }
            case Kind::string:
                return writeTextElement("string", *value.ifString());
            case Kind::other:
                return writeTextElement("string", "");
            case Kind::array: {
                ++values_;
                if (value.ifArray()->empty() && oneIn(random_, 2)) {
                    out_ += "<array/>";
                    return;
                }
                out_ += open("array");
                for (const auto& element : *value.ifArray()) {
                    between();
                    writeValue(element);
                }
                between();
                out_ += close("array");
                return;
            }
            case Kind::dictionary: {
                ++values_;
                if (value.ifDictionary()->empty() && oneIn(random_, 2)) {
                    out_ += "<dict/>";
                    return;
                }
                std::vector<const PropertyListValue::Dictionary::value_type*> entries;
                for (const auto& entry : *value.ifDictionary()) entries.push_back(&entry);
                std::shuffle(entries.begin(), entries.end(), random_);
                out_ += open("dict");
                for (const auto* entry : entries) {
                    if (oneIn(random_, 12)) {  // a decoy the real value replaces, which a reading does not keep
                        const auto values = values_;
                        const auto textBytes = textBytes_;
                        between();
                        writeTextElement("key", entry->first);
                        between();
                        writeValue(randomScalar(random_));
                        values_ = values;
                        textBytes_ = textBytes;
                    }
                    between();
                    writeTextElement("key", entry->first);
                    between();
                    writeValue(entry->second);
                }
                between();
                out_ += close("dict");
                return;
            }
        }
    }

    std::string encoded() const {
        switch (encoding_) {
            case Encoding::utf8:
                return out_;
            case Encoding::utf8WithMark:
                return "\xEF\xBB\xBF" + out_;
            case Encoding::utf16LE:
            case Encoding::utf16BE: {
                const bool little = encoding_ == Encoding::utf16LE;
                std::string bytes = little ? "\xFF\xFE" : "\xFE\xFF";
                for (const char16_t unit : utf16Of(out_)) {
                    const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
                    bytes += little ? low : high;
                    bytes += little ? high : low;
                }
                return bytes;
            }
            case Encoding::latin1:
            case Encoding::ascii: {
                std::string bytes;
                for (const char32_t c : codePointsOf(out_)) bytes += static_cast<char>(c);
                return bytes;
            }
        }
        return out_;
    }

    Random& random_;
    Encoding encoding_;
    bool inPrologue_ = false;
    std::string out_;
    std::size_t values_ = 0;
    std::size_t textBytes_ = 0;
};

}  // namespace

std::string binaryPropertyList(const PropertyListValue& value, const BinaryLayout& layout) {
    return BinaryWriter(layout).write(value);
}

std::string xmlPropertyList(const PropertyListValue& value) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n";
    writeXML(out, value);
    return out + "\n</plist>\n";
}

}  // namespace veyra::test

namespace veyra::test {

PropertyListValue randomPropertyListValue(std::mt19937_64& random) {
    if (!oneIn(random, 40)) return randomTree(random, 0);
    // Containers nested as deep as a reader takes, or nearly.
    PropertyListValue value = randomScalar(random);
    for (std::size_t depth = PropertyListValue::maxDepth - below(random, 400); depth > 0; --depth) {
        if (oneIn(random, 2)) {
            PropertyListValue::Array elements;
            elements.push_back(std::move(value));
            value = PropertyListValue(std::move(elements));
        } else {
            PropertyListValue::Dictionary members;
            members.emplace(randomText(random), std::move(value));
            value = PropertyListValue(std::move(members));
        }
    }
    return value;
}

WrittenXMLList randomXMLPropertyList(const PropertyListValue& value, std::mt19937_64& random) {
    const auto encoding = pick(random, {Encoding::utf8, Encoding::utf8, Encoding::utf8, Encoding::utf8WithMark,
                                        Encoding::utf16LE, Encoding::utf16BE, Encoding::latin1, Encoding::ascii});
    return RandomXMLWriter(random, encoding).write(value);
}

std::string repeated(std::string_view text, std::size_t count) {
    std::string result;
    result.reserve(text.size() * count);
    for (std::size_t index = 0; index < count; ++index) result += text;
    return result;
}

}  // namespace veyra::test
