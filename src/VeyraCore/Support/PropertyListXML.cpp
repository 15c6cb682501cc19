#include <expat.h>

#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "VeyraCore/Support/PropertyListForms.hpp"

// XML lists as a conforming XML 1.0 parser (Expat) sees them: comments, processing instructions, CDATA sections and
// quoted literals are units everywhere, the five predefined entities and character references are decoded, and
// anything else XML forbids ends the reading. Nothing outside the bytes is ever read: a DOCTYPE may name an external
// DTD, which is not fetched, and an internal subset may hold comments and processing instructions (units there as
// anywhere) but no declaration: one refuses the list, so that no entity of a list's own is ever declared or
// expanded. The tree is built here, to CoreFoundation's grammar of XML property lists.
namespace veyra::propertylist {

namespace {

static_assert(sizeof(XML_Char) == 1, "Expat's text is UTF-8");

using Array = PropertyListValue::Array;
using Dictionary = PropertyListValue::Dictionary;

enum class Element : uint8_t { plist, array, dict, key, string, data, date, integer, real, yes, no };

std::optional<Element> elementNamed(std::string_view name) {
    static constexpr std::pair<std::string_view, Element> kNames[] = {
        {"plist", Element::plist}, {"array", Element::array},     {"dict", Element::dict},
        {"key", Element::key},     {"string", Element::string},   {"data", Element::data},
        {"date", Element::date},   {"integer", Element::integer}, {"real", Element::real},
        {"true", Element::yes},    {"false", Element::no},
    };
    for (const auto& [text, element] : kNames)
        if (text == name) return element;
    return std::nullopt;
}

bool isContainer(Element element) { return element == Element::array || element == Element::dict; }

// XML's white space.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool allSpace(std::string_view text) { return std::all_of(text.begin(), text.end(), isSpace); }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexDigit(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An optional sign, then decimal digits or "0x" and hex digits; within a signed 64-bit integer when negative, an
// unsigned one otherwise. The bits as stored (a negative number in two's complement).
std::optional<uint64_t> integerBits(std::string_view text) {
    text = trimmed(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    unsigned base = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;
    uint64_t magnitude = 0;
    for (const char c : text) {
        const int digit = base == 16 ? hexDigit(c) : isDigit(c) ? c - '0' : -1;
        if (digit < 0) return std::nullopt;
        if (magnitude > (UINT64_MAX - static_cast<unsigned>(digit)) / base) return std::nullopt;
        magnitude = magnitude * base + static_cast<unsigned>(digit);
    }
    if (!negative) return magnitude;
    if (magnitude > uint64_t{1} << 63) return std::nullopt;
    return uint64_t{0} - magnitude;
}

bool equalsIgnoringCase(std::string_view text, std::string_view lower) {
    return text.size() == lower.size() && std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
}

// A decimal number with an optional exponent, or "nan", "inf", "infinity" in any case, each with an optional sign.
std::optional<double> realNumber(std::string_view text) {
    text = trimmed(text);
    std::string_view sign;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        sign = text.substr(0, 1);
        text.remove_prefix(1);
    }
    const double signFactor = sign == "-" ? -1.0 : 1.0;
    if (equalsIgnoringCase(text, "nan")) return std::copysign(std::numeric_limits<double>::quiet_NaN(), signFactor);
    if (equalsIgnoringCase(text, "inf") || equalsIgnoringCase(text, "infinity"))
        return signFactor * std::numeric_limits<double>::infinity();
    std::size_t at = 0;
    std::size_t digits = 0;
    while (at < text.size() && isDigit(text[at])) ++at, ++digits;
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && isDigit(text[at])) ++at, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        const std::size_t exponentStart = at;
        while (at < text.size() && isDigit(text[at])) ++at;
        if (at == exponentStart) return std::nullopt;
    }
    if (at != text.size()) return std::nullopt;
    // The syntax is checked; strtod in the C locale rounds it (to infinity or zero past a double's range).
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    const std::string number = std::string(sign) + std::string(text);
    return strtod_l(number.c_str(), nullptr, cLocale);
}

int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// Exactly "YYYY-MM-DDTHH:MM:SSZ", a day the month has and a time the day has.
bool isDateText(std::string_view text) {
    static constexpr std::string_view kForm = "0000-00-00T00:00:00Z";
    if (text.size() != kForm.size()) return false;
    for (std::size_t i = 0; i < kForm.size(); ++i)
        if (kForm[i] == '0' ? !isDigit(text[i]) : text[i] != kForm[i]) return false;
    const auto number = [&](std::size_t at, std::size_t count) {
        int value = 0;
        for (std::size_t i = at; i < at + count; ++i) value = value * 10 + (text[i] - '0');
        return value;
    };
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    return month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month) && number(11, 2) <= 23 &&
           number(14, 2) <= 59 && number(17, 2) <= 59;
}

