/*
 * Checks a scan's subject against the system's record of who made the request, then rebuilds the
 * record's evidence, score and verdict. apply gives unconfirmed when there is no attribution,
 * confirmed with an updated record when the attribution names the subject, and corrected with a
 * new subject from the attributed path otherwise. applyUnconfirmed adds a warning to TCC prompts
 * that were not confirmed. Both rescore through rescore(), drop verdicts that allow the request
 * when the score is bad, and then revalidate any remaining verdict against the new score.
 */
#include "VeyraCore/Scan/IdentityConfirmation.hpp"

#include <algorithm>
#include <set>

#include "VeyraCore/Analyst/VerdictValidator.hpp"
#include "VeyraCore/Models/EvidenceKey.hpp"
#include "VeyraCore/Models/Fact.hpp"
#include "VeyraCore/Models/PermissionService.hpp"
#include "VeyraCore/Platform/BundleInfo.hpp"
#include "VeyraCore/Scoring/HardScoreEngine.hpp"
#include "VeyraCore/Scoring/HeadlineComposer.hpp"
#include "VeyraCore/Support/PathText.hpp"
#include "VeyraCore/Support/UnicodeText.hpp"

namespace veyra {

namespace {

constexpr const char* kMethod = "system log of the request (tccd)";

// The text is the folder path itself or lies inside it. Exact: letter case counts.
bool isAtOrInside(const std::string& text, const std::string& folder) {
    // Without this guard an empty folder would contain every absolute path: the compare of zero
    // characters succeeds and text[0] is '/'.
    if (folder.empty()) return false;
    if (text == folder) return true;
    // "/Applications/Foo.app/Contents/MacOS/Foo" lies inside "/Applications/Foo.app", but
    // "/Applications/Foo.application" does not, because the next character is not '/'.
    return text.size() > folder.size() && text.compare(0, folder.size(), folder) == 0 && text[folder.size()] == '/';
}

std::string flag(bool value) { return value ? "true" : "false"; }

}  // namespace

bool IdentityConfirmation::names(const Subject& subject, const AttributedIdentity& attributed) {
    // Both the subject's own path and its bundle path count as its place.
    std::vector<std::string> subjectPaths{subject.path};
    if (subject.bundlePath) subjectPaths.push_back(*subject.bundlePath);
    const auto matchesSubjectPath = [&subjectPaths](const std::string& text) {
        return std::any_of(subjectPaths.begin(), subjectPaths.end(),
                           [&text](const std::string& folder) { return isAtOrInside(text, folder); });
    };

    // A path the system attributes the request to is the strongest evidence there is: a look-alike may declare
    // the real program's identifier, but it cannot run from the real program's place.
    const auto paths = attributed.paths();
    // Once any path is attributed, the identifier is ignored: a path that does not match gives
    // false even when the identifier matches.
    if (!paths.empty()) return std::any_of(paths.begin(), paths.end(), matchesSubjectPath);

    if (!attributed.identifier) return false;
    const auto& identifier = *attributed.identifier;
    // Bundle identifiers are compared ignoring letter case, while paths are compared exactly.
    if (subject.bundleID && lowercased(*subject.bundleID) == lowercased(identifier)) return true;
    // The logged identifier may itself be a path.
    return matchesSubjectPath(identifier);
}

Subject IdentityConfirmation::subject(const AttributedIdentity& attributed, const std::string& path) {
    const auto info = BundleInfo::readOrInferredContaining(path);

    std::optional<std::string> bundleID;
    if (info && info->identifier) {
        bundleID = info->identifier;
    } else if (attributed.identifier && !attributed.identifier->starts_with("/")) {
        bundleID = attributed.identifier;  // a path is not a bundle identifier
    }

    // Without bundle information, the display name is the last component of the path.
    return Subject{
        .path = path,
        .pid = attributed.pid,
        .bundleID = bundleID,
        .displayName = info && info->displayName ? *info->displayName : lastPathComponent(path),
        .version = info ? info->shortVersion : std::nullopt,
        .bundlePath = info ? std::optional<std::string>(info->bundlePath) : std::nullopt,
        .resolver = ResolverOutcome{.strategy = std::string(attributionStrategy), .confidence = Confidence::high},
    };
}

std::string IdentityConfirmation::attributionRaw(const AttributedIdentity& attributed) {
    // Missing values show as "?", and a missing responsible path shows as "-".
    return "responsible pid: " + std::to_string(attributed.pid) + "\nidentifier: " +
           attributed.identifier.value_or("?") + "\nbinary: " + attributed.binaryPath.value_or("?") +
           "\nresponsible path: " + attributed.responsiblePath.value_or("-");
}

void IdentityConfirmation::replace(const EvidenceItem& item, std::vector<EvidenceItem>& items) {
    // An item with the same key is overwritten where it stands; otherwise the item is appended, so
    // each key appears once after the call.
    const auto found = std::find_if(items.begin(), items.end(),
                                    [&item](const EvidenceItem& other) { return other.key == item.key; });
    if (found != items.end()) {
        *found = item;
    } else {
        items.push_back(item);
    }
}

void IdentityConfirmation::rescore(ScanRecord& record, Strictness strictness, std::string_view locale,
                                   const std::optional<HistorySummary>& history, Date now) {
    // Scores the evidence as it stands after the replacements made by the caller.
    const auto result =
        HardScoreEngine{.strictness = strictness}.score(record.evidence, record.subject, record.prompt, history, record.candidates);
    record.hardScore = result;
    // The history was told when the scan ran; the new headline carries no history sentence.
    record.deterministicHeadline =
        HeadlineComposer().headline(result, record.subject, record.prompt, locale, std::nullopt, now);
}

void IdentityConfirmation::dropAllowingVerdict(ScanRecord& record) {
    if (!record.verdict) return;
    const auto kind = record.verdict->verdict;
    // Drops the verdict when its kind is legitimate or probably legitimate, or when it recommends
    // allow, and records why.
    if (kind == VerdictKind::legitimate || kind == VerdictKind::probablyLegitimate ||
        record.verdict->recommendation == Recommendation::allow) {
        record.verdict.reset();
        record.verdictRejected = std::string(verdictDroppedReason);
    }
}

void IdentityConfirmation::holdVerdictToScore(ScanRecord& record) {
    if (!record.verdict || !record.hardScore) return;
    std::set<std::string> keys;
    // The validator gets the set of evidence keys present in the record.
    for (const auto& item : record.evidence) keys.insert(item.key.rawValue);
    const auto validation = VerdictValidator().validate(*record.verdict, *record.hardScore, keys);
    // An accepted verdict replaces the stored one; a rejected one is dropped with the same reason
    // as above.
    if (const auto* verdict = validation.acceptedVerdict()) {
        record.verdict = *verdict;
    } else {
        record.verdict.reset();
        record.verdictRejected = std::string(verdictDroppedReason);
    }
}

IdentityConfirmation::Outcome IdentityConfirmation::apply(const ScanRecord& original,
                                                          const std::optional<AttributedIdentity>& attributed,
                                                          const std::optional<RunningCodeFacts>& running,
                                                          Strictness strictness, std::string_view locale,
                                                          const std::optional<HistorySummary>& history, Date now) {
    if (!attributed) return Outcome::unconfirmed();

    if (original.subject && names(*original.subject, *attributed)) {
        ScanRecord record = original;
        const auto pid = std::to_string(attributed->pid);
        // When only the identifier matched, the summary names the subject's own path.
        const auto program = attributed->path().value_or(record.subject->path);
        replace(EvidenceItem{.key = EvidenceKey::identity,
                             .status = EvidenceStatus::pass,
                             .weight = EvidenceWeight::high,
                             .summary = "macOS attributes this request to " + program + " (pid " + pid + ")",
                             .raw = attributionRaw(*attributed),
                             .method = kMethod,
                             .durationMs = 0,
                             .facts = {{Fact::identityConfirmed, "true"}, {Fact::identityPID, pid}}},
                record.evidence);

        // The item is added only for conclusive facts; otherwise the record keeps any running-code
        // item it had.
        if (running && running->isConclusive()) {
            const bool matches = *running->matchesDisk;
            std::string summary;
            // An invalid signature gives the summary even when the hashes match; the status is
            // pass only when the signature is valid and the process matches the file on disk.
            if (!running->valid) {
                summary = "the running process fails code-signature validation";
            } else if (matches) {
                summary = "the running process is valid and is the file on disk";
            } else {
                summary = "the running process is not the file on disk that was checked";
            }
            replace(EvidenceItem{.key = EvidenceKey::runningCode,
                                 .status = running->valid && matches ? EvidenceStatus::pass : EvidenceStatus::fail,
                                 .weight = EvidenceWeight::critical,
                                 .summary = summary,
                                 .raw = "pid: " + pid + "\nrunning path: " + running->path.value_or("?") +
                                        "\nrunning cdhash: " + running->cdhash.value_or("?") +
                                        "\non-disk cdhash: " + running->diskCdhash.value_or("?"),
                                 .method = "SecCodeCheckValidity, SecCodeCopySigningInformation",
                                 .durationMs = 0,
                                 .facts = {{Fact::runningValid, flag(running->valid)},
                                           {Fact::runningMatchesDisk, flag(matches)}}},
                    record.evidence);
        }

        rescore(record, strictness, locale, history, now);
        // Here only a red score drops an allowing verdict; applyUnconfirmed drops one on any score
        // but green.
        if (record.hardScore->score == HardScore::red) dropAllowingVerdict(record);
        // Runs after the drop, so it only revalidates a verdict that survived.
        holdVerdictToScore(record);
        return Outcome::confirmed(std::move(record));
    }

    // When the attribution names another program, a path gives a corrected subject; an identifier
    // alone leaves the scan unconfirmed.
    const auto path = attributed->path();
    if (!path) return Outcome::unconfirmed();
    // The corrected outcome carries only the new subject, not an updated record.
    return Outcome::corrected(subject(*attributed, *path));
}

ScanRecord IdentityConfirmation::applyUnconfirmed(const ScanRecord& original, Strictness strictness,
                                                  std::string_view locale,
                                                  const std::optional<HistorySummary>& history, Date now) {
    // A record whose service has no TCC name, or that has no subject, is returned unchanged.
    if (!tccServiceName(original.prompt.service) || !original.subject) return original;
    const auto facts = HardScoreEngine::mergedFacts(original.evidence);
    // An identity already confirmed is left alone, so this warning never overwrites a
    // confirmation.
    if (const auto confirmed = facts.find(Fact::identityConfirmed); confirmed != facts.end() && confirmed->second == "true")
        return original;

    ScanRecord record = original;
    // The warning replaces any earlier identity item.
    replace(EvidenceItem{.key = EvidenceKey::identity,
                         .status = EvidenceStatus::warn,
                         .weight = EvidenceWeight::high,
                         .summary = "macOS has no record of this request; Veyra cannot confirm the prompt is genuine",
                         .raw = std::nullopt,
                         .method = kMethod,
                         .durationMs = 0,
                         .facts = {{Fact::identityConfirmed, "false"}}},
            record.evidence);
    rescore(record, strictness, locale, history, now);
    // Stricter than apply: any score other than green drops a verdict that allows the request.
    if (record.hardScore->score != HardScore::green) dropAllowingVerdict(record);
    holdVerdictToScore(record);
    return record;
}

}  // namespace veyra
