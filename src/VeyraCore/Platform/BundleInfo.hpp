#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "VeyraCore/Support/Coding.hpp"
#include "VeyraCore/Support/Hashing.hpp"

namespace veyra {

// The facts a bundle declares in its "Contents/Info.plist", with what macOS fills in where the list leaves a fact
// out, and a record of what was filled in. A program under review writes its own Info.plist: it can leave keys out,
// name its files anything, or make the list too large for a reader. macOS still runs the bundle's program and shows
// a name for it, and so these facts name the same program and name; where they had to be inferred, `origin` says
// so, and every user of the facts weighs them alike through `caution`.
struct BundleInfo {
    // Where the facts come from.
    struct Origin {
        bool listUnreadable = false;         // nothing of the Info.plist could be read: every fact is inferred
        bool listReadInPart = false;         // refused for a limit: only its plain top-level values were read
        bool executableInferred = false;     // the list names no usable executable: the program is the one inferred
        bool displayNameFromFolder = false;  // the list names no display name: the folder's name is shown

        JSONValue toJSON(const CodingOptions& options = {}) const;
        static Origin fromJSON(const JSONValue& value, const CodingOptions& options = {});
        friend bool operator==(const Origin&, const Origin&) = default;
    };
    // What the facts leave uncertain about the program, the gravest first; `none` for a list read whole that names
    // its program.
    enum class Caution { none, listUnreadable, listReadInPart, noUsableExecutable };

    std::string bundlePath{};                       // the folder exactly as given to `read`
    std::optional<std::string> identifier{};        // CFBundleIdentifier
    // CFBundleDisplayName, else CFBundleName, each only as non-empty text; else the folder's name without its
    // extension.
    std::optional<std::string> displayName{};
    std::optional<std::string> shortVersion{};      // CFBundleShortVersionString
    std::optional<std::string> build{};             // CFBundleVersion
    // The name of the program in "Contents/MacOS" that macOS runs: CFBundleExecutable (NSExecutable where that is
    // absent) when it names a regular file there; otherwise the one `inferred` finds, or none.
    std::optional<std::string> executable{};
    std::map<std::string, std::string> usageDescriptions{};  // every text-valued "NS…UsageDescription" key
    bool isAgent = false;                           // LSUIElement: boolean true (or 1), or the text "1"
    Origin origin{};

    // The most bytes of one text a list refused for a limit is read with.
    static constexpr std::size_t partialTextLimit = 64u << 10;

    // Reads "Contents/Info.plist" below `bundlePath` (XML or binary property list) through the bounded reader, and
    // fills in the program and the display name as macOS does. A list the reader refuses for one of its limits is
    // read for its plain top-level values alone (each text of at most `partialTextLimit` bytes), and said to be read
    // in part. Absent when the file cannot be read (missing, not a regular file, too large), is not a property list
    // (a key holding a NUL byte included), or is not a dictionary at the top. A value of the wrong type, and a text
    // holding a NUL byte, count as missing. Never fails.
    static std::optional<BundleInfo> read(const std::string& bundlePath);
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
    // the display name, and as the executable that same name when "Contents/MacOS" holds such a regular file, else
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
    // The name the Finder shows for a bundle: its folder's name without the extension ("zoom.us.app" -> "zoom.us").
    static std::string folderName(std::string_view bundlePath);

    // The executable: "<bundlePath>/Contents/MacOS/<executable>", joined as they are. Absent without one, and for a
    // name that is not one path component (empty, ".", "..", or holding "/"), which would point at another file than
    // the bundle's own executable.
    std::optional<std::string> executablePath() const;
    // Whether a name is one plain path component: not empty, not "." or "..", no "/" and no NUL byte.
    static bool isSinglePathComponent(std::string_view name);

    // What the facts leave uncertain, for every user of them alike: a list not read whole, or a program the list
    // does not name usably. A display name taken from the folder alone is no caution.
    Caution caution() const;
    // Whether the bundle identifier is unknown for want of reading: the list was not read whole and gave none.
    bool identifierUnread() const;

    // "origin" is written only when something was inferred, and read as nothing inferred when missing.
    JSONValue toJSON(const CodingOptions& options = {}) const;
    static BundleInfo fromJSON(const JSONValue& value, const CodingOptions& options = {});

    friend bool operator==(const BundleInfo&, const BundleInfo&) = default;
    std::size_t hash() const;
};

}  // namespace veyra

VEYRA_STD_HASH(veyra::BundleInfo);
