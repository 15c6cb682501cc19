#include "VeyraMac/Checks/ParentChainCheck.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "VeyraCore/Models/Fact.hpp"
#include "VeyraCore/Support/Joined.hpp"
#include "VeyraCore/Support/Stopwatch.hpp"
#include "VeyraMac/Platform/CodeSignature.hpp"

namespace veyra {

namespace {

std::string signerLabel(const SignatureInfo& signature) {
    switch (signature.kind) {
        case SignerKind::apple: return "Apple";
        case SignerKind::adhoc: return "ad-hoc";
        case SignerKind::unsigned_: return "unsigned";
        case SignerKind::unknown: return "?";
        case SignerKind::developerID:
        case SignerKind::appStore: return signature.publisherName().value_or("signed");
    }
    return "?";
}

bool isBrowser(const std::optional<std::string>& bundleID) {
    return bundleID && std::find(ParentChainCheck::browsers.begin(), ParentChainCheck::browsers.end(), *bundleID) !=
                           ParentChainCheck::browsers.end();
}

}  // namespace

EvidenceItem ParentChainCheck::run(const Subject& subject, const CheckContext&, std::stop_token stop) const {
    if (!subject.pid) return EvidenceItem::skipped(key(), weight(), "not running, no launch chain");
    const Stopwatch stopwatch;
    const auto chain = processes_->parentChain(*subject.pid);
    if (chain.size() <= 1) {
        return EvidenceItem{.key = key(), .status = EvidenceStatus::info, .weight = weight(),
                            .summary = "no parent information", .method = "proc_pidinfo", .durationMs = 0};
    }

    std::vector<std::string> labels;
    std::vector<std::string> rows;
    bool browser = false;
    for (auto ancestor = chain.begin() + 1; ancestor != chain.end(); ++ancestor) {
        // A wait the check's time limit ends reads as a signature that could not be read.
        const SignatureInfo signature = CodeSignature::inspect(*platform_, ancestor->path, stop).value_or(SignatureInfo{});
        labels.push_back(ancestor->pid == 1 ? std::string("launchd")
                                            : ancestor->localizedName.value_or(ancestor->name) + " (" +
                                                  signerLabel(signature) + ")");
        rows.push_back(std::to_string(ancestor->pid) + "\t" + std::to_string(ancestor->ppid) + "\t" + ancestor->path +
                       "\t" + signature.leafSummary.value_or("-"));
        browser = browser || isBrowser(ancestor->bundleID);
    }
    const std::string chainText = joined(labels, " \u2190 ");
    const bool flagged = browser && !subject.bundlePath;
    return EvidenceItem{
        .key = key(),
        .status = flagged ? EvidenceStatus::warn : EvidenceStatus::pass,
        .weight = weight(),
        .summary = flagged ? "launched by a browser: " + chainText : chainText,
        .raw = "pid\tppid\tpath\tsigner\n" + joined(rows, "\n"),
        .method = "proc_pidinfo + SecCode",
        .durationMs = stopwatch.elapsedMs(),
        .facts = {{Fact::parentBrowser, browser ? "true" : "false"}},
    };
}

}  // namespace veyra
