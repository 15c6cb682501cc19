#include "VeyraCore/Platform/BundleInfo.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <set>
#include <vector>

#include "VeyraCore/Support/AsciiCase.hpp"
#include "VeyraCore/Support/BoundedFile.hpp"
#include "VeyraCore/Support/FileDescriptor.hpp"
#include "VeyraCore/Support/FileSystemRepresentation.hpp"
#include "VeyraCore/Support/FolderListing.hpp"
#include "VeyraCore/Support/PathText.hpp"
#include "VeyraCore/PropertyList/PropertyListValue.hpp"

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

// The platform macOS names in keys of an information list ("CFBundleName-macos"). It names no product.
constexpr std::string_view kThisPlatform = "macos";

// A key standing for `base` on macOS, as macOS's CoreFoundation tells one: the text after the last "-" is the platform
// and begins with "macos", the base before it is not empty, and the key holds no "~" (a product, which macOS knows
// none of, or a "~" before the "-"). Any other key is a key like any other.
struct SuffixedKey {
    std::string_view base;
    std::string_view platform;
};
std::optional<SuffixedKey> suffixedKey(std::string_view key) {
    const auto minus = key.rfind('-');
    if (minus == std::string_view::npos || minus == 0 || key.find('~') != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view platform = key.substr(minus + 1);
    if (!platform.starts_with(kThisPlatform)) return std::nullopt;
    return SuffixedKey{.base = key.substr(0, minus), .platform = platform};
}

// The keys whose value no suffixed key replaces.
bool isNeverReplaced(std::string_view key) { return key == "CFBundleExecutable" || key == "CFBundleIdentifier"; }

// The list as macOS holds it once read: each "<key>-macos" puts its value, of whatever type, under "<key>" (unless the
// key is one never replaced), where "<key>-macos~" or else "<key>~" is there in its place that one's value, and those
// keys are gone; so is any other "<key>-macos..." and a "-macos" key of one never replaced. The keys are taken in
// order, each as the list then stands.
void applyPlatformValues(Entries& entries) {
    std::vector<std::string> keys;
    keys.reserve(entries.size());
    for (const auto& entry : entries) keys.push_back(entry.first);
    for (const auto& key : keys) {
        const auto suffixed = suffixedKey(key);
        if (!suffixed) continue;
        if (suffixed->platform != kThisPlatform || isNeverReplaced(suffixed->base) || !entries.contains(key)) {
            entries.erase(key);
            continue;
        }
        const std::string base(suffixed->base);
        const std::array<std::string, 3> replacing{base + "-" + std::string(kThisPlatform) + "~", base + "~",
                                                   base + "-" + std::string(kThisPlatform)};
        for (const auto& candidate : replacing) {
            const auto found = entries.find(candidate);
            if (found == entries.end()) continue;
            PropertyListValue value = found->second;
            for (const auto& other : replacing) entries.erase(other);
            entries.insert_or_assign(base, std::move(value));
            break;
        }
    }
}

// Whether a key can bear on the facts once the platform's values are in place: a key the facts are read from, or one
// that begins with such a key followed by "-" or "~". Whatever a suffixed key does, it does to keys of this kind.
bool bearsOnFacts(std::string_view key) {
    if (isFactKey(key)) return true;
    for (std::size_t at = key.find_first_of("-~"); at != std::string_view::npos; at = key.find_first_of("-~", at + 1)) {
        if (isFactKey(key.substr(0, at))) return true;
    }
    return false;
}

// The entries bearing on the facts, as macOS holds them once read.
Entries factEntries(const Entries& all) {
    Entries kept;
    for (const auto& [key, value] : all) {
        if (bearsOnFacts(key)) kept.emplace(key, value);
    }
    applyPlatformValues(kept);
    return kept;
}

bool isBundleExtension(const std::string& extension) {
    const std::string lowered = asciiLowercased(extension);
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

// How CoreFoundation lays a bundle out, as it tells one by the entries of the bundle folder.
enum class Layout {
    contents,         // "Contents": the list and the program below it
    resources,        // an old bundle's "Resources", holding the list; the program in the bundle folder
    supportFiles,     // an old bundle's "Support Files", the program in its "Executables"
    flat,             // none of these: the list and the program in the bundle folder itself
    wrappedContents,  // a "Wrapper" beside a "WrappedBundle" link to a bundle inside it that has "Contents"
    wrappedFlat,      // the same without "Contents" in the wrapped bundle
};

// Where a layout keeps the list and looks for a program named by a relative name, relative to the bundle folder
// (empty: the bundle folder itself).
struct LayoutPlaces {
    std::string_view listFolder;
    std::vector<std::string_view> programFolders;
};
LayoutPlaces placesOf(Layout layout) {
    switch (layout) {
        case Layout::contents: return {"Contents", {"Contents/MacOS", "Contents", ""}};
        case Layout::resources: return {"Resources", {""}};
        case Layout::supportFiles:
            return {"Support Files", {"Support Files/Executables/MacOS", "Support Files/Executables", ""}};
        // A wrapped bundle's program is looked for where a flat one's is, in the wrapper.
        case Layout::flat: return {"", {"MacOS", ""}};
        case Layout::wrappedContents: return {"WrappedBundle/Contents", {"MacOS", ""}};
        case Layout::wrappedFlat: return {"WrappedBundle", {"MacOS", ""}};
    }
    return {"Contents", {"Contents/MacOS", "Contents", ""}};
}

std::string below(const std::string& bundlePath, std::string_view folder) {
    return folder.empty() ? bundlePath : appendingPathComponent(bundlePath, folder);
}

std::string_view withoutTrailingSlashes(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

// Whether the entry `name` of the folder open at `folder` is a folder or a link (to anything), as the folder lists
// it; with `linkOnly`, a link.
bool isFolderOrLink(int folder, const std::string& name, bool linkOnly = false) {
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
    return S_ISLNK(status.st_mode) || (!linkOnly && S_ISDIR(status.st_mode));
}

FileDescriptor openFolder(const std::string& path) {
    return FileDescriptor{::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC)};
}

// Whether the folder lists a "Contents" (in any letter case) that is a folder or a link.
bool listsContents(const std::string& path, const BundleInfo::FolderListing& listing) {
    const auto folder = openFolder(path);
    if (!folder) return false;
    const auto names = listing(folder.get());
    if (!names) return false;
    for (const auto& name : *names) {
        if (BundleInfo::isListName(name, "Contents") && isFolderOrLink(folder.get(), name)) return true;
    }
    return false;
}

// Whether the "WrappedBundle" link passes CoreFoundation's checks: it is relative, of at least two bytes, leads to a
// name whose extension (after its last ".") is the bundle's, or neither has one, and resolves to a path below the
// bundle's own, other than it, that can be opened.
bool wrapsWithin(const std::string& bundlePath) {
    const std::string bundle(withoutTrailingSlashes(bundlePath));
    const std::string link = appendingPathComponent(bundle, "WrappedBundle");
    std::array<char, kMacPathLimit> target{};
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size() - 1);
    if (length < 2 || target[0] == '/') return false;
    const std::string_view wrapped(target.data(), static_cast<std::size_t>(length));
    const auto wrappedDot = wrapped.rfind('.');
    const auto bundleDot = bundle.rfind('.');
    if ((wrappedDot == std::string_view::npos) != (bundleDot == std::string::npos)) return false;
    if (wrappedDot != std::string_view::npos &&
        wrapped.substr(wrappedDot + 1) != std::string_view(bundle).substr(bundleDot + 1)) {
        return false;
    }
    std::error_code error, selfError;
    const auto resolved = std::filesystem::canonical(link, error).string();
    const auto resolvedSelf = std::filesystem::canonical(bundle, selfError).string();
    if (error || selfError || resolved == resolvedSelf || !resolved.starts_with(resolvedSelf)) return false;
    // Both must open for reading, which is asked only once the link is known to lead inside the bundle: nothing
    // outside it (a device) is ever opened. A pipe is opened without waiting for a writer, which macOS would wait for.
    const FileDescriptor opened{::open(link.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    const FileDescriptor self{::open(bundle.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    return opened && self;
}

// The layout CoreFoundation decides for the bundle: among the bundle folder's entries that are folders or links,
// a "Wrapper" beside a "WrappedBundle" link (each spelt exactly) makes it a wrapped bundle where the link passes
// its checks, and a flat one where it does not, whatever else is there; otherwise "Contents", "Resources" and
// "Support Files" in any letter case, in that order ("Resources" first for a ".framework"); flat without any.
Layout layoutOf(const std::string& bundlePath, const BundleInfo::FolderListing& listing) {
    bool resources = false, contents = false, supportFiles = false, wrapper = false, wrappedLink = false;
    if (const auto folder = openFolder(bundlePath)) {
        if (const auto names = listing(folder.get())) {
            for (const auto& name : *names) {
                bool* found = nullptr;
                if (BundleInfo::isListName(name, "Resources")) {
                    found = &resources;
                } else if (BundleInfo::isListName(name, "Contents")) {
                    found = &contents;
                } else if (BundleInfo::isListName(name, "Support Files")) {
                    found = &supportFiles;
                } else if (name == "Wrapper") {
                    found = &wrapper;
                } else if (name == "WrappedBundle") {
                    if (isFolderOrLink(folder.get(), name, true)) wrappedLink = true;
                    continue;
                }
                if (found != nullptr && isFolderOrLink(folder.get(), name)) *found = true;
            }
        }
    }
    if (wrapper && wrappedLink) {
        if (!wrapsWithin(bundlePath)) return Layout::flat;
        return listsContents(appendingPathComponent(bundlePath, "WrappedBundle"), listing) ? Layout::wrappedContents
                                                                                  : Layout::wrappedFlat;
    }
    if (withoutTrailingSlashes(bundlePath).ends_with(".framework")) {
        if (resources) return Layout::resources;
        if (contents) return Layout::contents;
        if (supportFiles) return Layout::supportFiles;
        return Layout::flat;
    }
    if (contents) return Layout::contents;
    if (resources) return Layout::resources;
    if (supportFiles) return Layout::supportFiles;
    return Layout::flat;
}

// The name as CoreFoundation's file-system representation takes it: NULs at its end dropped; absent where a NUL is
// followed by anything else, which names no file on macOS.
std::optional<std::string_view> fileSystemName(std::string_view name) {
    while (!name.empty() && name.back() == '\0') name.remove_suffix(1);
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    return name;
}

std::optional<BundleInfo::Location> locateIn(const std::string& bundlePath, Layout layout, std::string_view declared);

// Takes as the program the file macOS finds by `name`, when that is a regular file; its path is kept where it is not
// "Contents/MacOS/<name>".
bool takeProgram(BundleInfo& info, Layout layout, std::string_view name) {
    const auto found = locateIn(info.bundlePath, layout, name);
    if (!found || !found->isProgram) return false;
    const std::string taken(*fileSystemName(name));
    info.executable = taken;
    if (!found->inExecutablesFolder || !BundleInfo::isSinglePathComponent(taken)) info.programPath = found->path;
    return true;
}

// The program macOS falls back on where the list names none it can run: the one the folder's name leads to (the name
// CoreFoundation itself goes by without a declared one), else the only file in the layout's executables folder.
void inferExecutable(BundleInfo& info, Layout layout) {
    info.origin.executableInferred = true;
    if (takeProgram(info, layout, BundleInfo::folderName(info.bundlePath))) return;
    const std::string folder = below(info.bundlePath, placesOf(layout).programFolders.front());
    info.executable = onlyFileIn(folder);
    if (info.executable && layout != Layout::contents) info.programPath = appendingPathComponent(folder, *info.executable);
}

// The name the list gives its program: CFBundleExecutable, or NSExecutable where that key is absent; nothing when
// the value is no non-empty text. A text that ends in NULs is the name before them, as macOS's file-system
// representation takes it; one with anything after a NUL names no file there, and so nothing.
std::optional<std::string> declaredExecutable(const Entries& entries) {
    const auto* value = valueFor(entries, "CFBundleExecutable");
    if (value == nullptr) value = valueFor(entries, "NSExecutable");
    if (value == nullptr) return std::nullopt;
    const auto* text = value->ifString();
    if (text == nullptr) text = value->ifTextBeforeTrailingNULs();
    if (text == nullptr || text->empty()) return std::nullopt;
    return *text;
}

// The program and the display name as macOS takes them where the list leaves them out or names them unusably.
void fillIn(BundleInfo& info, Layout layout, const std::optional<std::string>& declared) {
    if (!info.displayName) {
        const std::string name = BundleInfo::folderName(info.bundlePath);
        if (!name.empty()) {
            info.displayName = name;
            info.origin.displayNameFromFolder = true;
        }
    }
    if (declared && takeProgram(info, layout, *declared)) return;
    inferExecutable(info, layout);
}

// `name` relative to the folder `base`, resolved on its text as CoreFoundation resolves a relative file URL against
// its base: trailing "/" dropped, "." dropped, ".." taking away the component before it, an empty one (of "//")
// included, and none above the root. `path` leaves the empty components out, and names the same file; `built` keeps
// them, as CoreFoundation hands the path to the file system, and is the one its path limit is counted on.
// (Not `lexicallyNormal`: that folds "//" first, so "x//../y" would lose "x" where CoreFoundation keeps it.)
struct ResolvedName {
    std::string path;
    std::string built;
};
ResolvedName resolvedAgainst(std::string_view base, std::string_view name) {
    const bool absolute = !base.empty() && base.front() == '/';
    std::vector<std::string_view> kept;
    const auto walk = [&](std::string_view text, bool dropEmpty) {
        std::size_t at = 0;
        while (at <= text.size()) {
            std::size_t end = text.find('/', at);
            if (end == std::string_view::npos) end = text.size();
            const std::string_view component = text.substr(at, end - at);
            at = end + 1;
            if (component == ".") continue;
            if (component == "..") {
                if (!kept.empty() && kept.back() != "..") {
                    kept.pop_back();
                } else if (!absolute) {
                    kept.push_back(component);
                }
                continue;
            }
            if (component.empty() && dropEmpty) continue;
            kept.push_back(component);
        }
    };
    name = withoutTrailingSlashes(name);
    // The base's own empty components (its leading "/") are no components of its path.
    walk(base, true);
    walk(name, false);
    ResolvedName resolved{.path = absolute ? "/" : "", .built = absolute ? "/" : ""};
    for (std::size_t index = 0; index < kept.size(); ++index) {
        if (index > 0) resolved.built += '/';
        resolved.built.append(kept[index]);
        if (kept[index].empty()) continue;
        if (!resolved.path.empty() && resolved.path.back() != '/') resolved.path += '/';
        resolved.path.append(kept[index]);
    }
    if (resolved.path.empty()) resolved.path = ".";
    return resolved;
}

// The lists macOS may read, its platform's first.
constexpr std::array<std::string_view, 2> kListNames{"Info-macos.plist", BundleInfo::defaultListName};

// The list macOS reads: CoreFoundation lists the layout's list folder and matches each list's name in any letter
// case, then reads each one it matched by its fixed name, the platform's first, and takes the first that gives
// data (mapped into `bytes`). On a volume that tells case apart, a name matched in other letter case gives no data
// by the fixed one. A list gives no data where its path, counted in its file-system representation, reaches macOS's
// path limit (CoreFoundation makes none for it), nor where it holds more than one read(2) of macOS reads
// (`kBundleListMapCap`). Absent when none gives data.
struct ChosenList {
    std::string name;
};
std::optional<ChosenList> chooseList(const std::string& bundlePath, Layout layout, MappedFile& bytes,
                                     const BundleInfo::FolderListing& listing) {
    const auto folderName = placesOf(layout).listFolder;
    // A flat bundle inside another's "Contents", "Resources" or "Support Files" has no list of its own.
    if (layout == Layout::flat) {
        const auto path = withoutTrailingSlashes(bundlePath);
        if (path.ends_with("Contents") || path.ends_with("Resources") || path.ends_with("Support Files")) {
            return std::nullopt;
        }
    }
    const auto folder = openFolder(below(bundlePath, folderName));
    if (!folder) return std::nullopt;
    const auto names = listing(folder.get());
    if (!names) return std::nullopt;
    for (const auto list : kListNames) {
        bool listed = false;
        for (const auto& name : *names) listed = listed || BundleInfo::isListName(name, list);
        if (!listed) continue;
        const std::string relative = folderName.empty() ? std::string(list) : std::string(folderName) + "/" + std::string(list);
        if (!withinMacPathLimit(resolvedAgainst(bundlePath, relative).built)) continue;
        try {
            bytes = mapBoundedFileAt(folder.get(), std::string(list), kBundleListMapCap);
            return ChosenList{.name = std::string(list)};
        } catch (const FileError&) {
            // No such name, no regular file, no permission, larger than macOS reads, an error mapping it: macOS
            // has no data either, and the next one is tried.
        }
    }
    return std::nullopt;
}

// The list as the facts name it: its name in "Contents", or for another layout its path from there ("../Info.plist"
// for a flat bundle's).
std::string shownList(Layout layout, std::string_view name) {
    if (layout == Layout::contents) return std::string(name);
    const auto folder = placesOf(layout).listFolder;
    return "../" + (folder.empty() ? std::string(name) : std::string(folder) + "/" + std::string(name));
}

// The facts of the list macOS reads, with the name of that list; no facts where there is none or it is unreadable.
struct ListReading {
    std::optional<BundleInfo> info;
    Layout layout = Layout::contents;
    std::string list = std::string(BundleInfo::defaultListName);
};
ListReading readList(const std::string& bundlePath, const BundleInfo::FolderListing& listing) {
    MappedFile mapped;
    const Layout layout = layoutOf(bundlePath, listing);
    const auto chosen = chooseList(bundlePath, layout, mapped, listing);
    if (!chosen) return {.info = std::nullopt, .layout = layout, .list = shownList(layout, BundleInfo::defaultListName)};
    ListReading reading{.info = std::nullopt, .layout = layout, .list = shownList(layout, chosen->name)};
    BundleInfo info{.bundlePath = bundlePath};
    info.origin.list = reading.list;
    const std::string_view bytes = mapped.bytes();
    const auto parsed = PropertyListValue::parseBounded(bytes);
    std::optional<Entries> read;
    if (parsed.value) {
        if (const auto* all = parsed.value->ifDictionary()) read = factEntries(*all);
    } else if (parsed.refusal == PropertyListValue::Bounded::Refusal::limit) {
        // macOS reads what this reader refuses for a limit: its plain values at the top still name the program. A
        // suffixed key whose value is not read (a container, a long text) is there all the same, and replaces the
        // plain one as a value of the wrong type would.
        std::set<std::string, std::less<>> suffixed;
        const auto wanted = [&suffixed](std::string_view key) {
            if (isFactKey(key)) return true;
            if (!bearsOnFacts(key)) return false;
            suffixed.emplace(key);
            return true;
        };
        if (auto topLevel = PropertyListValue::topLevelEntries(bytes, wanted, BundleInfo::partialTextLimit)) {
            for (const auto& key : suffixed) topLevel->try_emplace(key, PropertyListValue::Other{});
            read = factEntries(*topLevel);
        }
        info.origin.listReadInPart = true;
    }
    // A list cut shorter while it was read was read as no list at all: what macOS read of it is not known.
    if (!read || mapped.cutShort()) return reading;
    const Entries* entries = &*read;

    for (const auto& [key, value] : *entries) {
        if (!isUsageDescriptionKey(key)) continue;
        if (const auto* text = value.ifString()) info.usageDescriptions.insert_or_assign(key, *text);
    }
    if (valueFor(*entries, "CFBundleIdentifier") != nullptr) {
        // CoreFoundation keeps an empty identifier, one of another type, or one holding NUL, and whatever names the
        // bundle by it is beyond a search by text.
        info.identifier = nonEmptyTextFor(*entries, "CFBundleIdentifier");
        info.origin.identifierUnusable = !info.identifier;
    }
    info.displayName = nonEmptyTextFor(*entries, "CFBundleDisplayName");
    if (!info.displayName) info.displayName = nonEmptyTextFor(*entries, "CFBundleName");
    info.shortVersion = textFor(*entries, "CFBundleShortVersionString");
    info.build = textFor(*entries, "CFBundleVersion");
    info.isAgent = isAgentValue(valueFor(*entries, "LSUIElement"));
    fillIn(info, layout, declaredExecutable(*entries));
    reading.info = std::move(info);
    return reading;
}

BundleInfo inferredFrom(const std::string& bundlePath, Layout layout, std::string list) {
    BundleInfo info{.bundlePath = bundlePath, .origin = {.listUnreadable = true, .list = std::move(list)}};
    fillIn(info, layout, std::nullopt);
    return info;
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

std::optional<BundleInfo::Location> locateIn(const std::string& bundlePath, Layout layout, std::string_view declared) {
    if (declared.empty()) return std::nullopt;
    const auto name = fileSystemName(declared);
    if (!name) return std::nullopt;
    std::vector<ResolvedName> places;
    if (!name->empty() && name->front() == '/') {
        // An absolute name stands alone, for the file system to resolve; CoreFoundation drops a trailing "/".
        const std::string path(withoutTrailingSlashes(*name));
        places.push_back({.path = path, .built = path});
    } else {
        for (const auto folder : placesOf(layout).programFolders) {
            places.push_back(resolvedAgainst(below(bundlePath, folder), *name));
        }
    }
    for (std::size_t index = 0; index < places.size(); ++index) {
        const auto& place = places[index];
        // The limit counts the path as CoreFoundation builds it, "//" kept, in its file-system representation.
        if (!withinMacPathLimit(place.built)) continue;
        struct stat status {};
        if (::stat(place.path.c_str(), &status) != 0) continue;
        return BundleInfo::Location{
            .path = place.path,
            .isProgram = S_ISREG(status.st_mode),
            .inExecutablesFolder = layout == Layout::contents && index == 0 && !name->starts_with('/')};
    }
    return std::nullopt;
}

}  // namespace

const BundleInfo::FolderListing& BundleInfo::fileSystemListing() {
    static const FolderListing listing = [](int folder) { return entryNames(folder); };
    return listing;
}

std::optional<BundleInfo> BundleInfo::read(const std::string& bundlePath) { return read(bundlePath, fileSystemListing()); }

std::optional<BundleInfo> BundleInfo::read(const std::string& bundlePath, const FolderListing& listing) {
    return readList(bundlePath, listing).info;
}

std::optional<std::string> BundleInfo::listPath(const std::string& bundlePath) {
    return listPath(bundlePath, fileSystemListing());
}

std::optional<std::string> BundleInfo::listPath(const std::string& bundlePath, const FolderListing& listing) {
    MappedFile bytes;
    const Layout layout = layoutOf(bundlePath, listing);
    const auto chosen = chooseList(bundlePath, layout, bytes, listing);
    if (!chosen) return std::nullopt;
    return appendingPathComponent(below(bundlePath, placesOf(layout).listFolder), chosen->name);
}

bool BundleInfo::isListName(std::string_view name, std::string_view list) {
    // "ſ" in UTF-8; every other character that folds to an ASCII letter of these names is ASCII itself.
    static constexpr std::string_view longS = "\xC5\xBF";
    std::size_t at = 0;
    for (const char wanted : list) {
        if (at < name.size() && asciiLowercased(name[at]) == asciiLowercased(wanted)) {
            ++at;
        } else if (wanted == 's' && name.substr(at, longS.size()) == longS) {
            at += longS.size();
        } else {
            return false;
        }
    }
    return at == name.size();
}

bool BundleInfo::isBundle(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_directory(path, error)) return false;
    if (isBundleExtension(pathExtension(lastPathComponent(path)))) return true;
    return std::filesystem::is_directory(appendingPathComponent(path, "Contents/MacOS"), error);
}

BundleInfo BundleInfo::inferred(const std::string& bundlePath) {
    const Layout layout = layoutOf(bundlePath, fileSystemListing());
    return inferredFrom(bundlePath, layout, shownList(layout, defaultListName));
}

std::optional<BundleInfo> BundleInfo::readOrInferred(const std::string& bundlePath) {
    return readOrInferred(bundlePath, fileSystemListing());
}

std::optional<BundleInfo> BundleInfo::readOrInferred(const std::string& bundlePath, const FolderListing& listing) {
    auto reading = readList(bundlePath, listing);
    if (reading.info) return std::move(reading.info);
    // The list macOS reads is an empty dictionary to it where it cannot be parsed, never the other list.
    if (isBundle(bundlePath)) return inferredFrom(bundlePath, reading.layout, std::move(reading.list));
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

std::optional<BundleInfo::Location> BundleInfo::locateProgram(const std::string& bundlePath, std::string_view name) {
    return locateIn(bundlePath, layoutOf(bundlePath, fileSystemListing()), name);
}

std::optional<std::string> BundleInfo::executablePath() const {
    if (programPath) return programPath;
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
    return !identifier && (origin.listUnreadable || origin.listReadInPart || origin.identifierUnusable);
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
        .set("displayNameFromFolder", displayNameFromFolder)
        .setOptional("identifierUnusable", identifierUnusable ? std::optional<bool>(true) : std::nullopt)
        .setOptional("list", list == defaultListName ? std::nullopt : std::optional<std::string>(list));
    return writer.build();
}

BundleInfo::Origin BundleInfo::Origin::fromJSON(const JSONValue& value, const CodingOptions& options) {
    const ObjectReader reader(value, "BundleInfo.Origin", options);
    return Origin{
        .listUnreadable = reader.optionalBoolean("listUnreadable").value_or(false),
        .listReadInPart = reader.optionalBoolean("listReadInPart").value_or(false),
        .executableInferred = reader.optionalBoolean("executableInferred").value_or(false),
        .displayNameFromFolder = reader.optionalBoolean("displayNameFromFolder").value_or(false),
        .identifierUnusable = reader.optionalBoolean("identifierUnusable").value_or(false),
        .list = reader.optionalString("list").value_or(std::string(defaultListName)),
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
        .setOptionalRecord("origin", origin == Origin{} ? std::nullopt : std::optional<Origin>(origin))
        .setOptional("programPath", programPath);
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
        .programPath = reader.optionalString("programPath"),
    };
}

std::size_t BundleInfo::hash() const {
    return hashFields(bundlePath, identifier, displayName, shortVersion, build, executable, usageDescriptions, isAgent,
                      origin.listUnreadable, origin.listReadInPart, origin.executableInferred,
                      origin.displayNameFromFolder, origin.identifierUnusable, origin.list, programPath);
}

}  // namespace veyra