// Base64 as it arrives: white space skipped, "=" only at the end, two at most; each character gives six bits and
// each eight bits a byte.
class Base64Decoder {
public:
    // False for a character base64 does not hold; the decoded bytes are appended to `out` when given.
    bool add(std::string_view text, std::string* out) {
        for (const char c : text) {
            if (isSpace(c)) continue;
            if (c == '=') {
                if (++padding_ > 2) return false;
                continue;
            }
            const int value = valueOf(c);
            if (value < 0 || padding_ > 0) return false;
            bits_ = (bits_ << 6 | static_cast<uint32_t>(value)) & 0xFFFF;
            count_ += 6;
            if (count_ >= 8) {
                count_ -= 8;
                if (out != nullptr) *out += static_cast<char>(bits_ >> count_ & 0xFF);
            }
        }
        return true;
    }

private:
    static int valueOf(char c) {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (isDigit(c)) return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    }

    uint32_t bits_ = 0;
    unsigned count_ = 0;
    unsigned padding_ = 0;
};

// One reading of one list.
class XMLReader {
public:
    explicit XMLReader(const ReadLimits& limits)
        : limits_(limits), topLevel_(limits.topLevelKeys != nullptr), budget_(limits) {}

    Bounded read(std::string_view bytes) {
        const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate(nullptr),
                                                                                    XML_ParserFree);
        if (!parser) return refused(Refusal::limit);
        parser_ = parser.get();
        XML_SetUserData(parser_, this);
        XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
        XML_SetDoctypeDeclHandler(parser_, &XMLReader::onDoctypeStart, &XMLReader::onDoctypeEnd);
        XML_SetDefaultHandlerExpand(parser_, &XMLReader::onOther);
        XML_SetEntityDeclHandler(parser_, &XMLReader::onEntityDeclaration);
        XML_SetElementDeclHandler(parser_, &XMLReader::onElementDeclaration);
        XML_SetAttlistDeclHandler(parser_, &XMLReader::onAttributeDeclaration);
        XML_SetNotationDeclHandler(parser_, &XMLReader::onNotationDeclaration);
        XML_SetSkippedEntityHandler(parser_, &XMLReader::onSkippedEntity);
        XML_SetElementHandler(parser_, &XMLReader::onStart, &XMLReader::onEnd);
        XML_SetCharacterDataHandler(parser_, &XMLReader::onText);

        // Whole, unless a list is past what one call takes.
        constexpr std::size_t kChunk = std::size_t{1} << 30;
        bool parsed = true;
        do {
            const std::size_t size = std::min(bytes.size(), kChunk);
            const bool last = size == bytes.size();
            parsed = XML_Parse(parser_, bytes.data(), static_cast<int>(size), last ? XML_TRUE : XML_FALSE) ==
                     XML_STATUS_OK;
            bytes.remove_prefix(size);
        } while (parsed && !bytes.empty());

        if (refusal_ != Refusal::none) return refused(refusal_);
        if (!parsed || !root_) return refused(Refusal::notAList);
        if (topLevel_) return Bounded{.value = std::move(root_)};
        return Bounded{.value = std::move(root_),
                       .values = budget_.values() - (sawPlist_ ? 1 : 0),
                       .textBytes = budget_.textBytes()};
    }

