/*
 * Turns the facts of a scan's evidence into a red, amber or green hard score with coded reasons,
 * in passes. Blocking reasons come first: any of them returns red at once, carrying only those
 * reasons. Otherwise cautions and positives are collected, then strict mode and the overrides
 * prune the positives and clear the flags. Any surviving positive gives green, with the positives
 * before the cautions; otherwise the result is amber with the cautions, or with a single
 * "notarized.unknown" reason when there are none. Facts are compared as exact text, so a missing
 * fact equals neither "true" nor "false".
 */
#include "VeyraCore/Scoring/HardScoreEngine.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <set>
#include <string_view>

#include "VeyraCore/Models/Fact.hpp"
#include "VeyraCore/Models/SignerKind.hpp"
#include "VeyraCore/Support/PathText.hpp"

namespace veyra {

namespace {

using Facts = std::map<std::string, std::string>;
using Params = std::map<std::string, std::string>;

// The pointer points into `facts` and lives only as long as the map does; it is null when the name
// is absent.
const std::string* fact(const Facts& facts, std::string_view name) {
    const auto found = facts.find(std::string(name));
    return found == facts.end() ? nullptr : &found->second;
}

// A missing fact never matches, so `factIs(name, "true")` and `factIs(name, "false")` can both be
// false: each fact is three-valued.
bool factIs(const Facts& facts, std::string_view name, std::string_view value) {
    const std::string* text = fact(facts, name);
    return text != nullptr && *text == value;
}

// The fallback is built before the lookup, so the nested calls that make up the publisher evaluate
// every level.
std::string factOr(const Facts& facts, std::string_view name, std::string fallback) {
    const std::string* text = fact(facts, name);
    return text != nullptr ? *text : std::move(fallback);
}

// `ref` is set only when one is given, so reasons such as "unresolved" carry no evidence key.
ScoreReason reason(std::string code, std::optional<std::string_view> ref = std::nullopt, Params params = {}) {
    ScoreReason result{.code = std::move(code), .params = std::move(params)};
    if (ref) result.ref = EvidenceKey(*ref);
    return result;
}

// A signed decimal integer: an optional "+" or "-", then one or more digits and nothing else, within 64 bits.
std::optional<int64_t> parseSignedDecimal(std::string_view text) {
    // The sign is checked and stripped only for the digit test; the text is then checked to be
    // nothing but digits, so inputs like " 5" or "5x" are refused before parsing.
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // `from_chars` accepts a leading "-" but not "+", so a "+" is dropped here; "+12" parses as
    // 12, while "+" alone and "+-5" were already refused above.
    if (text.front() == '+') text.remove_prefix(1);
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A value outside 64 bits makes `from_chars` report an error, e.g. "99999999999999999999"
    // gives nothing rather than a clamped number.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A missing verdict compares unequal to both kinds, so it does not count as flagged.
bool isFlaggedVerdict(const std::optional<VerdictKind>& kind) {
    return kind == VerdictKind::suspicious || kind == VerdictKind::malicious;
}

}  // namespace

// The item order sets precedence: if an earlier item says signatureValid "true" and a later one
// says "false", the merged fact is "true".
std::map<std::string, std::string> HardScoreEngine::mergedFacts(const std::vector<EvidenceItem>& evidence) {
    std::map<std::string, std::string> merged;
    for (const auto& item : evidence)
        for (const auto& [name, value] : item.facts) merged.emplace(name, value);  // never overwrites
    return merged;
}

HardScoreResult HardScoreEngine::score(const std::vector<EvidenceItem>& evidence,
                                       const std::optional<Subject>& subject, const PermissionPrompt& prompt,
                                       const std::optional<HistorySummary>& history,
                                       const std::vector<SubjectCandidate>& candidates) const {
    const Facts facts = mergedFacts(evidence);
    // The publisher is the publisherName fact, else signerName, else signerTeamID, else the empty
    // string.
    const std::string publisher =
        factOr(facts, Fact::publisherName, factOr(facts, Fact::signerName, factOr(facts, Fact::signerTeamID, "")));
    const std::string* signerKindText = fact(facts, Fact::signerKind);
    // A missing signer kind and one that does not parse both become `unknown`, which later adds
    // the "signer.unknown" caution.
    const SignerKind signerKind =
        signerKindText ? parseSignerKind(*signerKindText).value_or(SignerKind::unknown) : SignerKind::unknown;
    const bool signatureValid = factIs(facts, Fact::signatureValid, "true");
    const bool identityConfirmed = factIs(facts, Fact::identityConfirmed, "true");
    std::set<std::string> highPaths;
    for (const auto& candidate : candidates)
        if (candidate.confidence == Confidence::high) highPaths.insert(candidate.path);
    // The set drops repeated paths, so two high-confidence candidates with the same path make no
    // collision; two different paths do, unless identity is confirmed.
    const bool collision = !identityConfirmed && highPaths.size() > 1;
    const bool strict = strictness == Strictness::strict;

    // Blocking reasons. Any of them makes the result red and ends scoring.
    std::vector<ScoreReason> blocking;
    // Each blocking check is independent, so several blocking reasons may be collected, in this
    // fixed order.
    if (factIs(facts, Fact::signatureValid, "false"))
        blocking.push_back(reason("signature.broken", EvidenceKey::signatureIntegrity));
    if (factIs(facts, Fact::signatureRevoked, "true"))
        blocking.push_back(reason("signature.revoked", EvidenceKey::revocation, {{"publisher", publisher}}));
    if (factIs(facts, Fact::runningValid, "false"))
        blocking.push_back(reason("running.invalid", EvidenceKey::runningCode));
    if (factIs(facts, Fact::runningMatchesDisk, "false"))
        blocking.push_back(reason("running.mismatch", EvidenceKey::runningCode));
    if (factIs(facts, Fact::impersonation, "true"))
        blocking.push_back(reason("impersonation", EvidenceKey::impersonation,
                                  {{"name", factOr(facts, Fact::impersonatedName, prompt.requesterName)}}));
    if (const std::string* detections = fact(facts, Fact::virusTotalDetections)) {
        // Only a parsed count of 3 or more blocks; text that is not an integer, and any count up
        // to 2, is ignored.
        if (const auto count = parseSignedDecimal(*detections); count && *count > 2)
            blocking.push_back(reason("virustotal.flagged", EvidenceKey::virusTotal, {{"count", std::to_string(*count)}}));
    }
    if (factIs(facts, Fact::publisherTrust, "blocked"))
        blocking.push_back(reason("publisher.blocked", EvidenceKey::publisher, {{"publisher", publisher}}));
    if (!blocking.empty()) return HardScoreResult{.score = HardScore::red, .reasons = std::move(blocking)};

    // Cautions.
    std::vector<ScoreReason> cautions;
    if (subject) {
        // A collision caution takes the place of the low-confidence one; without a subject, only
        // "unresolved" is added.
        if (collision)
            cautions.push_back(reason("resolver.collision", EvidenceKey::identity,
                                      {{"n", std::to_string(highPaths.size())}}));
        else if (factIs(facts, Fact::resolverConfidence, "low"))
            cautions.push_back(reason("resolver.low"));
    } else {
        cautions.push_back(reason("unresolved"));
    }
    // Only an explicit "false" counts as a rejection; a missing notarized fact adds no caution and
    // triggers no override.
    const bool gatekeeperRejected = factIs(facts, Fact::notarized, "false");
    if (gatekeeperRejected)
        cautions.push_back(reason("gatekeeper.rejected", EvidenceKey::gatekeeper, {{"publisher", publisher}}));
    const bool identityUnconfirmed =
        factIs(facts, Fact::identityConfirmed, "false") && tccServiceName(prompt.service).has_value();
    if (identityUnconfirmed) cautions.push_back(reason("identity.unconfirmed", EvidenceKey::identity));
    switch (signerKind) {
        case SignerKind::developerID:
            // Notarization does not lift this caution, but its sentence must not deny it: a notarized program's
            // reason says so.
            if (fact(facts, Fact::publisherName) == nullptr) {
                Params params{{"publisher", publisher}};
                if (factIs(facts, Fact::notarized, "true")) params.emplace("notarized", "true");
                cautions.push_back(reason("publisher.unknown", EvidenceKey::signerIdentity, std::move(params)));
            }
            break;
        case SignerKind::adhoc: cautions.push_back(reason("adhoc", EvidenceKey::signerIdentity)); break;
        case SignerKind::unsigned_: cautions.push_back(reason("unsigned", EvidenceKey::signerIdentity)); break;
        case SignerKind::unknown: cautions.push_back(reason("signer.unknown", EvidenceKey::signerIdentity)); break;
        case SignerKind::appStore:
        case SignerKind::apple: break;
    }
    if (factIs(facts, Fact::downloadSource, "unknown"))
        cautions.push_back(reason("download.unknown", EvidenceKey::downloadOrigin,
                                  {{"source", factOr(facts, Fact::downloadURL, "")}}));
    if (factIs(facts, Fact::locationClass, "suspicious"))
        cautions.push_back(reason("location.suspicious", EvidenceKey::location,
                                  {{"location", subject ? deletingLastPathComponent(subject->path) : ""}}));
    // A flagged earlier verdict is put first among the cautions, so an amber headline opens with
    // it; a flagged verdict wins over a denied decision.
    if (history && history->sameFileTimes >= 1) {
        if (isFlaggedVerdict(history->sameFileLastVerdict))
            cautions.insert(cautions.begin(), reason("history.flagged", EvidenceKey::history));
        else if (history->sameFileLastDecision == UserDecision::denied)
            cautions.push_back(reason("history.denied", EvidenceKey::history));
    }

    // Positives.
    std::vector<ScoreReason> positives;
    bool systemComponent = false;
    bool officialSource = false;
    bool trustedPublisher = false;
    if (signerKind == SignerKind::apple && !factIs(facts, Fact::signatureValid, "false")) {
        positives.push_back(reason("signed.apple", EvidenceKey::signerIdentity));
        systemComponent = true;
    }
    if (factIs(facts, Fact::manifestMatch, "true")) {
        positives.push_back(reason("manifest.match", EvidenceKey::officialManifest,
                                   {{"publisher", publisher}, {"source", factOr(facts, Fact::manifestSource, "")}}));
        officialSource = true;
    }
    // Trust needs signatureValid to be exactly "true"; a missing fact gives no positive.
    if (factIs(facts, Fact::publisherTrust, "trusted") && signatureValid) {
        positives.push_back(reason("publisher.trusted", EvidenceKey::publisher, {{"publisher", publisher}}));
        trustedPublisher = true;
    }
    if (signerKind == SignerKind::appStore && signatureValid) {
        positives.push_back(reason("signed.appStore", EvidenceKey::signerIdentity, {{"publisher", publisher}}));
    } else if (signerKind == SignerKind::developerID && signatureValid) {
        if (factIs(facts, Fact::notarized, "true"))
            positives.push_back(reason("signed.notarized", EvidenceKey::gatekeeper, {{"publisher", publisher}}));
        else if (fact(facts, Fact::publisherName) != nullptr && !strict)
            positives.push_back(
                reason("signed.knownPublisher", EvidenceKey::signerIdentity, {{"publisher", publisher}}));
    }

    // Strict mode, unless the program is vouched for by Apple, its vendor's manifest or the user.
    if (strict && !systemComponent && !officialSource && !trustedPublisher) {
        // Either case empties the positives; the three flags are already false here, so only the
        // reasons change.
        if (factIs(facts, Fact::downloadSource, "unknown")) positives.clear();
        if (isSensitive(prompt.service) && !factIs(facts, Fact::notarized, "true") &&
            signerKind != SignerKind::appStore)
            positives.clear();
    }

    // Overrides.
    if (gatekeeperRejected) {
        // Only Apple's signature and a manifest match survive a Gatekeeper rejection; for example,
        // "publisher.trusted" is dropped, and only the trusted-publisher flag is reset.
        std::erase_if(positives, [](const ScoreReason& positive) {
            return positive.code != "signed.apple" && positive.code != "manifest.match";
        });
        trustedPublisher = false;
    }
    // Clearing both the positives and the flags means the result can no longer be green.
    if (collision || (strict && identityUnconfirmed)) {
        positives.clear();
        systemComponent = officialSource = trustedPublisher = false;
    }

    // The result.
    if (!positives.empty()) {
        // Positives come first, so a green result's first reason is always a positive.
        std::vector<ScoreReason> reasons = std::move(positives);
        reasons.insert(reasons.end(), cautions.begin(), cautions.end());
        return HardScoreResult{.score = HardScore::green,
                               .reasons = std::move(reasons),
                               .isSystemComponent = systemComponent,
                               .isTrustedPublisher = trustedPublisher,
                               .matchesOfficialSource = officialSource};
    }
    if (!cautions.empty()) return HardScoreResult{.score = HardScore::amber, .reasons = std::move(cautions)};
    // Neither positives nor cautions are left, e.g. with a subject, an App Store signer and no
    // signatureValid fact: there is no caution and no positive, so this reason stands alone.
    return HardScoreResult{.score = HardScore::amber,
                           .reasons = {reason("notarized.unknown", EvidenceKey::gatekeeper, {{"publisher", publisher}})}};
}

}  // namespace veyra
