#include "VeyraCore/Platform/BundleInfo.hpp"

#include <filesystem>

#include "VeyraCore/Support/PathText.hpp"
#include "VeyraCore/Support/PropertyListValue.hpp"

namespace veyra {

namespace {

std::optional<std::string> textFor(const PropertyListValue& dictionary, std::string_view key) {
    const auto* value = dictionary[key];
    return value == nullptr ? std::nullopt : value->stringValue();
}

// A boolean, or a number 0 or 1 standing for one.
std::optional<bool> booleanValue(const PropertyListValue& value) {
    if (const auto flag = value.boolValue()) return *flag;
    if (const auto number = value.integerValue()) {
        if (*number <= 1) return *number == 1;
        return std::nullopt;
    }
    if (const auto number = value.realValue()) {
        if (*number == 0.0 || *number == 1.0) return *number == 1.0;
        return std::nullopt;
    }
    return std::nullopt;
}

bool isAgentValue(const PropertyListValue* value) {
    if (value == nullptr) return false;
    if (const auto flag = booleanValue(*value)) return *flag;
    if (const auto* text = value->ifString()) return *text == "1";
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

bool isBundleExtension(const std::string& extension) {
    const std::string lowered = lowercasedASCII(extension);
    return lowered == "app" || lowered == "xpc" || lowered == "appex";
}

// "zoom.us.app" -> "zoom.us"; a name without an extension stays whole.
std::string nameWithoutExtension(const std::string& name) {
    const std::string extension = pathExtension(name);
    if (extension.empty()) return name;
    return name.substr(0, name.size() - extension.size() - 1);
}

// The name of the one entry of `folder` that is not a folder, when there is exactly one; looks no further than a
// second one.
std::optional<std::string> onlyFileIn(const std::string& folder) {
    std::optional<std::string> found;
    std::error_code error;
    const std::filesystem::directory_iterator end;
    for (std::filesystem::directory_iterator entry(folder, error); !error && entry != end; entry.increment(error)) {
        std::error_code typeError;
        if (entry->is_directory(typeError)) continue;
        if (found) return std::nullopt;
        found = entry->path().filename().string();
    }
    if (error) return std::nullopt;
    return found;
}

}  // namespace

std::optional<BundleInfo> BundleInfo::read(const std::string& bundlePath) {
    const auto list = PropertyListValue::readFile(appendingPathComponent(bundlePath, "Contents/Info.plist"));
    if (!list) return std::nullopt;
    const auto* entries = list->ifDictionary();
    if (entries == nullptr) return std::nullopt;

    BundleInfo info{.bundlePath = bundlePath};
    for (const auto& [key, value] : *entries) {
        if (!isUsageDescriptionKey(key)) continue;
        if (const auto* text = value.ifString()) info.usageDescriptions.insert_or_assign(key, *text);
    }
    info.identifier = textFor(*list, "CFBundleIdentifier");
    info.displayName = textFor(*list, "CFBundleDisplayName");
    if (!info.displayName) info.displayName = textFor(*list, "CFBundleName");
    info.shortVersion = textFor(*list, "CFBundleShortVersionString");
    info.build = textFor(*list, "CFBundleVersion");
    info.executable = textFor(*list, "CFBundleExecutable");
    info.isAgent = isAgentValue((*list)["LSUIElement"]);
    return info;
}

bool BundleInfo::isBundle(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_directory(path, error)) return false;
    if (isBundleExtension(pathExtension(lastPathComponent(path)))) return true;
    return std::filesystem::is_directory(appendingPathComponent(path, "Contents/MacOS"), error);
}

BundleInfo BundleInfo::inferred(const std::string& bundlePath) {
    BundleInfo info{.bundlePath = bundlePath};
    const std::string name = nameWithoutExtension(lastPathComponent(bundlePath));
    if (!name.empty()) info.displayName = name;
    const std::string programs = appendingPathComponent(bundlePath, "Contents/MacOS");
    std::error_code error;
    if (isSinglePathComponent(name) && std::filesystem::is_regular_file(programs + "/" + name, error)) {
        info.executable = name;
    } else {
        info.executable = onlyFileIn(programs);
    }
    return info;
}

std::optional<BundleInfo> BundleInfo::readOrInferred(const std::string& bundlePath) {
    if (auto info = read(bundlePath)) return info;
    if (isBundle(bundlePath)) return inferred(bundlePath);
    return std::nullopt;
}

std::optional<BundleInfo> BundleInfo::readOrInferredContaining(const std::string& path) {
    const auto bundle = enclosingBundlePath(path);
    if (!bundle) return std::nullopt;
    return readOrInferred(*bundle);
}

std::string BundleInfo::mainExecutablePath(const std::string& path) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        if (const auto info = readOrInferred(path)) {
            if (auto inner = info->executablePath()) return std::move(*inner);
        }
    }
    return path;
}

bool BundleInfo::isSinglePathComponent(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::optional<std::string> BundleInfo::executablePath() const {
    if (!executable || !isSinglePathComponent(*executable)) return std::nullopt;
    return bundlePath + "/Contents/MacOS/" + *executable;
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
        if (isBundleExtension(pathExtension(component))) return current;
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
