#include "VeyraCore/Platform/BundleInfo.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <plist/plist.h>
#include <vector>

#include "VeyraCore/Support/PathText.hpp"

namespace veyra {

namespace {

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistHandle = std::unique_ptr<void, PlistFree>;

std::optional<std::string> readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

std::optional<std::string> textValue(plist_t node) {
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
    char* value = nullptr;
    plist_get_string_val(node, &value);
    if (value == nullptr) return std::nullopt;
    std::string text(value);
    std::free(value);
    return text;
}

std::optional<std::string> textFor(plist_t dictionary, const char* key) {
    return textValue(plist_dict_get_item(dictionary, key));
}

// A boolean, or a number 0 or 1 standing for one.
std::optional<bool> booleanValue(plist_t node) {
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t flag = 0;
            plist_get_bool_val(node, &flag);
            return flag != 0;
        }
        case PLIST_UINT: {
            uint64_t number = 0;
            plist_get_uint_val(node, &number);
            if (number <= 1) return number == 1;
            return std::nullopt;
        }
        case PLIST_REAL: {
            double number = 0;
            plist_get_real_val(node, &number);
            if (number == 0.0 || number == 1.0) return number == 1.0;
            return std::nullopt;
        }
        default: return std::nullopt;
    }
}

bool isAgentValue(plist_t node) {
    if (node == nullptr) return false;
    if (const auto flag = booleanValue(node)) return *flag;
    if (const auto text = textValue(node)) return *text == "1";
    return false;
}

bool isUsageDescriptionKey(std::string_view key) {
    static constexpr std::string_view prefix = "NS", suffix = "UsageDescription";
    return key.size() >= prefix.size() + suffix.size() && key.substr(0, prefix.size()) == prefix &&
           key.substr(key.size() - suffix.size()) == suffix;
}

std::string lowercasedASCII(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

std::optional<BundleInfo> BundleInfo::read(const std::string& bundlePath) {
    const auto bytes = readWholeFile(appendingPathComponent(bundlePath, "Contents/Info.plist"));
    if (!bytes || bytes->empty() || bytes->size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    plist_t parsed = nullptr;
    plist_from_memory(bytes->data(), static_cast<uint32_t>(bytes->size()), &parsed);
    const PlistHandle root(parsed);
    if (parsed == nullptr || plist_get_node_type(parsed) != PLIST_DICT) return std::nullopt;

    BundleInfo info{.bundlePath = bundlePath};
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(parsed, &iterator);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(parsed, iterator, &key, &value);
        if (key == nullptr) break;
        const std::string name(key);
        std::free(key);
        if (!isUsageDescriptionKey(name)) continue;
        if (auto text = textValue(value)) info.usageDescriptions.insert_or_assign(name, std::move(*text));
    }
    std::free(iterator);

    info.identifier = textFor(parsed, "CFBundleIdentifier");
    info.displayName = textFor(parsed, "CFBundleDisplayName");
    if (!info.displayName) info.displayName = textFor(parsed, "CFBundleName");
    info.shortVersion = textFor(parsed, "CFBundleShortVersionString");
    info.build = textFor(parsed, "CFBundleVersion");
    info.executable = textFor(parsed, "CFBundleExecutable");
    info.isAgent = isAgentValue(plist_dict_get_item(parsed, "LSUIElement"));
    return info;
}

std::string BundleInfo::mainExecutablePath(const std::string& path) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        if (auto info = read(path); info && info->executable) return path + "/Contents/MacOS/" + *info->executable;
    }
    return path;
}

std::optional<std::string> BundleInfo::enclosingBundlePath(std::string_view path) {
    // From the root down, so the first match is the outermost bundle.
    std::string current;
    size_t at = 0;
    if (!path.empty() && path.front() == '/') {
        current = "/";
        at = 1;
    }
    while (at < path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view component = path.substr(at, end - at);
        at = end + 1;
        if (component.empty()) continue;
        if (!current.empty() && current.back() != '/') current += '/';
        current.append(component);
        const std::string extension = lowercasedASCII(pathExtension(component));
        if (extension == "app" || extension == "xpc" || extension == "appex") return current;
    }
    return std::nullopt;
}

std::optional<BundleInfo> BundleInfo::readContaining(std::string_view path) {
    const auto bundle = enclosingBundlePath(path);
    if (!bundle) return std::nullopt;
    return read(*bundle);
}

JSONValue BundleInfo::toJSON(const CodingOptions& options) const {
    ObjectWriter writer(options);
    writer.set("bundlePath", bundlePath)
        .setOptional("identifier", identifier)
        .setOptional("displayName", displayName)
        .setOptional("shortVersion", shortVersion)
        .setOptional("build", build)
        .setOptional("executable", executable)
        .set("usageDescriptions", usageDescriptions)
        .set("isAgent", isAgent);
    return writer.build();
}

BundleInfo BundleInfo::fromJSON(const JSONValue& value, const CodingOptions& options) {
    const ObjectReader reader(value, "BundleInfo", options);
    return BundleInfo{
        .bundlePath = reader.string("bundlePath"),
        .identifier = reader.optionalString("identifier"),
        .displayName = reader.optionalString("displayName"),
        .shortVersion = reader.optionalString("shortVersion"),
        .build = reader.optionalString("build"),
        .executable = reader.optionalString("executable"),
        .usageDescriptions = reader.stringMap("usageDescriptions"),
        .isAgent = reader.boolean("isAgent"),
    };
}

std::size_t BundleInfo::hash() const {
    return hashFields(bundlePath, identifier, displayName, shortVersion, build, executable, usageDescriptions, isAgent);
}

}  // namespace veyra
