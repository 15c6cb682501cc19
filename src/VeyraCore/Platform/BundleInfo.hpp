#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VeyraCore/Support/Coding.hpp"
#include "VeyraCore/Support/Hashing.hpp"

namespace veyra {

// The facts a bundle declares in the information property list macOS reads for it, with what macOS fills in where
// the list leaves a fact out, and a record of what was filled in. A program under review writes its own list: it can
// ship two of them, leave keys out, name its program anywhere in the bundle, or make the list too large for a
// reader. macOS still reads one list, runs the program it finds and shows a name for it, and so these facts name the
// same list, program and name; where they had to be inferred, `origin` says so, and every user of the facts weighs
// them alike through `caution`.
struct BundleInfo {
    // The list macOS reads where the bundle ships no other.
    static constexpr std::string_view defaultListName = "Info.plist";

    // Where the facts come from.
    struct Origin {
        bool listUnreadable = false;         // nothing of the list could be read: every fact is inferred
        bool listReadInPart = false;         // refused for a limit: only its plain top-level values were read
        bool executableInferred = false;     // the list names no usable executable: the program is the one inferred
        bool displayNameFromFolder = false;  // the list names no display name: the folder's name is shown
        // CFBundleIdentifier is there but no identifier can be taken from it (empty, no text, or holding NUL):
        // whatever names the bundle by its identifier cannot be found.
        bool identifierUnusable = false;
        // The name in "Contents" of the list the facts come from, as the folder lists it: "Info-macos.plist" when
        // macOS reads that one, "INFO.PLIST" for an Info.plist named in other letter case.
        std::string list = std::string(defaultListName);

        // "identifierUnusable" is written only when true and "list" only when it is not "Info.plist"; both are read
        // as their defaults when missing.
        JSONValue toJSON(const CodingOptions& options = {}) const;
        static Origin fromJSON(const JSONValue& value, const CodingOptions& options = {});
        friend bool operator==(const Origin&, const Origin&) = default;
    };
    // What the facts leave uncertain about the program, the gravest first; `none` for a list read whole that names
    // its program.
    enum class Caution { none, listUnreadable, listReadInPart, noUsableExecutable };

    std::string bundlePath{};                       // the folder exactly as given to `read`
    std::optional<std::string> identifier{};        // CFBundleIdentifier, only as non-empty text
    // CFBundleDisplayName, else CFBundleName, each only as non-empty text; else the folder's name without its
    // extension.
    std::optional<std::string> displayName{};
    std::optional<std::string> shortVersion{};      // CFBundleShortVersionString
    std::optional<std::string> build{};             // CFBundleVersion
    // The name by which macOS finds the program it runs: CFBundleExecutable (NSExecutable where that is absent) as
    // the list gives it, when it leads to a regular file (`locateProgram`); otherwise the name of the program
    // `inferred` finds, or none.
    std::optional<std::string> executable{};
    std::map<std::string, std::string> usageDescriptions{};  // every text-valued "NS…UsageDescription" key
    bool isAgent = false;                           // LSUIElement: boolean true (or 1), or the text "1"
    Origin origin{};
    // The program's path where it is not "<bundlePath>/Contents/MacOS/<executable>": the name resolved as macOS
    // resolves it against "Contents" or the bundle folder, or through "/" and ".." on its text, or absolute.
    std::optional<std::string> programPath{};

    // The most bytes of one text a list refused for a limit is read with.
    static constexpr std::size_t partialTextLimit = 64u << 10;

    // Reads the information property list macOS reads below `bundlePath`, through the bounded reader, and fills in
    // the program and the display name as macOS does.
    //   - The list: "Contents" is listed, and "Info-macos.plist" and "Info.plist" are each matched in any letter case
    //     (`isListName`; where several names in different letter case match one, the one spelt exactly is taken,
    //     and without it none: macOS opens the name as spelt, which on a volume that tells case apart is that one
    //     alone). "Info-macos.plist" is the list whenever it is a file at all (a regular file, through a link too)
    //     that gives data (below), whatever it holds; "Info.plist" only where it is not.
    //   - The list is read as a property list in any storage form CoreFoundation reads. A list the reader refuses for
    //     one of its limits is read for its plain top-level values alone (each text of at most `partialTextLimit`
    //     bytes), and said to be read in part.
    //   - A list is read only where its path, counted as CoreFoundation counts it (`withinMacPathLimit`), is shorter
    //     than macOS's path limit, and only up to what one read(2) of macOS reads (`kBundleListMapCap`), mapped
    //     rather than copied; otherwise it gives no data, and the next list is tried, as CFBundle tries it.
    //   - Absent when no list gives data, or the list is no property list the reader reads
    //     (macOS then takes an empty dictionary; `readOrInferred` goes by the folder, never the other list) or of a
    //     top that is no dictionary. A value of the wrong type, and a text holding a NUL byte, count as missing;
    //     a key holding NUL is none of the keys the facts are read from. Never fails.
    //   - The facts are read from the list as macOS holds it once read: a key for macOS alone ("CFBundleName-macos")
    //     puts its value, of whatever type, in place of the plain key's, or gives the key where the plain one is
    //     missing; where "<key>~" or "<key>-macos~" is there beside it, that one's value is taken. CFBundleExecutable
    //     and CFBundleIdentifier are never replaced. Keys for another platform ("-iphoneos") or for a product
    //     ("~ipad"; macOS names none) mean nothing on macOS. A list read in part keeps these keys, and one whose value
    //     is not read there replaces the plain key's as a value of the wrong type.
    static std::optional<BundleInfo> read(const std::string& bundlePath);
    // The path of the list `read` takes ("<bundlePath>/Contents/<name>"), absent when none gives data.
    static std::optional<std::string> listPath(const std::string& bundlePath);

