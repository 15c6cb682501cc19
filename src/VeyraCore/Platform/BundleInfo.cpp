#include "VeyraCore/Platform/BundleInfo.hpp"

#include <filesystem>

#include "VeyraCore/Support/BoundedFile.hpp"
#include "VeyraCore/Support/PathText.hpp"
#include "VeyraCore/Support/PropertyListValue.hpp"

namespace veyra {

namespace {

using Entries = PropertyListValue::Dictionary;

const PropertyListValue* valueFor(const Entries& entries, std::string_view key) {
    const auto found = entries.find(key);
    return found == entries.end() ? nullptr : &found->second;
}

std::optional<std::string> textFor(const Entries& entries, std::string_view key) {
    const auto* value = valueFor(entries, key);
    return value == nullptr ? std::nullopt : value->stringValue();
}

std::optional<std::string> nonEmptyTextFor(const Entries& entries, std::string_view key) {
    auto text = textFor(entries, key);
    if (text && text->empty()) return std::nullopt;
    return text;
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

// The keys the facts are read from.
bool isFactKey(std::string_view key) {
    return key == "CFBundleIdentifier" || key == "CFBundleDisplayName" || key == "CFBundleName" ||
           key == "CFBundleShortVersionString" || key == "CFBundleVersion" || key == "CFBundleExecutable" ||
           key == "NSExecutable" || key == "LSUIElement" || isUsageDescriptionKey(key);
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

// Whether "Contents/MacOS/<name>" below the bundle is a regular file, through a link too.
bool isProgramIn(const std::string& bundlePath, const std::string& name) {
    std::error_code error;
    return BundleInfo::isSinglePathComponent(name) &&
           std::filesystem::is_regular_file(appendingPathComponent(bundlePath, "Contents/MacOS/" + name), error);
}

// The program macOS falls back on: the file named after the folder, else the only file there.
std::optional<std::string> inferredExecutable(const std::string& bundlePath) {
    const std::string name = BundleInfo::folderName(bundlePath);
    if (isProgramIn(bundlePath, name)) return name;
    return onlyFileIn(appendingPathComponent(bundlePath, "Contents/MacOS"));
}

// The name the list gives its program: CFBundleExecutable, or NSExecutable where that key is absent; nothing when
// the value is no non-empty text.
std::optional<std::string> declaredExecutable(const Entries& entries) {
    const auto* value = valueFor(entries, "CFBundleExecutable");
    if (value == nullptr) value = valueFor(entries, "NSExecutable");
    const auto* text = value == nullptr ? nullptr : value->ifString();
    if (text == nullptr || text->empty()) return std::nullopt;
    return *text;
}

// The program and the display name as macOS takes them where the list leaves them out or names them unusably.
void fillIn(BundleInfo& info, const std::optional<std::string>& declared) {
    if (!info.displayName) {
        const std::string name = BundleInfo::folderName(info.bundlePath);
        if (!name.empty()) {
            info.displayName = name;
            info.origin.displayNameFromFolder = true;
        }
    }
    if (declared && isProgramIn(info.bundlePath, *declared)) {
        info.executable = declared;
    } else {
        info.executable = inferredExecutable(info.bundlePath);
        info.origin.executableInferred = true;
    }
}

// Whether the rest of a path after a folder keeps to that folder or its "Contents" folder: it is empty or begins
// with "Contents", and climbs out nowhere ("..").
bool leadsIntoContents(std::string_view rest) {
    std::size_t at = 0;
    bool first = true;
    bool intoContents = true;
    while (at < rest.size()) {
        std::size_t end = rest.find('/', at);
        if (end == std::string_view::npos) end = rest.size();
        const std::string_view component = rest.substr(at, end - at);
        at = end + 1;
        if (component.empty()) continue;
        if (component == "..") return false;
        if (first) intoContents = component == "Contents";
        first = false;
    }
    return intoContents;
}

}  // namespace

std::optional<BundleInfo> BundleInfo::read(const std::string& bundlePath) {
    std::string bytes;
    try {
        readBoundedFile(appendingPathComponent(bundlePath, "Contents/Info.plist"), kPropertyListReadCap, bytes);
    } catch (const FileError&) {
        return std::nullopt;
    }
    BundleInfo info{.bundlePath = bundlePath};
    const auto parsed = PropertyListValue::parseBounded(bytes);
    std::optional<Entries> topLevel;
    const Entries* entries = nullptr;
    if (parsed.value) {
        entries = parsed.value->ifDictionary();
    } else if (parsed.refusal == PropertyListValue::Bounded::Refusal::limit) {
        // macOS reads what this reader refuses for a limit: its plain values at the top still name the program.
        topLevel = PropertyListValue::topLevelEntries(bytes, isFactKey, partialTextLimit);
        entries = topLevel ? &*topLevel : nullptr;
        info.origin.listReadInPart = true;
    }
    if (entries == nullptr) return std::nullopt;

    for (const auto& [key, value] : *entries) {
        if (!isUsageDescriptionKey(key)) continue;
        if (const auto* text = value.ifString()) info.usageDescriptions.insert_or_assign(key, *text);
    }
    info.identifier = textFor(*entries, "CFBundleIdentifier");
    info.displayName = nonEmptyTextFor(*entries, "CFBundleDisplayName");
    if (!info.displayName) info.displayName = nonEmptyTextFor(*entries, "CFBundleName");
    info.shortVersion = textFor(*entries, "CFBundleShortVersionString");
    info.build = textFor(*entries, "CFBundleVersion");
    info.isAgent = isAgentValue(valueFor(*entries, "LSUIElement"));
    fillIn(info, declaredExecutable(*entries));
    return info;
}

bool BundleInfo::isBundle(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_directory(path, error)) return false;
    if (isBundleExtension(pathExtension(lastPathComponent(path)))) return true;
    return std::filesystem::is_directory(appendingPathComponent(path, "Contents/MacOS"), error);
}

BundleInfo BundleInfo::inferred(const std::string& bundlePath) {
    BundleInfo info{.bundlePath = bundlePath, .origin = {.listUnreadable = true}};
    fillIn(info, std::nullopt);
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

std::string BundleInfo::folderName(std::string_view bundlePath) {
    return nameWithoutExtension(lastPathComponent(bundlePath));
}

bool BundleInfo::isSinglePathComponent(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::optional<std::string> BundleInfo::executablePath() const {
    if (!executable || !isSinglePathComponent(*executable)) return std::nullopt;
    return bundlePath + "/Contents/MacOS/" + *executable;
}

BundleInfo::Caution BundleInfo::caution() const {
    if (origin.listUnreadable) return Caution::listUnreadable;
    if (origin.listReadInPart) return Caution::listReadInPart;
    if (origin.executableInferred) return Caution::noUsableExecutable;
    return Caution::none;
}

bool BundleInfo::identifierUnread() const {
    return !identifier && (origin.listUnreadable || origin.listReadInPart);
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
        if (component != "." && component != ".." &&
            leadsIntoContents(at < path.size() ? path.substr(at) : std::string_view()) && isBundle(current)) {
            return current;
        }
    }
    return std::nullopt;
}

std::optional<BundleInfo> BundleInfo::readContaining(std::string_view path) {
    const auto bundle = enclosingBundlePath(path);
    if (!bundle) return std::nullopt;
    return read(*bundle);
}

JSONValue BundleInfo::Origin::toJSON(const CodingOptions& options) const {
    ObjectWriter writer(options);
    writer.set("listUnreadable", listUnreadable)
        .set("listReadInPart", listReadInPart)
        .set("executableInferred", executableInferred)
        .set("displayNameFromFolder", displayNameFromFolder);
    return writer.build();
}

BundleInfo::Origin BundleInfo::Origin::fromJSON(const JSONValue& value, const CodingOptions& options) {
    const ObjectReader reader(value, "BundleInfo.Origin", options);
    return Origin{
        .listUnreadable = reader.optionalBoolean("listUnreadable").value_or(false),
        .listReadInPart = reader.optionalBoolean("listReadInPart").value_or(false),
        .executableInferred = reader.optionalBoolean("executableInferred").value_or(false),
        .displayNameFromFolder = reader.optionalBoolean("displayNameFromFolder").value_or(false),
    };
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
        .set("isAgent", isAgent)
        .setOptionalRecord("origin", origin == Origin{} ? std::nullopt : std::optional<Origin>(origin));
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
        .origin = reader.optionalRecord<Origin>("origin").value_or(Origin{}),
    };
}

std::size_t BundleInfo::hash() const {
    return hashFields(bundlePath, identifier, displayName, shortVersion, build, executable, usageDescriptions, isAgent,
                      origin.listUnreadable, origin.listReadInPart, origin.executableInferred,
                      origin.displayNameFromFolder);
}

}  // namespace veyra
