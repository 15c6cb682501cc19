#include "support/BinaryPropertyList.hpp"

#include <stdexcept>

namespace veyra::test {

std::string bigEndianBytes(uint64_t value, int width) {
    std::string out;
    for (int place = width - 1; place >= 0; --place)
        out += static_cast<char>(place < 8 ? (value >> (8 * place)) & 0xFF : 0xFF);
    return out;
}

std::string BinaryPropertyList::marker(unsigned type, std::size_t count) {
    if (count < 15) return std::string(1, static_cast<char>(type << 4 | count));
    // The count follows as a 4-byte integer object.
    return std::string(1, static_cast<char>(type << 4 | 0x0F)) + "\x12" + bigEndianBytes(count, 4);
}

std::string BinaryPropertyList::reference(std::size_t index) const {
    return bigEndianBytes(index, static_cast<int>(referenceWidth_));
}

std::size_t BinaryPropertyList::add(std::string object) {
    objects_.push_back(std::move(object));
    return objects_.size() - 1;
}

std::size_t BinaryPropertyList::ascii(const std::string& bytes) { return add(marker(0x5, bytes.size()) + bytes); }

std::size_t BinaryPropertyList::utf16(const std::u16string& units) {
    std::string object = marker(0x6, units.size());
    for (const char16_t unit : units) object += bigEndianBytes(unit, 2);
    return add(object);
}

std::size_t BinaryPropertyList::boolean(bool value) { return add(value ? "\x09" : "\x08"); }

std::size_t BinaryPropertyList::integer(uint64_t value) {
    if (value < 256) return add("\x10" + bigEndianBytes(value, 1));
    return add("\x13" + bigEndianBytes(value, 8));
}

std::size_t BinaryPropertyList::array(const std::vector<std::size_t>& elements) {
    std::string object = marker(0xA, elements.size());
    for (const auto element : elements) object += reference(element);
    return add(object);
}

std::size_t BinaryPropertyList::dictionary(const std::vector<std::pair<std::size_t, std::size_t>>& entries) {
    std::string object = marker(0xD, entries.size());
    for (const auto& entry : entries) object += reference(entry.first);
    for (const auto& entry : entries) object += reference(entry.second);
    return add(object);
}

std::size_t BinaryPropertyList::set(const std::vector<std::size_t>& members) {
    std::string object = marker(0xC, members.size());
    for (const auto member : members) object += reference(member);
    return add(object);
}

std::size_t BinaryPropertyList::raw(const std::string& object) { return add(object); }

uint64_t BinaryPropertyList::tableOffset() const {
    uint64_t offset = 8;
    for (const auto& object : objects_) offset += object.size();
    return offset;
}

std::string BinaryPropertyList::bytes(std::size_t top) const { return bytes(top, Layout{}); }

std::string BinaryPropertyList::bytes(std::size_t top, const Layout& layout) const {
    std::string out = std::string("bplist0") + layout.version;
    std::vector<uint64_t> offsets;
    for (const auto& object : objects_) {
        offsets.push_back(out.size());
        out += object;
    }
    const uint64_t table = out.size();
    if (layout.offsets) offsets = *layout.offsets;
    offsets.insert(offsets.end(), layout.moreOffsets.begin(), layout.moreOffsets.end());
    const int width = static_cast<int>(layout.offsetWidth);
    for (const auto offset : offsets) out += bigEndianBytes(offset, width);
    out += layout.beforeTrailer;
    out += std::string(6, '\0');
    out += static_cast<char>(layout.offsetWidth);
    out += static_cast<char>(layout.referenceWidth.value_or(referenceWidth_));
    out += bigEndianBytes(layout.objectCount.value_or(offsets.size()), 8) + bigEndianBytes(top, 8) +
           bigEndianBytes(layout.tableOffset.value_or(table), 8);
    return out;
}

std::string plantedLaunchList(std::size_t size) {
    const auto list = [](std::size_t references) {
        BinaryPropertyList planted(1);
        const auto top = planted.dictionary({{1, 2}});
        planted.ascii("ProgramArguments");
        planted.array(std::vector<std::size_t>(references, 3));
        planted.ascii("--planted-argument-" + std::string(41, 'x'));
        return planted.bytes(top);
    };
    // With 15 references or more their count follows the array's marker; each one more is one byte more.
    const std::size_t around = list(15).size() - 15;
    if (size < around + 15) throw std::invalid_argument("a planted launch list of " + std::to_string(size) + " bytes");
    return list(size - around);
}

std::string sharedArrayLaunchList() {
    BinaryPropertyList list(1);
    const auto top = list.dictionary({{1, 2}, {3, 4}});
    list.ascii("Label");
    list.ascii("com.example.tool");
    list.ascii("ToolSettings");
    list.array(std::vector<std::size_t>(10, 5));
    list.array(std::vector<std::size_t>(14, 6));
    list.integer(7);
    return list.bytes(top);
}

std::string sharedPathLaunchList(const std::string& label, std::size_t pathSize, std::size_t references) {
    BinaryPropertyList list(1);
    const auto top = list.dictionary({{1, 2}, {3, 4}});
    list.ascii("Label");
    list.ascii(label);
    list.ascii("ProgramArguments");
    list.array(std::vector<std::size_t>(references, 5));
    std::string path = "/home";
    while (path.size() + 2 <= pathSize) path += "/a";
    list.ascii(path + std::string(pathSize - path.size(), 'a'));
    return list.bytes(top);
}

std::string deepLaunchList(const std::string& label, std::size_t depth, std::size_t textSize, std::size_t references) {
    BinaryPropertyList list(2);
    const auto top = list.dictionary({{1, 2}, {3, 5}});
    list.ascii("Label");
    list.ascii(label);
    list.ascii("ProgramArguments");
    const auto text = list.ascii(std::string(textSize, 't'));
    // Level `level` is object 5 + level; the deepest holds the text alone.
    for (std::size_t level = 0; level < depth; ++level) {
        std::vector<std::size_t> elements(references, text);
        if (level + 1 < depth) elements.push_back(5 + level + 1);
        list.array(elements);
    }
    return list.bytes(top);
}

}  // namespace veyra::test