    // What lists the bundle's folders (the bundle folder, its list folder) for `read`: the names of the folder open
    // at the descriptor, or none where it cannot be listed. By default the file system's own listing; a test presents
    // through it a volume that does not tell letter case apart, as macOS's default one, which lists a name as it was
    // created and opens it in any letter case.
    using FolderListing = std::function<std::optional<std::vector<std::string>>(int folder)>;
    static const FolderListing& fileSystemListing();
    // `read`, `listPath` and `readOrInferred` with the folders listed through `listing`.
    static std::optional<BundleInfo> read(const std::string& bundlePath, const FolderListing& listing);
    static std::optional<std::string> listPath(const std::string& bundlePath, const FolderListing& listing);
    static std::optional<BundleInfo> readOrInferred(const std::string& bundlePath, const FolderListing& listing);
    // Whether a name in "Contents" stands for `list` ("Info-macos.plist" or "Info.plist") as CoreFoundation matches
    // it when it lists the folder: of as many UTF-16 units, equal ignoring letter case, which for these names folds
    // the ASCII letters and makes "ſ" (U+017F) an "s".
    static bool isListName(std::string_view name, std::string_view list);
    // `read` of the bundle around `path`; absent when there is none.
    static std::optional<BundleInfo> readContaining(std::string_view path);
    // The outermost folder on `path` that is a bundle: one whose extension is "app", "xpc" or "appex" in any letter
    // case (a tool inside an application, or an extension inside one, gives the application), or a folder holding a
    // "Contents/MacOS" folder (`isBundle`) when `path` is that folder itself or lies inside its "Contents" folder, so
    // that such a folder planted higher up (a home folder's "Contents/MacOS") holds no other path.
    static std::optional<std::string> enclosingBundlePath(std::string_view path);
    // Whether `path` is a bundle as macOS takes one: a folder whose extension is "app", "xpc" or "appex" in any
    // letter case, or a folder holding a "Contents/MacOS" folder. A plain folder is none.
    static bool isBundle(const std::string& path);
    // What macOS goes by for a bundle whose Info.plist cannot be read: the folder's name without its extension as
    // the display name and as the executable's name, the program being the file that name leads to
    // (`locateProgram`), else the one file in "Contents/MacOS" when it holds exactly one. Nothing else is known.
    static BundleInfo inferred(const std::string& bundlePath);
    // `read` of the folder; for a bundle whose Info.plist cannot be read, `inferred`. Absent for a path that is
    // no bundle and has no readable Info.plist. An unreadable Info.plist must never make a bundle a bare folder:
    // the program's own file would go unhashed and its name unseen.
    static std::optional<BundleInfo> readOrInferred(const std::string& bundlePath);
    // `readOrInferred` of the bundle around `path`; absent when there is none.
    static std::optional<BundleInfo> readOrInferredContaining(const std::string& path);
    // The file a program at `path` runs: for a folder whose bundle facts (`readOrInferred`) name an executable, its
    // `executablePath`; otherwise `path` unchanged.
    static std::string mainExecutablePath(const std::string& path);
    // The name the Finder shows for a bundle: its folder's name without the extension ("zoom.us.app" -> "zoom.us").
    static std::string folderName(std::string_view bundlePath);

    // Where macOS finds a program named `name` in the bundle: an absolute name stands as it is; any other is a path
    // relative to "Contents/MacOS", then "Contents", then the bundle folder, resolved through "." and ".." on its
    // text as CoreFoundation resolves a relative URL, and the first of these that exists (through a link too) is
    // taken. `isProgram` tells whether that is a regular file (through a link too); where it is anything else, or
    // none exists, macOS has no program to run. A path as long as macOS's path limit or longer exists nowhere.
    struct Location {
        std::string path;
        bool isProgram = false;
        bool inExecutablesFolder = false;  // the first place was taken: "Contents/MacOS/<name>"
    };
    static std::optional<Location> locateProgram(const std::string& bundlePath, std::string_view name);

    // The program: `programPath` when there is one, else "<bundlePath>/Contents/MacOS/<executable>", joined as they
    // are. Absent without an executable, and, without a `programPath`, for a name that is not one path component
    // (empty, ".", "..", or holding "/").
    std::optional<std::string> executablePath() const;
    // Whether a name is one plain path component: not empty, not "." or "..", no "/" and no NUL byte.
    static bool isSinglePathComponent(std::string_view name);

    // What the facts leave uncertain, for every user of them alike: a list not read whole, or a program the list
    // does not name usably. A display name taken from the folder alone is no caution.
    Caution caution() const;
    // Whether the bundle identifier is unknown for want of reading: the list was not read whole and gave none, or
    // its CFBundleIdentifier holds none that can be used.
    bool identifierUnread() const;

    // "origin" is written only when something was inferred or another list read, and read as nothing inferred when
    // missing; "programPath" only when there is one.
    JSONValue toJSON(const CodingOptions& options = {}) const;
    static BundleInfo fromJSON(const JSONValue& value, const CodingOptions& options = {});

    friend bool operator==(const BundleInfo&, const BundleInfo&) = default;
    std::size_t hash() const;
};

}  // namespace veyra

VEYRA_STD_HASH(veyra::BundleInfo);
