/*
 * Finds applications by name. It first probes "<folder>/<name>.app" in each folder, in order, and
 * queries Spotlight through `mdfind` only when none exists. Each route vets the name by its own
 * rule: folder probing needs a plain file name, and Spotlight needs a name free of quote and
 * wildcard characters.
 */
#include "VeyraMac/Platform/MacApplicationFinder.hpp"

#include <filesystem>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "VeyraCore/Support/Command.hpp"
#include "VeyraCore/Support/TextLines.hpp"

namespace veyra {

namespace {

// The requesting program chooses its own name: one that could step out of a folder or cut a path short never
// becomes a path.
bool isPlainFileName(std::string_view name) {
    return name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::vector<std::string> spotlight(const std::string& name, const SystemTool& mdfind) {
    // The name goes inside single quotes in the query, which is why `isSafeSpotlightName` must
    // reject quotes, backslashes and wildcards before this runs.
    const std::string query =
        "kMDItemDisplayName == '" + name + "' && kMDItemContentType == 'com.apple.application-bundle'";
    CommandOutput output;
    try {
        // Any exception (a missing tool, a timeout) yields no results rather than reaching the
        // caller.
        output = Command::run(mdfind.path, {query}, mdfind.timeout);
    } catch (const std::exception&) {
        return {};
    }
    if (!output.succeeded()) return {};
    // Blank lines are skipped; each other line is taken as one path.
    return splitLines(output.stdout, EmptyLines::skip);
}

}  // namespace

std::vector<std::string> MacApplicationFinder::applications(const std::string& name) {
    // A dialog that names nobody finds no application (and never the folder's own ".app").
    if (name.empty()) return {};
    std::vector<std::string> found;
    if (isPlainFileName(name)) {
        for (const auto& folder : folders_) {
            const auto candidate = folder + "/" + name + ".app";
            std::error_code error;
            // The `error_code` overload makes an unreadable folder count as no match instead of
            // throwing.
            if (std::filesystem::exists(candidate, error)) found.push_back(candidate);
        }
    }
    // Spotlight runs only when no folder matched.
    if (!found.empty()) return found;
    // A name such as "a/b" skips the folders but can still reach Spotlight, because "/" is not
    // forbidden there.
    if (!isSafeSpotlightName(name)) return {};
    return spotlight(name, tools_.mdfind);
}

bool MacApplicationFinder::isSafeSpotlightName(std::string_view name) {
    if (name.empty()) return false;
    const auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    // `moveIndex32` steps over whole code points, so a character outside the Basic Multilingual
    // Plane is tested once, not as two halves.
    for (int32_t index = 0; index < text.length(); index = text.moveIndex32(index, 1)) {
        const UChar32 c = text.char32At(index);
        if (c == '*' || c == '?' || c == '"' || c == '\'' || c == '\\') return false;
        const auto type = u_charType(c);
        if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR) return false;
    }
    return true;
}

std::vector<std::string> MacApplicationFinder::standardFolders(const std::string& home) {
    // An empty home yields "/Applications" a second time, so a match there would be listed twice.
    return {"/Applications",        "/Applications/Utilities",        home + "/Applications",
            "/System/Applications", "/System/Applications/Utilities", "/System/Library/CoreServices"};
}

}  // namespace veyra
