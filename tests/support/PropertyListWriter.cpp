#include "support/PropertyListWriter.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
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
