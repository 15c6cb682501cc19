/*
 * Turns the signature reader's strict validation into one evidence item, or throws a time-out when
 * the read is stopped. The branches are tried in order, so an unreadable signature that failed
 * validation is an error and an unsigned one is skipped. Any other kind, ad-hoc included, passes
 * when valid and fails when not.
 */
#include "VeyraMac/Checks/SignatureIntegrityCheck.hpp"

#include "VeyraCore/Models/Fact.hpp"
#include "VeyraCore/Support/Stopwatch.hpp"
#include "VeyraCore/Support/WithTimeout.hpp"
#include "VeyraMac/Platform/CodeSignature.hpp"

namespace veyra {

EvidenceItem SignatureIntegrityCheck::run(const Subject& subject, const CheckContext&, std::stop_token stop) const {
    const Stopwatch stopwatch;
    const auto& path = subject.verificationPath();
    const auto info = CodeSignature::inspect(*platform_, path, stop);
    // inspect gives nothing when its wait is stopped, and the throw leaves the time-out for the
    // collector to report.
    if (!info) throw TimeoutError();
    // The duration is taken here, so it covers the signature read but not the text built below.
    EvidenceItem item{.key = key(), .weight = weight(), .durationMs = stopwatch.elapsedMs()};

    if (info->kind == SignerKind::unknown && !info->valid) {
        item.status = EvidenceStatus::error;
        item.summary = info->validationError.value_or("could not verify");
        item.method = "SecStaticCodeCheckValidity";
    } else if (info->kind == SignerKind::unsigned_) {
        item.status = EvidenceStatus::skipped;
        item.summary = "nothing to verify: not signed";
        item.method = "SecStaticCodeCheckValidity";
    } else if (info->valid) {
        item.status = EvidenceStatus::pass;
        item.summary = "valid on disk, satisfies its designated requirement";
        // This raw text is only built as a string; no tool is run.
        item.raw = "codesign --verify --strict --deep \"" + path + "\"\n(valid)";
        item.method = "SecStaticCodeCheckValidity (strict)";
        item.facts = {{Fact::signatureValid, "true"}};
    } else {
        item.status = EvidenceStatus::fail;
        item.summary = "signature is BROKEN: " + info->validationError.value_or("modified after signing");
        item.raw = info->validationError;
        item.method = "SecStaticCodeCheckValidity (strict)";
        item.facts = {{Fact::signatureValid, "false"}};
    }
    return item;
}

}  // namespace veyra
