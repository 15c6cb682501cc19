#include "support/AppBundle.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <utility>

#include "VeyraCore/Platform/BundleInfo.hpp"
#include "VeyraCore/Support/BoundedFile.hpp"
#include "VeyraCore/PropertyList/PropertyListValue.hpp"
#include "support/BinaryPropertyList.hpp"
#include "support/PropertyListWriter.hpp"

namespace veyra::test {

namespace {

const std::string kHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n<dict>\n";
const std::string kEnd = "</dict>\n</plist>\n";

// The text entries of the bundle's Info.plist, key and value, in the order `xml` writes them.
std::vector<std::pair<std::string, std::string>> entries(const AppBundle& bundle) {
    std::vector<std::pair<std::string, std::string>> result;
    const auto entry = [&result](const char* key, const std::optional<std::string>& value) {
        if (value) result.emplace_back(key, *value);
    };
    entry("CFBundleIdentifier", bundle.identifier);
    entry("CFBundleDisplayName", bundle.displayName);
    entry("CFBundleName", bundle.name);
    entry("CFBundleShortVersionString", bundle.shortVersion);
    entry("CFBundleExecutable", bundle.executable);
    for (const auto& [key, value] : bundle.otherStrings) result.emplace_back(key, value);
    return result;
}

// The bundle's entries and "Shared", an array that refers 600 times to one array of 14 integers: 9,000 values
// once expanded, from a list of under a thousand bytes.
std::string sharedArrayList(const AppBundle& bundle) {
    const auto texts = entries(bundle);
    const std::size_t sharedKey = 1 + 2 * texts.size(), outer = sharedKey + 1, inner = outer + 1, first = inner + 1;
    std::vector<std::pair<std::size_t, std::size_t>> members;
    for (std::size_t index = 0; index < texts.size(); ++index) members.emplace_back(1 + 2 * index, 2 + 2 * index);
    members.emplace_back(sharedKey, outer);

    BinaryPropertyList list(1);
    list.dictionary(members);
    for (const auto& [key, value] : texts) {
        list.ascii(key);
        list.ascii(value);
    }
    list.ascii("Shared");
    list.array(std::vector<std::size_t>(600, inner));
    std::vector<std::size_t> integers;
    for (std::size_t index = 0; index < 14; ++index) integers.push_back(first + index);
    list.array(integers);
    for (std::size_t index = 0; index < 14; ++index) list.integer(index);
    return list.bytes();
}

}  // namespace

std::string AppBundle::xml() const {
    std::string plist = kHeader;
    for (const auto& [key, value] : entries(*this)) plist += "\t<key>" + key + "</key>\n\t<string>" + value + "</string>\n";
    return plist + kEnd;
}

std::string AppBundle::writeTo(const TempDir& dir, const std::string& relative) const {
    dir.write(relative + "/Contents/Info.plist", xml());
    if (executable && BundleInfo::isSinglePathComponent(*executable)) {
        const auto program = dir.path() / relative / "Contents/MacOS" / *executable;
        if (!std::filesystem::exists(program)) dir.write(relative + "/Contents/MacOS/" + *executable, "program");
    }
    return (dir.path() / relative).string();
}

std::vector<RefusedInfoPlist> refusedInfoPlists(const AppBundle& facts) {
    const std::string readable = facts.xml();
    const std::string body = readable.substr(0, readable.size() - kEnd.size());
    const std::size_t depth = PropertyListValue::maxDepth + 1;

    return {
        {"missing", std::nullopt},
        {"malformed", body + "\t<key>unclosed"},
        {"past the read cap", readable, std::uint64_t{kBundleListMapCap} + 1},
        {"nested too deep",
         body + "\t<key>Nested</key>\n" + repeated("<array>", depth) + repeated("</array>", depth) + "\n" + kEnd},
        {"more values than bytes", sharedArrayList(facts)},
        {"past the container tags", body + "\t<key>Arrays</key>\n<array>" + repeated("<array/>", 16'400) + "</array>\n" + kEnd},
    };
}

void RefusedInfoPlist::write(const TempDir& dir, const std::string& relative) const {
    if (!bytes) return;
    const auto path = dir.write(relative, *bytes);
    if (size) std::filesystem::resize_file(path, *size);
}

std::filesystem::path writeSparseBinaryList(const TempDir& dir, const std::string& relative, const std::string& list,
                                            std::uint64_t size) {
    const auto number = [&list](std::size_t at, std::size_t width) {
        uint64_t value = 0;
        for (std::size_t index = 0; index < width; ++index) value = value << 8 | static_cast<unsigned char>(list[at + index]);
        return value;
    };
    if (list.size() < 40 || !list.starts_with("bplist")) throw std::invalid_argument("no binary property list");
    const std::size_t trailer = list.size() - 32;
    const std::size_t width = static_cast<unsigned char>(list[trailer + 6]);
    const uint64_t count = number(trailer + 8, 8), table = number(trailer + 24, 8);
    const uint64_t moved = (table - 8) + 8 * count + 32;
    if (size < 8 + moved) throw std::invalid_argument("a sparse list smaller than its objects");
    const uint64_t hole = size - 8 - moved;
    std::string tail = list.substr(8, table - 8);
    for (uint64_t index = 0; index < count; ++index) tail += bigEndianBytes(number(table + index * width, width) + hole, 8);
    tail += list.substr(trailer, 6);
    tail += '\x08';
    tail += list[trailer + 7];
    tail += list.substr(trailer + 8, 16);
    tail += bigEndianBytes(table + hole, 8);

    const auto path = dir.write(relative, list.substr(0, 8));
    const int file = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    const bool written = file >= 0 && ::pwrite(file, tail.data(), tail.size(), static_cast<off_t>(8 + hole)) ==
                                          static_cast<ssize_t>(tail.size());
    if (file >= 0) ::close(file);
    if (!written) throw std::runtime_error("cannot write " + path.string());
    return path;
}

}  // namespace veyra::test
