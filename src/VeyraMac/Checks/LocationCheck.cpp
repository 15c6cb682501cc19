/*
 * Classifies the program's install path by prefix tests alone, so it reads no file and reports
 * zero duration. classify tries system-wide locations first, then temporary folders, then paths
 * under the home folder. run maps the resulting class to a status and builds the summary from the
 * containing folder.
 */
#include "VeyraMac/Checks/LocationCheck.hpp"

#include "VeyraCore/Models/Fact.hpp"
#include "VeyraCore/Support/PathText.hpp"

namespace veyra {

namespace {

constexpr std::array<std::string_view, 6> temporaryPrefixes = {
    "/tmp/", "/private/tmp/", "/var/folders/", "/private/var/folders/", "/var/tmp/", "/dev/shm/",
};
// Folders of the home folder that hold files, not installed programs.
constexpr std::array<std::string_view, 5> homeNonInstallFolders = {
    "/Downloads/", "/Desktop/", "/Public/", "/.Trash/", "/Library/Caches/",
};

// Templated on the array size so that one helper serves lists of different lengths; the first
// matching prefix ends the search.
template <std::size_t N>
bool beginsWithAny(std::string_view text, const std::array<std::string_view, N>& prefixes) {
    for (const auto prefix : prefixes) {
        if (text.starts_with(prefix)) return true;
    }
    return false;
}

}  // namespace

LocationCheck::Classification LocationCheck::classify(std::string_view path, std::string_view home) {
    if (beginsWithAny(path, standardPrefixes)) return {"standard", "standard location"};
    if (beginsWithAny(path, temporaryPrefixes)) return {"suspicious", "temporary folder"};
    // The '/' test keeps a sibling such as /Users/u2 from counting as inside the home /Users/u;
    // rest keeps that '/', so /Users/u/Downloads/x gives /Downloads/x.
    if (path.size() > home.size() && path.starts_with(home) && path[home.size()] == '/') {
        const std::string_view rest = path.substr(home.size());
        if (beginsWithAny(rest, standardHomeSuffixes)) return {"standard", "known install path"};
        if (beginsWithAny(rest, homeNonInstallFolders)) return {"suspicious", "not an install location"};
        // Reached only after the install suffixes, so /.local/ and /.cargo/bin/ stay standard
        // while any other dot entry, such as /.cache/x, counts as hidden.
        if (rest.starts_with("/.")) return {"suspicious", "hidden folder"};
        return {"unknown", "inside the home folder"};
    }
    return {"unknown", "unusual location"};
}

EvidenceItem LocationCheck::run(const Subject& subject, const CheckContext&, std::stop_token) const {
    const std::string& target = subject.verificationPath();
    const auto [locationClass, reason] = classify(target, platform_->home);
    const EvidenceStatus status = locationClass == "standard"     ? EvidenceStatus::pass
                                  : locationClass == "suspicious" ? EvidenceStatus::warn
                                                                  : EvidenceStatus::info;
    // The summary names the folder holding the program, after home abbreviation, followed by the
    // reason; the file name itself is left out.
    return EvidenceItem{
        .key = key(),
        .status = status,
        .weight = weight(),
        .summary = deletingLastPathComponent(abbreviatingHome(target, platform_->home)) + " (" + reason + ")",
        .method = "path classification",
        .durationMs = 0,
        .facts = {{Fact::locationClass, locationClass}},
    };
}

}  // namespace veyra
