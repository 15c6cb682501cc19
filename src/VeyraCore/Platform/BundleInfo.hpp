#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "VeyraCore/Support/Coding.hpp"
#include "VeyraCore/Support/Hashing.hpp"

namespace veyra {

// The facts a bundle declares in its "Contents/Info.plist".
struct BundleInfo {
    std::string bundlePath{};                       // the folder exactly as given to `read`
    std::optional<std::string> identifier{};        // CFBundleIdentifier
    std::optional<std::string> displayName{};       // CFBundleDisplayName, else CFBundleName
    std::optional<std::string> shortVersion{};      // CFBundleShortVersionString
    std::optional<std::string> build{};             // CFBundleVersion
    std::optional<std::string> executable{};        // CFBundleExecutable
    std::map<std::string, std::string> usageDescriptions{};  // every text-valued "NS…UsageDescription" key
    bool isAgent = false;                           // LSUIElement: boolean true (or 1), or the text "1"

    // Reads "Contents/Info.plist" below `bundlePath` (XML or binary property list) through the bounded reader.
    // Absent when the file cannot be read (missing, not a regular file, too large), is not a property list (a key
    // holding a NUL byte included), or is not a dictionary at the top. A value of the wrong type, and a text
    // holding a NUL byte, count as missing. Never fails.
    static std::optional<BundleInfo> read(const std::string& bundlePath);
    // `read` of the bundle around `path`; absent when there is none.
    static std::optional<BundleInfo> readContaining(std::string_view path);
    // The outermost folder on `path` (the path itself included) whose extension is "app", "xpc" or "appex" in
    // any letter case: a tool inside an application, or an extension inside one, gives the application.
    static std::optional<std::string> enclosingBundlePath(std::string_view path);
    // Whether `path` is a bundle as macOS takes one: a folder whose extension is "app", "xpc" or "appex" in any
    // letter case, or a folder holding a "Contents/MacOS" folder. A plain folder is none.
    static bool isBundle(const std::string& path);
    // What macOS goes by for a bundle whose Info.plist cannot be read: the folder's name without its extension
    // as the display name, and as the executable that same name when "Contents/MacOS" holds such a file, else
    // the one file there when it holds exactly one. Nothing else is known.
    static BundleInfo inferred(const std::string& bundlePath);
    // `read` of the folder; for a bundle whose Info.plist cannot be read, `inferred`. Absent for a path that is
    // no bundle and has no readable Info.plist. An unreadable Info.plist must never make a bundle a bare folder:
    // the program's own file would go unhashed and its name unseen.
    static std::optional<BundleInfo> readOrInferred(const std::string& bundlePath);
    // `readOrInferred` of the bundle around `path`; absent when there is none.
    static std::optional<BundleInfo> readOrInferredContaining(const std::string& path);
    // The file a program at `path` runs: for a folder whose bundle facts (`readOrInferred`) name an executable,
    // "<path>/Contents/MacOS/<executable>"; otherwise `path` unchanged.
    static std::string mainExecutablePath(const std::string& path);

    // The executable the bundle declares: "<bundlePath>/Contents/MacOS/<executable>", joined as they are. Absent without a declared
    // name, and for a name that is not one path component (empty, ".", "..", or holding "/"), which would point
    // at another file than the bundle's own executable.
    std::optional<std::string> executablePath() const;
    // Whether a name is one plain path component: not empty, not "." or "..", no "/" and no NUL byte.
    static bool isSinglePathComponent(std::string_view name);

    JSONValue toJSON(const CodingOptions& options = {}) const;
    static BundleInfo fromJSON(const JSONValue& value, const CodingOptions& options = {});

    friend bool operator==(const BundleInfo&, const BundleInfo&) = default;
    std::size_t hash() const;
};

}  // namespace veyra

VEYRA_STD_HASH(veyra::BundleInfo);
