/*
 * Maps a requester name to a program. resolve gathers the running processes and the paths of
 * installed applications, and resolveName matches them in stages: the exact process name, then the
 * application's localized name, then the bundle's display name or the process name ignoring case,
 * and last the installed applications. Each stage runs only when the stages before it chose no
 * subject. If more than one path matched with high confidence, the subject's confidence is lowered
 * to medium.
 */
#include "VeyraCore/Resolver/RequesterResolver.hpp"

#include <set>

#include "VeyraCore/Platform/BundleInfo.hpp"
#include "VeyraCore/Support/CaseFolding.hpp"
#include "VeyraCore/Support/UnicodeText.hpp"

namespace veyra {

ResolveResult RequesterResolver::resolve(const std::string& requesterName) const {
    std::vector<RunningProcess> running;
    try {
        running = processes_->runningProcesses();
    } catch (...) {
        // A failing inspector counts as no running processes, so resolution still falls through to
        // the installed applications.
        running.clear();
    }
    const auto found = findApplications(requesterName);
    return resolveName(requesterName, running, found);
}

std::vector<std::string> RequesterResolver::findApplications(const std::string& name) const {
    // A null finder means installed applications are never consulted.
    if (!finder_) return {};
    try {
        return finder_->applications(name);
    } catch (...) {
        return {};
    }
}

ResolveResult RequesterResolver::resolveName(std::string_view requested, const std::vector<RunningProcess>& running,
                                             const std::vector<std::string>& found) {
    const auto name = trimmingWhitespace(requested);
    ResolveResult result;
    // Every match is taken in by one rule: a path not yet listed becomes a candidate, and the match becomes the
    // subject when there is none yet or the subject's confidence is lower, so the first match at a confidence wins.
    const auto consider = [&result](const RunningProcess& process, const char* strategy, Confidence confidence) {
        bool listed = false;
        // A second process at a path already listed adds no candidate, even with another pid, but
        // it can still become the subject if its confidence is higher.
        for (const auto& candidate : result.candidates) listed = listed || candidate.path == process.path;
        if (!listed) {
            result.candidates.push_back(SubjectCandidate{
                .path = process.path, .pid = process.pid, .strategy = strategy, .confidence = confidence});
        }
        // The comparison is strict, so at equal confidence the first match keeps the subject.
        if (!result.subject || result.subject->resolver.confidence < confidence) {
            result.subject = makeSubject(process, strategy, confidence);
        }
    };

    for (const auto& process : running) {
        // An exact match: letter case counts, and the trimmed name is compared as it is.
        if (process.name == name) consider(process, "running_process_basename", Confidence::high);
    }
    if (!result.subject) {
        for (const auto& process : running) {
            if (process.isApplication && process.localizedName && equalsIgnoringCase(*process.localizedName, name)) {
                consider(process, "running_app_name", Confidence::high);
            }
        }
    }
    if (!result.subject) {
        for (const auto& process : running) {
            // Bundle information is read for every running process, so this stage touches the disk
            // once per process.
            const auto info = BundleInfo::readOrInferredContaining(process.path);
            if (info && info->displayName && equalsIgnoringCase(*info->displayName, name)) {
                // A name the Info.plist does not declare is only the folder's, which anyone can name.
                consider(process, "helper_in_bundle",
                         info->origin.displayNameFromFolder ? Confidence::low : Confidence::medium);
                // A process matched by its bundle's display name is not matched again by its own
                // name in this stage.
                continue;
            }
            if (equalsIgnoringCase(process.name, name) ||
                (process.localizedName && equalsIgnoringCase(*process.localizedName, name))) {
                consider(process, "running_process_name_ci", Confidence::medium);
            }
        }
    }

    // No stage matched, and consider sets a subject every time it runs, so candidates is still
    // empty here.
    if (!result.subject && !found.empty()) {
        // A single found path gives medium confidence, and two or more give low confidence for
        // every candidate and for the subject.
        const auto confidence = found.size() == 1 ? Confidence::medium : Confidence::low;
        for (const auto& path : found) {
            result.candidates.push_back(SubjectCandidate{
                .path = path, .pid = std::nullopt, .strategy = "installed_app", .confidence = confidence});
        }
        const auto& first = found.front();
        auto info = BundleInfo::readOrInferred(first);
        // If the path is not itself a bundle, the bundle that contains it is tried.
        if (!info) info = BundleInfo::readOrInferredContaining(first);
        result.subject = Subject{
            .path = first,
            .pid = std::nullopt,
            .bundleID = info ? info->identifier : std::nullopt,
            .displayName = info && info->displayName ? *info->displayName : name,
            .version = info ? info->shortVersion : std::nullopt,
            .bundlePath = info ? std::optional<std::string>(info->bundlePath) : std::nullopt,
            .resolver = ResolverOutcome{.strategy = "installed_app", .confidence = confidence},
        };
    }

    // For example, two processes at different paths both named exactly "Helper" give two high
    // paths, and the subject drops to medium; the same path seen twice counts once.
    std::set<std::string> highPaths;
    for (const auto& candidate : result.candidates) {
        if (candidate.confidence == Confidence::high) highPaths.insert(candidate.path);
    }
    if (highPaths.size() > 1 && result.subject) result.subject->resolver.confidence = Confidence::medium;
    return result;
}

Subject RequesterResolver::makeSubject(const RunningProcess& process, const std::string& strategy,
                                       Confidence confidence) {
    const auto info = BundleInfo::readOrInferredContaining(process.path);
    // The display name comes from the localized name first, then from the bundle's display name,
    // and last from the process name.
    std::string displayName = process.name;
    if (process.localizedName) {
        displayName = *process.localizedName;
    } else if (info && info->displayName) {
        displayName = *info->displayName;
    }
    // The bundle identifier the process reports takes precedence over the one read from its
    // bundle.
    return Subject{
        .path = process.path,
        .pid = process.pid,
        .bundleID = process.bundleID ? process.bundleID : (info ? info->identifier : std::nullopt),
        .displayName = displayName,
        .version = info ? info->shortVersion : std::nullopt,
        .bundlePath = info ? std::optional<std::string>(info->bundlePath) : std::nullopt,
        .resolver = ResolverOutcome{.strategy = strategy, .confidence = confidence},
    };
}

}  // namespace veyra