private:
    // An element open: its kind and, for a container, where its members stand.
    struct Open {
        Element element;
        bool keyRead = false;   // a dictionary whose key is read and whose value is due
        bool holdsValue = false;  // the plist element once its one value is read
        bool built = false;     // a container whose members are built (every one, or the top dictionary only)
    };
    // A container being built.
    struct Container {
        bool dictionary = false;
        Array array{};
        Dictionary members{};
        std::string key{};  // the key read last
        bool keyWanted = true;
    };

    static XMLReader& self(void* data) { return *static_cast<XMLReader*>(data); }

    static void XMLCALL onDoctypeStart(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        self(data).inDoctype_ = true;
    }
    static void XMLCALL onDoctypeEnd(void* data) { self(data).inDoctype_ = false; }
    // What no other handler takes; in the DOCTYPE, a reference to a parameter entity refuses the list as a
    // declaration does (Expat, which reads no parameter entity, would go on without a word).
    static void XMLCALL onOther(void* data, const XML_Char* text, int length) {
        if (self(data).inDoctype_ && length > 0 && text[0] == '%') self(data).refuse(Refusal::notAList);
    }
    // Any declaration of an internal subset refuses the list.
    static void XMLCALL onEntityDeclaration(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                            const XML_Char*, const XML_Char*, const XML_Char*) {
        self(data).refuse(Refusal::notAList);
    }
    static void XMLCALL onElementDeclaration(void* data, const XML_Char*, XML_Content* model) {
        XML_FreeContentModel(self(data).parser_, model);
        self(data).refuse(Refusal::notAList);
    }
    static void XMLCALL onAttributeDeclaration(void* data, const XML_Char*, const XML_Char*, const XML_Char*,
                                               const XML_Char*, int) {
        self(data).refuse(Refusal::notAList);
    }
    static void XMLCALL onNotationDeclaration(void* data, const XML_Char*, const XML_Char*, const XML_Char*,
                                              const XML_Char*) {
        self(data).refuse(Refusal::notAList);
    }
    static void XMLCALL onSkippedEntity(void* data, const XML_Char*, int) { self(data).refuse(Refusal::notAList); }
    static void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char**) { self(data).start(name); }
    static void XMLCALL onEnd(void* data, const XML_Char*) { self(data).end(); }
    static void XMLCALL onText(void* data, const XML_Char* text, int length) {
        self(data).text(std::string_view(text, static_cast<std::size_t>(length)));
    }

    void refuse(Refusal why) {
        if (refusal_ != Refusal::none) return;
        refusal_ = why;
        XML_StopParser(parser_, XML_FALSE);
    }

    bool stopped() const { return refusal_ != Refusal::none; }

    // The container directly holding what is read now, when it is built.
    Container* builtParent() {
        return !open_.empty() && open_.back().built ? &building_.back() : nullptr;
    }

    void start(std::string_view name) {
        if (stopped()) return;
        const auto element = elementNamed(name);
        if (!element) return refuse(Refusal::notAList);
        if (!topLevel_ && !budget_.addValues()) return refuse(Refusal::limit);
        if (!placed(*element)) return refuse(Refusal::notAList);
        if (*element == Element::plist) sawPlist_ = true;

        if (isContainer(*element)) {
            if (!topLevel_ && (++depth_ > PropertyListValue::maxDepth || !budget_.addContainer()))
                return refuse(Refusal::limit);
            // Read at the top level, only the top dictionary is built.
            const bool build = !topLevel_ || (*element == Element::dict && building_.empty() && atTop());
            open_.push_back(Open{.element = *element, .built = build});
            if (build) building_.push_back(Container{.dictionary = *element == Element::dict});
            return;
        }
        open_.push_back(Open{.element = *element});
        text_.clear();
        data_ = Base64Decoder{};
        entryTooLong_ = false;
        switch (*element) {
            case Element::key:
                collecting_ = !topLevel_ || open_[open_.size() - 2].built;
                break;
            case Element::string: {
                const auto* parent = topLevel_ ? parentOfOpen() : nullptr;
                collecting_ = !topLevel_ || (parent != nullptr && parent->keyWanted);
                break;
            }
            case Element::data:
                collecting_ = !topLevel_;
                break;
            default:
                collecting_ = true;  // scalars are checked, whatever is kept
        }
    }

    // True at the top of the document, or as the plist element's value.
    bool atTop() const { return open_.empty() || (open_.size() == 1 && open_[0].element == Element::plist); }

    // The built container holding the element just opened.
    Container* parentOfOpen() {
        return open_.size() >= 2 && open_[open_.size() - 2].built ? &building_.back() : nullptr;
    }

    // Whether an element may stand where it is opened; marks its place taken.
    bool placed(Element element) {
        if (open_.empty()) return element != Element::key;
        auto& parent = open_.back();
        if (element == Element::plist) return false;
        switch (parent.element) {
            case Element::plist:
                if (parent.holdsValue || element == Element::key) return false;
                parent.holdsValue = true;
                return true;
            case Element::array:
                return element != Element::key;
            case Element::dict:
                if (parent.keyRead == (element == Element::key)) return false;
                parent.keyRead = element == Element::key;
                return true;
            default:
                return false;  // nothing nests in a text or a scalar
        }
    }

    void text(std::string_view text) {
        if (stopped()) return;
        if (open_.empty()) {
            if (!allSpace(text)) refuse(Refusal::notAList);
            return;
        }
        switch (open_.back().element) {
            case Element::plist:
            case Element::array:
            case Element::dict:
                if (!allSpace(text)) refuse(Refusal::notAList);
                return;
            case Element::yes:
            case Element::no:
                refuse(Refusal::notAList);
                return;
            case Element::key:
            case Element::string:
                if (!collecting_) return;
                if (topLevel_ && open_.back().element == Element::string) {
                    if (entryTooLong_ || text_.size() + text.size() > limits_.maxEntryText) {
                        entryTooLong_ = true;
                        text_.clear();
                        return;
                    }
                } else if (!topLevel_ && !budget_.addText(text.size())) {
                    return refuse(Refusal::limit);
                }
                // A reference comes as one character of its own: one call each, many of them.
                if (text.size() == 1)
                    text_.push_back(text.front());
                else
                    text_ += text;
                return;
            case Element::data: {
                const std::size_t before = text_.size();
                if (!data_.add(text, collecting_ ? &text_ : nullptr)) return refuse(Refusal::notAList);
                if (!topLevel_ && !budget_.addText(text_.size() - before)) refuse(Refusal::limit);
                return;
            }
            case Element::date:
            case Element::integer:
            case Element::real:
                text_ += text;
                return;
        }
    }

    void end() {
        if (stopped()) return;
        const Open closed = open_.back();
        open_.pop_back();
        switch (closed.element) {
            case Element::plist:
                if (!closed.holdsValue) refuse(Refusal::notAList);
                return;
            case Element::array:
            case Element::dict: {
                if (closed.keyRead) return refuse(Refusal::notAList);  // a key without its value
                if (!topLevel_) --depth_;
                if (!closed.built) return settle(std::nullopt);
                Container container = std::move(building_.back());
                building_.pop_back();
                if (container.dictionary) return settle(PropertyListValue(std::move(container.members)));
                return settle(PropertyListValue(std::move(container.array)));
            }
            case Element::key:
                if (auto* parent = builtParent()) {
                    parent->key = std::move(text_);
                    parent->keyWanted = !topLevel_ || (*limits_.topLevelKeys)(parent->key);
                }
                return;
            case Element::string:
                if (!collecting_ || entryTooLong_) return settle(std::nullopt);
                return settle(textValue(std::move(text_)));
            case Element::data:
                if (!collecting_) return settle(std::nullopt);
                return settle(PropertyListValue(PropertyListValue::Data{std::move(text_)}));
            case Element::integer: {
                const auto bits = integerBits(text_);
                if (!bits) return refuse(Refusal::notAList);
                return settle(PropertyListValue(PropertyListValue::Integer{*bits}));
            }
            case Element::real: {
                const auto number = realNumber(text_);
                if (!number) return refuse(Refusal::notAList);
                return settle(PropertyListValue(*number));
            }
            case Element::date: {
                const auto text = trimmed(text_);
                if (!isDateText(text)) return refuse(Refusal::notAList);
                if (topLevel_) return settle(std::nullopt);
                // A date the clock cannot hold is past what this reader holds, not malformed.
                const auto date = parseISO8601(text);
                if (!date) return refuse(Refusal::limit);
                return settle(PropertyListValue(*date));
            }
            case Element::yes:
            case Element::no:
                return settle(PropertyListValue(closed.element == Element::yes));
        }
    }

    // A value read whole, handed to what holds it; nothing when it is not built (read at the top level, where only
    // the top dictionary's plain values are kept).
    void settle(std::optional<PropertyListValue> value) {
        auto* parent = builtParent();
        if (parent == nullptr) {
            if (open_.empty() || (open_.size() == 1 && open_[0].element == Element::plist)) {
                root_ = value ? std::move(*value) : PropertyListValue();
            }
            return;
        }
        if (!parent->dictionary) {
            parent->array.push_back(std::move(*value));
            return;
        }
        if (!topLevel_) {
            parent->members.insert_or_assign(std::move(parent->key), std::move(*value));
            return;
        }
        // The last value under a key wins, whether it is kept or not.
        const bool plain = value && value->kind() != PropertyListValue::Kind::data &&
                           value->kind() != PropertyListValue::Kind::date;
        if (parent->keyWanted && plain) {
            parent->members.insert_or_assign(parent->key, std::move(*value));
        } else if (const auto found = parent->members.find(parent->key); found != parent->members.end()) {
            parent->members.erase(found);
        }
    }

    const ReadLimits& limits_;
    const bool topLevel_;
    Budget budget_;
    XML_Parser parser_ = nullptr;
    Refusal refusal_ = Refusal::none;
    std::vector<Open> open_;
    std::vector<Container> building_;
    int depth_ = 0;
    bool sawPlist_ = false;
    bool inDoctype_ = false;
    std::string text_;           // the text of the key, string or scalar open, or the bytes of its data
    bool collecting_ = false;    // whether text_ is kept
    bool entryTooLong_ = false;  // a top-level string past the longest kept
    Base64Decoder data_;
    std::optional<PropertyListValue> root_;
};

}  // namespace

Bounded readXML(std::string_view bytes, const ReadLimits& limits) { return XMLReader(limits).read(bytes); }

}  // namespace veyra::propertylist
