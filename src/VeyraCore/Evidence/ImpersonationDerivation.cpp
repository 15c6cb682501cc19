#include "VeyraCore/Evidence/ImpersonationDerivation.hpp"

#include <string>
#include <vector>

#include "VeyraCore/Models/EvidenceKey.hpp"
#include "VeyraCore/Models/Fact.hpp"
#include "VeyraCore/Models/SignerKind.hpp"
#include "VeyraCore/Platform/BundleInfo.hpp"
#include "VeyraCore/Scoring/HardScoreEngine.hpp"

namespace veyra {
namespace {

// The identifier the signature itself carries: the identity check's own "bundle.id", never the Info.plist's that
// stands in for it among the merged facts when the signature has none.
std::optional<std::string> signedIdentifier(const std::vector<EvidenceItem>& items) {
    for (const auto& item : items) {
        if (item.key != EvidenceKey::signerIdentity) continue;
        const auto found = item.facts.find(Fact::bundleID);
        if (found == item.facts.end()) return std::nullopt;
        return found->second;
    }
    return std::nullopt;
}

// Apple's own code: platform-signed, or one of Apple's apps from the App Store, which Apple signs under its own
// identifiers with a team of the app's (the App Store signs no other developer's app as "com.apple.").
bool signedByApple(SignerKind kind, const std::vector<EvidenceItem>& items) {
    if (kind == SignerKind::apple) return true;
    if (kind != SignerKind::appStore) return false;
    const auto identifier = signedIdentifier(items);
    return identifier && identifier->starts_with("com.apple.");
}

}  // namespace

std::optional<EvidenceItem> ImpersonationDerivation::derive(const std::vector<EvidenceItem>& items,
                                                            const Subject& subject,
                                                            const CheckContext& context) const {
    const auto facts = HardScoreEngine::mergedFacts(items);
    SignerKind kind = SignerKind::unknown;
    if (auto found = facts.find(Fact::signerKind); found != facts.end()) {
        kind = parseSignerKind(found->second).value_or(SignerKind::unknown);
    }
    const auto team = facts.find(Fact::signerTeamID);

    // The names the person sees: the dialog's, the program's, and for a bundle the folder's as the Finder shows it,
    // which a list calling itself something else does not hide.
    std::vector<std::string> names{context.prompt.requesterName, subject.displayName};
    if (subject.bundlePath) names.push_back(BundleInfo::folderName(*subject.bundlePath));
    for (const auto& name : names) {
        const auto publisher = context.publishers.expectedPublisher(name);
        if (!publisher) continue;

        const bool consistent = publisher->teamID == Publisher::appleTeamID
                                    ? signedByApple(kind, items)
                                    : team != facts.end() && team->second == publisher->teamID;
        EvidenceItem item{.key = EvidenceKey::impersonation,
                          .status = consistent ? EvidenceStatus::pass : EvidenceStatus::fail,
                          .weight = EvidenceWeight::critical,
                          .summary = {},
                          .raw = std::nullopt,
                          .method = "name vs. signer",
                          .durationMs = 0,
                          .facts = {}};
        if (consistent) {
            item.summary = "Name \u201C" + name + "\u201D matches its publisher " + publisher->name;
            item.facts = {{Fact::impersonation, "false"}};
        } else {
            item.summary = "Named \u201C" + name + "\u201D but not signed by " + publisher->name;
            item.facts = {{Fact::impersonation, "true"}, {Fact::impersonatedName, name}};
        }
        return item;
    }
    return std::nullopt;
}

}  // namespace veyra
