#include "VeyraCore/Evidence/PublisherDerivation.hpp"

#include "VeyraCore/Models/Fact.hpp"
#include "VeyraCore/Models/SignerKind.hpp"
#include "VeyraCore/Scoring/HardScoreEngine.hpp"

namespace veyra {

namespace {

EvidenceItem publisherItem(EvidenceStatus status, EvidenceWeight weight, std::string summary,
                           std::map<std::string, std::string> facts) {
    return EvidenceItem{.key = EvidenceKey::publisher,
                        .status = status,
                        .weight = weight,
                        .summary = std::move(summary),
                        .raw = std::nullopt,
                        .method = "publisher directory",
                        .durationMs = 0,
                        .facts = std::move(facts)};
}

}  // namespace

std::optional<EvidenceItem> PublisherDerivation::derive(const std::vector<EvidenceItem>& items, const Subject&,
                                                        const CheckContext& context) const {
    const auto facts = HardScoreEngine::mergedFacts(items);
    const auto kind = facts.find(Fact::signerKind);
    if (kind != facts.end() && parseSignerKind(kind->second) == SignerKind::apple) {
        return publisherItem(EvidenceStatus::pass, EvidenceWeight::high, "Apple (platform)",
                             {{Fact::publisherName, "Apple"}, {Fact::publisherTrust, rawValue(PublisherTrust::normal)}});
    }

    const auto team = facts.find(Fact::signerTeamID);
    if (team == facts.end() || team->second.empty()) return std::nullopt;
    const std::string& teamID = team->second;

    const auto publisher = context.publishers.lookup(teamID);
    if (!publisher) {
        return publisherItem(EvidenceStatus::info, EvidenceWeight::medium,
                             "Team ID " + teamID + " is not in the known publisher list",
                             {{Fact::publisherTrust, rawValue(PublisherTrust::normal)}});
    }
    std::string summary = publisher->name + " \u00B7 " + teamID;
    if (publisher->trust == PublisherTrust::trusted) summary += " (trusted by you)";
    if (publisher->trust == PublisherTrust::blocked) summary += " (blocked by you)";
    return publisherItem(publisher->trust == PublisherTrust::blocked ? EvidenceStatus::fail : EvidenceStatus::pass,
                         EvidenceWeight::high, std::move(summary),
                         {{Fact::publisherName, publisher->name}, {Fact::publisherTrust, rawValue(publisher->trust)}});
}

}  // namespace veyra
