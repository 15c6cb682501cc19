#include "VeyraCore/Evidence/ImpersonationDerivation.hpp"

#include "VeyraCore/Models/Fact.hpp"
#include "VeyraCore/Models/SignerKind.hpp"
#include "VeyraCore/Scoring/HardScoreEngine.hpp"

namespace veyra {

std::optional<EvidenceItem> ImpersonationDerivation::derive(const std::vector<EvidenceItem>& items,
                                                            const Subject& subject,
                                                            const CheckContext& context) const {
    const auto facts = HardScoreEngine::mergedFacts(items);
    SignerKind kind = SignerKind::unknown;
    if (auto found = facts.find(Fact::signerKind); found != facts.end()) {
        kind = parseSignerKind(found->second).value_or(SignerKind::unknown);
    }
    const auto team = facts.find(Fact::signerTeamID);

    for (const std::string* name : {&context.prompt.requesterName, &subject.displayName}) {
        const auto publisher = context.publishers.expectedPublisher(*name);
        if (!publisher) continue;

        const bool consistent = publisher->teamID == Publisher::appleTeamID
                                    ? kind == SignerKind::apple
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
            item.summary = "Name \u201C" + *name + "\u201D matches its publisher " + publisher->name;
            item.facts = {{Fact::impersonation, "false"}};
        } else {
            item.summary = "Named \u201C" + *name + "\u201D but not signed by " + publisher->name;
            item.facts = {{Fact::impersonation, "true"}, {Fact::impersonatedName, *name}};
        }
        return item;
    }
    return std::nullopt;
}

}  // namespace veyra
