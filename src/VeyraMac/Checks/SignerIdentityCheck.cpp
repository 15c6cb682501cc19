/*
 * Reports who signed a program as one evidence item: the signer kind sets the status and the
 * summary, and the signature reader's fields fill the facts. codesign's verbose display is started
 * on a detached task before the signature is read, so both run at once, and its output becomes the
 * raw text. Both waits take the stop token, and if either is stopped the check throws a time-out
 * instead of returning an item.
 */
#include "VeyraMac/Checks/SignerIdentityCheck.hpp"

#include "VeyraCore/Models/Fact.hpp"
#include "VeyraCore/Support/Command.hpp"
#include "VeyraCore/Support/DetachedTask.hpp"
#include "VeyraCore/Support/PathText.hpp"
#include "VeyraCore/Support/Stopwatch.hpp"
#include "VeyraCore/Support/WithTimeout.hpp"
#include "VeyraMac/Platform/CodeSignature.hpp"

namespace veyra {
namespace {

std::string summary(const SignatureInfo& info) {
    switch (info.kind) {
    case SignerKind::developerID:
        // Missing parts get placeholders, so a Developer ID signer with neither a publisher name
        // nor a Team ID reads "Developer ID: ? (no Team ID)".
        return "Developer ID: " + info.publisherName().value_or("?") + " (" + info.teamID.value_or("no Team ID") + ")";
    case SignerKind::appStore:
        return "App Store: " + info.publisherName().value_or("unknown");
    case SignerKind::apple:
        return "Apple (system software)";
    case SignerKind::adhoc:
        return "ad-hoc signature: identifies no publisher";
    case SignerKind::unsigned_:
        return "not signed";
    case SignerKind::unknown:
        break;
    }
    // Only the unknown kind reaches this point; the reader's error is appended when it has one.
    return info.validationError ? "signature could not be read: " + *info.validationError
                                : "signature could not be read";
}

EvidenceStatus status(SignerKind kind) {
    switch (kind) {
    case SignerKind::adhoc:
    case SignerKind::unsigned_:
        return EvidenceStatus::warn;
    case SignerKind::unknown:
        return EvidenceStatus::error;
    // Developer ID, App Store and Apple signers pass; validity is not consulted here.
    default:
        return EvidenceStatus::pass;
    }
}

}  // namespace

EvidenceItem SignerIdentityCheck::run(const Subject& subject, const CheckContext&, std::stop_token stop) const {
    const Stopwatch stopwatch;
    const auto& path = subject.verificationPath();
    // codesign's display runs beside the signature read; a tool that cannot be started only loses the raw text,
    // and one that times out gives what it printed.
    const auto display = DetachedTask<std::optional<std::string>>::start(
        [tool = platform_->tools.codesign, path]() -> std::optional<std::string> {
            try {
                return Command::run(tool.path, {"-dvvv", toolOperand(path)}, tool.timeout).combined();
            } catch (const std::exception&) {
                return std::nullopt;
            }
        });
    const auto info = CodeSignature::inspect(*platform_, path, stop);
    if (!info) throw TimeoutError();
    const auto raw = display.wait(stop);
    // An empty result here means the wait was stopped, not that the tool failed.
    if (!raw) throw TimeoutError();

    std::map<std::string, std::string> facts{
        {Fact::signerKind, rawValue(info->kind)},
        {Fact::hardenedRuntime, info->hardenedRuntime ? "true" : "false"},
    };
    // Team, publisher name and identifier become facts only when the reader found them; kind and
    // hardened runtime are always set.
    if (info->teamID) facts[Fact::signerTeamID] = *info->teamID;
    if (auto name = info->publisherName()) facts[Fact::signerName] = std::move(*name);
    if (info->identifier) facts[Fact::bundleID] = *info->identifier;
    return EvidenceItem{
        .key = key(),
        .status = status(info->kind),
        .weight = weight(),
        .summary = summary(*info),
        .raw = *raw,
        .method = "SecCodeCopySigningInformation",
        .durationMs = stopwatch.elapsedMs(),
        .facts = std::move(facts),
    };
}

}  // namespace veyra
